// Times our PLY load (the plain layout and the dense step's layout with view lists) and text
// import against PCL's loaders and CloudCompare's command line on generated files, each loader
// in a process of its own so that its peak memory is its own.
//   cloudio_bench [--points N] [--lines N] [--no-cloudcompare] [--keep DIR]
#include "view/cloudio/PlyCloudReader.h"
#include "view/cloudio/ColourDepth.h"
#include "view/cloudio/TextCloudImport.h"

#include <pcl/io/ascii_io.h>
#include <pcl/io/ply_io.h>

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Results of one timed run. ok is false when the run failed or its figures could not be read back,
// and Print then shows only "failed"; peakKb holds the waited-for child's ru_maxrss, which Print
// divides by 1024 for megabytes.
struct Figures {
    bool ok = false;
    double seconds = 0;
    long peakKb = 0;
    std::size_t points = 0;
};

// A smooth terrain with ridges and a little noise, coloured by height and slope.
struct Terrain {
    // Points per grid row: index i lies in row i / cols and column i % cols, so rows fill one
    // after another.
    std::size_t cols;
    float step;
    // Depends on i alone, so every writer given the same index and cols produces the same point.
    void At(std::size_t i, float& x, float& y, float& z, unsigned char rgb[3]) const
    {
        const std::size_t r = i / cols, c = i % cols;
        // Multiplying by the odd constant spreads i over 32 bits. Bytes 0 and 1 shift x and y by
        // up to 255/512 of a step, byte 2 adds up to 0.102 to z, and the low five bits of byte 3
        // add 0 to 31 to blue, giving 40 to 71.
        const unsigned h = static_cast<unsigned>(i * 2654435761u);
        x = c * step + (h & 0xFF) * (step / 512.0f);
        y = r * step + ((h >> 8) & 0xFF) * (step / 512.0f);
        // Ridges of ±12, a ripple of ±3 and that noise keep z near 35 to 65, which t below maps to
        // roughly 0 to 1.
        z = 50.0f + 12.0f * std::sin(x / 37.0f) * std::cos(y / 23.0f) + 3.0f * std::sin(x / 5.3f + y / 7.1f) +
            ((h >> 16) & 0xFF) * 0.0004f;
        // t = 0 gives red 90 and green 160, and t = 1 gives red 210 and green 100; the clamps keep
        // any t outside 0..1 within a byte.
        const float t = (z - 35.0f) / 30.0f;
        rgb[0] = static_cast<unsigned char>(std::clamp(90.0f + 120.0f * t, 0.0f, 255.0f));
        rgb[1] = static_cast<unsigned char>(std::clamp(160.0f - 60.0f * t, 0.0f, 255.0f));
        rgb[2] = static_cast<unsigned char>(40 + ((h >> 24) & 0x1F));
    }
};

void WritePly(const std::string& path, std::size_t n)
{
    // 5000 columns at 0.1 make rows 500 units wide, so the default 20 million points fill 4000
    // rows.
    Terrain t{5000, 0.1f};
    std::ofstream out(path, std::ios::binary);
    // Each row is 15 bytes with no padding: three floats, then three bytes.
    out << "ply\nformat binary_little_endian 1.0\nelement vertex " << n
        << "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\nproperty uchar green\n"
           "property uchar blue\nend_header\n";
    std::vector<char> buf;
    for (std::size_t i = 0; i < n;) {
        buf.clear();
        // Batches up to 1<<20 points, about 15 MB, per write so memory stays bounded; i advances
        // here, so the outer loop only starts the next batch.
        for (std::size_t k = 0; k < (1u << 20) && i < n; ++k, ++i) {
            float xyz[3];
            unsigned char rgb[3];
            t.At(i, xyz[0], xyz[1], xyz[2], rgb);
            // Copies the floats' bytes as they lie in memory, which matches the
            // binary_little_endian header on a little-endian host.
            buf.insert(buf.end(), reinterpret_cast<char*>(xyz), reinterpret_cast<char*>(xyz) + 12);
            buf.insert(buf.end(), rgb, rgb + 3);
        }
        out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
    }
}

// The same terrain as the dense step writes its clouds: float32/uint8 names, normals, and per
// point the views that see it (two to six) with their weights, so rows differ in length.
void WriteListPly(const std::string& path, std::size_t n)
{
    Terrain t{5000, 0.1f};
    std::ofstream out(path, std::ios::binary);
    // Each row has 27 fixed bytes, then two lists, each a uint8 count followed by that many 4-byte
    // items.
    out << "ply\nformat binary_little_endian 1.0\nelement vertex " << n
        << "\nproperty float32 x\nproperty float32 y\nproperty float32 z\nproperty uint8 red\nproperty uint8 green\n"
           "property uint8 blue\nproperty float32 nx\nproperty float32 ny\nproperty float32 nz\n"
           "property list uint8 uint32 view_indices\nproperty list uint8 float32 view_weights\nend_header\n";
    std::vector<char> buf;
    auto put = [&buf](const void* p, std::size_t bytes) {
        buf.insert(buf.end(), static_cast<const char*>(p), static_cast<const char*>(p) + bytes);
    };
    for (std::size_t i = 0; i < n;) {
        buf.clear();
        for (std::size_t k = 0; k < (1u << 20) && i < n; ++k, ++i) {
            float xyz[3], normal[3] = {0.0f, 0.0f, 1.0f};
            unsigned char rgb[3];
            t.At(i, xyz[0], xyz[1], xyz[2], rgb);
            put(xyz, 12);
            put(rgb, 3);
            put(normal, 12);
            // Cycles through 2 to 6 views; for example i = 7 gives 4 views, so its row is 27 + 2 ×
            // (1 + 16) = 61 bytes.
            const unsigned char views = static_cast<unsigned char>(2 + i % 5);
            for (int list = 0; list < 2; ++list) {
                put(&views, 1);
                for (unsigned v = 0; v < views; ++v) {
                    // Indices move up by one every 1000 points, so neighbouring points share
                    // views, and weights fall as 1, 1/2, 1/3 and so on.
                    const std::uint32_t index = static_cast<std::uint32_t>(i / 1000 + v);
                    const float weight = 1.0f / static_cast<float>(v + 1);
                    // Both lists get the same count byte, so each index has a weight.
                    put(list == 0 ? static_cast<const void*>(&index) : &weight, 4);
                }
            }
        }
        out.write(buf.data(), static_cast<std::streamsize>(buf.size()));
    }
}

// Plane rectangular coordinates with millimetres, one point per line after a header line.
void WriteText(const std::string& path, std::size_t n)
{
    // 4000 columns here rather than 5000, so the text points do not match the PLY points index for
    // index.
    Terrain t{4000, 0.1f};
    std::ofstream out(path, std::ios::binary);
    out << "X,Y,Z,R,G,B\n";
    std::string s;
    char buf[64];
    // to_chars ignores the locale and writes exactly three decimals.
    auto num = [&](double v) {
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
        s.append(buf, r.ptr);
    };
    for (std::size_t i = 0; i < n; ++i) {
        float x, y, z;
        unsigned char rgb[3];
        t.At(i, x, y, z, rgb);
        // The offsets give every x and y five integer digits; for example x = 0.25 becomes
        // "-23455.750".
        num(-23456.0 + x);
        s += ',';
        num(12345.0 + y);
        s += ',';
        num(z);
        for (unsigned char c : rgb) {
            s += ',';
            s += std::to_string(c);
        }
        s += '\n';
        if (s.size() > (1u << 22)) {
            out << s;
            s.clear();
        }
    }
    out << s;
}

// Runs fn in a child process; its time, the points it reports and the child's peak memory.
Figures InChild(const std::function<std::size_t()>& fn)
{
    // The pipe carries the child's seconds and point count back, and all the loader's memory ends
    // with the child.
    int fds[2];
    if (pipe(fds) != 0)
        return {};
    // Without this flush, buffered output would be copied into the child and printed twice.
    std::fflush(stdout);
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        auto t0 = Clock::now();
        // Only fn is timed, not the fork.
        std::size_t n = fn();
        double s = std::chrono::duration<double>(Clock::now() - t0).count();
        // w sums both writes, so a short or failed write (−1) makes the child exit 1; _exit skips
        // the inherited stdio flush.
        ssize_t w = write(fds[1], &s, sizeof s);
        w += write(fds[1], &n, sizeof n);
        _exit(w == sizeof s + sizeof n ? 0 : 1);
    }
    close(fds[1]);
    Figures f;
    struct rusage ru {};
    int status = 0;
    // Blocks until the child ends and fills ru with that child's usage alone.
    wait4(pid, &status, 0, &ru);
    // The parent reads only after wait4, which works because the two values fit in the pipe's
    // buffer and the child never blocks. The && chain leaves the figures at zero when the child
    // failed.
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0 && read(fds[0], &f.seconds, sizeof f.seconds) == sizeof f.seconds &&
           read(fds[0], &f.points, sizeof f.points) == sizeof f.points;
    close(fds[0]);
    // Taken even for a failed run, though Print then shows none of it.
    f.peakKb = ru.ru_maxrss;
    return f;
}

// Runs a program headless; its wall time and peak memory, and its output in `log`.
Figures Program(const std::vector<std::string>& argv, const std::string& log)
{
    std::fflush(stdout);
    // Started before the fork, so the time includes exec and the program's start-up.
    auto t0 = Clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        // stdout goes to the log, and dup2 points stderr at the same file, so all the program's
        // output lands there.
        FILE* f = std::freopen(log.c_str(), "w", stdout);
        (void)f;
        dup2(fileno(stdout), 2);
        // Lets the Qt program run without a display.
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        std::vector<char*> args;
        for (const std::string& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        // Reached only when execvp could not start the program; 127 makes ok false.
        _exit(127);
    }
    Figures f;
    struct rusage ru {};
    int status = 0;
    wait4(pid, &status, 0, &ru);
    f.seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    f.peakKb = ru.ru_maxrss;
    f.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::ifstream in(log);
    std::string line;
    // Every line is scanned, and the last match wins; 11 is the length of "cloud with ". With no
    // match, points stays 0.
    while (std::getline(in, line)) {
        // "Found one cloud with N points"
        auto at = line.find("cloud with ");
        if (at != std::string::npos)
            f.points = std::strtoull(line.c_str() + at + 11, nullptr, 10);
    }
    return f;
}

void Print(const char* what, const Figures& f)
{
    if (!f.ok) {
        std::printf("  %-34s failed\n", what);
        return;
    }
    // Size of the cloud as PointXYZRGB values, used as the yardstick for peak memory; at 32 bytes
    // a point, 20 million points give about 610 MB. The ratio below is guarded against zero
    // points.
    const double cloudMb = f.points * sizeof(pcl::PointXYZRGB) / 1048576.0;
    std::printf("  %-34s %8.2f s  %10zu points  peak %7.0f MB  (%.2f x the cloud's %.0f MB)\n", what, f.seconds,
                f.points, f.peakKb / 1024.0, cloudMb > 0 ? f.peakKb / 1024.0 / cloudMb : 0.0, cloudMb);
}

std::size_t PclAscii(const std::string& path)
{
    pcl::ASCIIReader reader;
    reader.setSepChars(",");
    reader.setExtension(".txt");
    std::vector<pcl::PCLPointField> fields;
    const char* names[] = {"x", "y", "z", "r", "g", "b"};
    for (int i = 0; i < 6; ++i) {
        pcl::PCLPointField f;
        f.name = names[i];
        // x, y and z are floats at offsets 0, 4 and 8, and r, g and b are bytes at 12 + (i − 3);
        // for example g, at i = 4, goes to 13.
        f.offset = i < 3 ? 4 * i : 12 + (i - 3);
        f.datatype = i < 3 ? pcl::PCLPointField::FLOAT32 : pcl::PCLPointField::UINT8;
        f.count = 1;
        fields.push_back(f);
    }
    reader.setInputFields(fields);
    pcl::PCLPointCloud2 blob;
    Eigen::Vector4f origin;
    Eigen::Quaternionf orientation;
    int version = 0;
    // A failed read returns 0 points, which InChild still reports as ok because the child exits
    // normally.
    if (reader.read(path, blob, origin, orientation, version) < 0)
        return 0;
    pcl::PointCloud<pcl::PointXYZRGB> cloud;
    // The conversion into a typed cloud falls inside the timed run.
    pcl::fromPCLPointCloud2(blob, cloud);
    return cloud.size();
}

}  // namespace

int main(int argc, char** argv)
{
    std::size_t points = 20000000, lines = 10000000;
    bool cloudCompare = true;
    std::string keep;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // An option missing its value falls to the usage message; text that does not parse as a
        // number gives 0.
        if (a == "--points" && i + 1 < argc) points = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--lines" && i + 1 < argc) lines = std::strtoull(argv[++i], nullptr, 10);
        else if (a == "--no-cloudcompare") cloudCompare = false;
        else if (a == "--keep" && i + 1 < argc) keep = argv[++i];
        else {
            std::fprintf(stderr, "usage: %s [--points N] [--lines N] [--no-cloudcompare] [--keep DIR]\n", argv[0]);
            return 2;
        }
    }
    // With --keep the files stay and are reused; otherwise mkdtemp fills in the XXXXXX of a fresh
    // directory under the temp path.
    std::string dir = keep;
    if (dir.empty()) {
        std::string tmpl = (std::filesystem::temp_directory_path() / "tovak-bench-XXXXXX").string();
        dir = mkdtemp(tmpl.data());
    }
    std::filesystem::create_directories(dir);
    const std::string ply = dir + "/terrain.ply", txt = dir + "/terrain.txt", listPly = dir + "/terrain_lists.ply";
    std::printf("%u cores; files in %s\n", std::thread::hardware_concurrency(), dir.c_str());
    // Both files are written together when either is missing; existing ones are reused as they
    // are, whatever --points and --lines say now.
    if (!std::filesystem::exists(ply) || !std::filesystem::exists(txt)) {
        auto t0 = Clock::now();
        WritePly(ply, points);
        WriteText(txt, lines);
        std::printf("generated %zu-point PLY (%.0f MB) and %zu-line text (%.0f MB) in %.1f s\n", points,
                    std::filesystem::file_size(ply) / 1048576.0, lines, std::filesystem::file_size(txt) / 1048576.0,
                    std::chrono::duration<double>(Clock::now() - t0).count());
    }
    if (!std::filesystem::exists(listPly))
        WriteListPly(listPly, points);
    // command -v checks whether CloudCompare is on PATH; --no-cloudcompare skips the check.
    bool haveCc = cloudCompare && std::system("command -v CloudCompare >/dev/null 2>&1") == 0;

    std::printf("\nbinary PLY, %zu points\n", points);
    // Each loader runs in its own child and returns 0 points on failure.
    Print("ours  LoadPlyCloud", InChild([&] {
              auto c = cloudio::LoadPlyCloud(ply);
              return c ? c->cloud->size() : 0;
          }));
    Print("PCL   pcl::io::loadPLYFile", InChild([&] {
              pcl::PointCloud<pcl::PointXYZRGB> c;
              return pcl::io::loadPLYFile(ply, c) == 0 ? c.size() : 0;
          }));
    std::printf("\nbinary PLY with view lists as the dense step writes it, %zu points (%.0f MB)\n", points,
                std::filesystem::file_size(listPly) / 1048576.0);
    Print("ours  LoadPlyCloud", InChild([&] {
              auto c = cloudio::LoadPlyCloud(listPly);
              return c ? c->cloud->size() : 0;
          }));
    Print("PCL   pcl::io::loadPLYFile", InChild([&] {
              pcl::PointCloud<pcl::PointXYZRGB> c;
              return pcl::io::loadPLYFile(listPly, c) == 0 ? c.size() : 0;
          }));
    // Start-up alone, printed at the end so CloudCompare's load times can be read against it.
    Figures ccStart;
    if (haveCc) {
        ccStart = Program({"CloudCompare", "-SILENT", "-NO_TIMESTAMP"}, dir + "/cc0.log");
        Print("CloudCompare -O (incl. start-up)", Program({"CloudCompare", "-SILENT", "-NO_TIMESTAMP", "-O", ply}, dir + "/cc1.log"));
    }

    std::printf("\ntext, %zu lines (x,y,z,r,g,b)\n", lines);
    Print("ours  ImportTextCloud", InChild([&] {
              auto c = cloudio::ImportTextCloud({txt}, cloudio::TextImportSettings{});
              return c ? c->cloud->size() : 0;
          }));
    // The LAS import's once-per-file colour-depth decision reads an 8-bit file whole first.
    Print("ours  colour-depth scan (LAS)", InChild([&] {
              // The result is discarded; returning lines makes Print compare the peak with a cloud
              // of that many points.
              cloudio::AnyColourAbove255(txt);
              return lines;
          }));
    Print("PCL   pcl::ASCIIReader", InChild([&] { return PclAscii(txt); }));
    if (haveCc)
        Print("CloudCompare -O (incl. start-up)", Program({"CloudCompare", "-SILENT", "-NO_TIMESTAMP", "-O", txt}, dir + "/cc2.log"));
    if (haveCc)
        std::printf("\nCloudCompare start-up alone: %.2f s, peak %.0f MB\n", ccStart.seconds, ccStart.peakKb / 1024.0);
    else
        std::printf("\nCloudCompare not measured (not installed or --no-cloudcompare)\n");
    // Removes only a temporary directory, never one given with --keep.
    if (keep.empty())
        std::filesystem::remove_all(dir);
    return 0;
}
