// The time a PLY header of many properties costs: a load and a save that keeps the rows, for
// headers of n to 8n properties. Reading a header is linear, so each doubling of the properties
// should about double the time (a ratio near 2); work per property that grows with their number
// shows as a ratio near 4.
//   ply_header_bench [--properties N]
#include "view/cloudio/PlyCloudReader.h"
#include "view/cloudio/PlySourceRows.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Two vertices with x, y, z, `extra` one-byte properties and a view list, as a dense step with
// many attributes would write them.
void WritePly(const std::string& path, std::size_t extra)
{
    std::string text = "ply\nformat binary_little_endian 1.0\nelement vertex 2\n"
                       "property float x\nproperty float y\nproperty float z\n";
    for (std::size_t i = 0; i < extra; ++i)
        text += "property uchar attribute_" + std::to_string(i) + "\n";
    text += "property list uchar uint view_indices\nend_header\n";
    for (int v = 0; v < 2; ++v) {
        const float xyz[3] = {static_cast<float>(v), 2.0f, 3.0f};
        text.append(reinterpret_cast<const char*>(xyz), sizeof xyz);
        text.append(extra, '\x07');
        text += '\x01';
        const std::uint32_t view = 5;
        text.append(reinterpret_cast<const char*>(&view), sizeof view);
    }
    std::ofstream(path, std::ios::binary) << text;
}

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

}  // namespace

int main(int argc, char** argv)
{
    std::size_t n = 50000;
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--properties") == 0)
            n = std::strtoul(argv[++i], nullptr, 10);
    char tmpl[] = "/tmp/ply-header-bench-XXXXXX";
    if (!mkdtemp(tmpl))
        return 1;
    const std::string dir = tmpl;
    std::printf("%12s %10s %10s %12s %12s\n", "properties", "load s", "save s", "load ratio", "save ratio");
    double lastLoad = 0, lastSave = 0;
    for (std::size_t extra = n; extra <= 8 * n; extra *= 2) {
        const std::string source = dir + "/dense.ply", saved = dir + "/saved.ply";
        WritePly(source, extra);
        Clock::time_point t0 = Clock::now();
        auto loaded = cloudio::LoadPlyCloud(source);
        const double load = Seconds(t0);
        if (!loaded || !loaded->plySource || loaded->cloud->size() != 2) {
            std::printf("load failed at %zu properties\n", extra);
            return 1;
        }
        const std::vector<std::uint32_t> rows = {1};
        t0 = Clock::now();
        const bool ok = cloudio::WritePlySourceRows(*loaded->plySource, &rows, saved).written != nullptr;
        const double save = Seconds(t0);
        if (!ok) {
            std::printf("save failed at %zu properties\n", extra);
            return 1;
        }
        if (lastLoad > 0)
            std::printf("%12zu %10.3f %10.3f %12.2f %12.2f\n", extra + 4, load, save, load / lastLoad, save / lastSave);
        else
            std::printf("%12zu %10.3f %10.3f %12s %12s\n", extra + 4, load, save, "-", "-");
        lastLoad = load;
        lastSave = save;
    }
    std::filesystem::remove_all(dir);
    return 0;
}
