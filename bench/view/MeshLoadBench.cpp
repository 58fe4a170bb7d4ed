// Opening a textured mesh as the texturing step writes it for a survey (a texture coordinate for
// every corner, JPEG textures with a photo's grain): 250 000 triangles with one 8192² texture,
// and 2 million with four 4096² ones. For each: our reader against PCL's OBJ loader, each in a
// process of its own so that its peak memory is its own; the plain libjpeg decode of the
// textures, one after the other, as the floor of the texture step; then, in a shown scene in a
// process of its own, the steps of the open as the program takes them (the read with the
// textures decoding beside it, the wait for the textures after the read, the actors and the
// texture's reductions as the worker builds them, the first frame with the texture's upload)
// and the memory beyond the empty window; and CloudCompare's command line loading the same file,
// when it is installed, with the ratio of the two.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/mesh_load_bench [--no-cloudcompare] [--only NAME]
#include "../ChildPass.h"
#include "support/TempDir.h"
#include "support/TexturedSquare.h"
#include "view/cloudio/LoadProgress.h"
#include "view/cloudio/MeshTexture.h"
#include "view/cloudio/ObjMesh.h"
#include "view/scene/PclScene.h"

#include <pcl/TextureMesh.h>
#include <pcl/io/vtk_lib_io.h>

#include <QApplication>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <thread>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

struct Pass {
    bool ok = false;
    double seconds = 0;
    long peakMb = 0;
};

// Runs fn in a forked child: its time and the child's peak memory.
Pass InChild(const std::function<bool()>& fn)
{
    std::fflush(stdout);
    const auto t0 = Clock::now();
    const pid_t pid = fork();
    if (pid == 0)
        _exit(fn() ? 0 : 1);
    Pass p;
    struct rusage ru {};
    int status = 0;
    wait4(pid, &status, 0, &ru);
    p.seconds = Since(t0);
    p.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    p.peakMb = ru.ru_maxrss / 1024;
    return p;
}

// A program run to its end: its time and peak memory.
Pass Program(const std::vector<std::string>& args, const std::string& log)
{
    return InChild([&] {
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (!std::freopen(log.c_str(), "w", stdout) || !std::freopen(log.c_str(), "a", stderr))
            return false;
        execvp(argv[0], argv.data());
        return false;
    });
}

void Print(const char* what, const Pass& p)
{
    std::printf("  %-40s %s %6.2f s, peak %5ld MB\n", what, p.ok ? "  " : "!!", p.seconds, p.peakMb);
}

// The textures of an OBJ as its material file names them (map_Kd lines).
std::vector<std::string> Textures(const std::string& obj)
{
    const std::string mtl = obj.substr(0, obj.size() - 4) + ".mtl";
    std::vector<std::string> images;
    std::FILE* f = std::fopen(mtl.c_str(), "r");
    char line[512];
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, "map_Kd ", 7) == 0) {
            std::string name(line + 7);
            name.erase(name.find_last_not_of("\r\n") + 1);
            images.push_back((std::filesystem::path(obj).parent_path() / name).string());
        }
    if (f)
        std::fclose(f);
    return images;
}

// libjpeg's own decode of the file to RGB rows in one buffer, nothing else.
bool PlainJpegDecode(const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return false;
    jpeg_decompress_struct info;
    jpeg_error_mgr err;
    info.err = jpeg_std_error(&err);
    jpeg_create_decompress(&info);
    jpeg_stdio_src(&info, f);
    jpeg_read_header(&info, TRUE);
    info.out_color_space = JCS_RGB;
    jpeg_start_decompress(&info);
    const std::size_t row = std::size_t(info.output_width) * 3;
    std::vector<unsigned char> rgb(row * info.output_height);
    while (info.output_scanline < info.output_height) {
        JSAMPROW at = rgb.data() + info.output_scanline * row;
        jpeg_read_scanlines(&info, &at, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    std::fclose(f);
    return true;
}

// The open as the program takes it, in a shown scene of this process; prints its figures.
int Shown(int argc, char** argv, const std::string& obj)
{
    scene::PrepareSceneSurfaceFormat();
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    QWidget host;
    host.resize(1000, 800);
    scene::PclScene scene(&host);
    scene.Widget()->resize(1000, 800);
    host.show();
    QApplication::processEvents();
    scene.Render();
    const double emptyMb = bench::StatusBytes("VmRSS") / 1048576.0;
    bench::ResetPeak();

    const auto t0 = Clock::now();
    cloudio::TexturedMesh mesh;
    std::string error;
    cloudio::LoadProgress reading, decoding;
    bool ok = false;
    double read = 0, textures = 0, actors = 0;
    double decodedMb = 0, decodedPeakMb = 0, textureMb = 0;
    scene::PreparedMeshPtr ready;
    // As the program opens it: on a worker while the UI thread handles its events (the driver
    // makes room for the texture then), ReadTexturedObjWithImages with the end of the read timed
    // apart, then the actors.
    const scene::TextureRoomPtr room = scene.MakeTextureRoom();
    std::atomic<bool> finished{false};
    std::thread worker([&] {
        cloudio::TextureDecodes decodes(&decoding, [&](int width, int height) { room->Reserve(width, height); });
        ok = cloudio::ReadTexturedObj(obj, mesh, error, &reading, std::nullopt,
                                      [&](const std::string& image, const std::string& at) { decodes.Start(image, at); });
        read = Since(t0);
        ok = ok && decodes.Take(mesh, error);
        textures = Since(t0) - read;
        if (ok) {
            decodedMb = bench::StatusBytes("VmRSS") / 1048576.0 - emptyMb;
            decodedPeakMb = bench::StatusBytes("VmHWM") / 1048576.0 - emptyMb;
            for (const cloudio::MeshPart& part : mesh.parts)
                textureMb += 4.0 * part.texture.width * part.texture.height / 1048576.0;
            const auto t1 = Clock::now();
            ready = scene.PrepareTextureMesh(std::move(mesh), error, nullptr, room);
            actors = Since(t1);
        }
        finished = true;
    });
    while (!finished) {
        QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    worker.join();
    if (!ready) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    auto t1 = Clock::now();
    scene.ShowTextureMesh(std::move(ready));
    const double shown = Since(t1);
    t1 = Clock::now();
    scene.Render();
    const double first = Since(t1);
    const double onScreen = Since(t0);
    t1 = Clock::now();
    for (int i = 0; i < 5; ++i)
        scene.Render();
    const double next = Since(t1) / 5;
    std::printf("read %.3f\ntextures %.3f\nactors %.3f\nshown %.3f\nfirst %.3f\nscreen %.3f\nnext %.3f\npeak %.0f\nempty %.0f\n"
                "decoded %.0f\ndecodedpeak %.0f\ntexels %.0f\nshownrss %.0f\n",
                read, textures, actors, shown, first, onScreen, next, bench::StatusBytes("VmHWM") / 1048576.0 - emptyMb, emptyMb,
                decodedMb, decodedPeakMb, textureMb, bench::StatusBytes("VmRSS") / 1048576.0 - emptyMb);
    return 0;
}

struct Case {
    const char* name;
    int cells;
    int texture;
    testing_support::ObjStyle style;
};

void Measure(const char* self, const testing_support::TempDir& dir, const Case& c, bool cloudCompare)
{
    const std::string obj = dir.file(std::string(c.name) + ".obj");
    {
        const Pass written = InChild([&] {
            int argc = 1;
            char name[] = "mesh_load_bench";
            char* argv[] = {name, nullptr};
            QGuiApplication app(argc, argv);
            testing_support::SquareSpec spec;
            spec.west = 0, spec.south = 0, spec.side = 200, spec.cells = c.cells, spec.texture = c.texture;
            spec.grain = 24;
            testing_support::WriteTexturedSquare(dir, c.name, c.style, spec);
            return true;
        });
        if (!written.ok || !std::filesystem::exists(obj)) {
            std::printf("%s: the mesh could not be written\n", c.name);
            return;
        }
    }
    const std::vector<std::string> images = Textures(obj);
    std::uintmax_t imageBytes = 0;
    for (const std::string& image : images)
        imageBytes += std::filesystem::file_size(image);
    std::printf("\n%s: %d triangles, %.0f MB of OBJ; %zu JPEG of %d x %d, %.0f MB\n", c.name, 2 * c.cells * c.cells,
                std::filesystem::file_size(obj) / 1e6, images.size(), c.texture, c.texture, imageBytes / 1e6);

    const Pass ours = InChild([&] {
        cloudio::TexturedMesh mesh;
        std::string error;
        return cloudio::ReadTexturedObj(obj, mesh, error);
    });
    Print("read and checked (ours, no textures)", ours);
    const Pass pcl = InChild([&] {
        pcl::TextureMesh mesh;
        return pcl::io::loadPolygonFileOBJ(obj, mesh) > 0;
    });
    Print("read by PCL's OBJ loader", pcl);
    const Pass floor = InChild([&] {
        for (const std::string& image : images)
            if (!PlainJpegDecode(image))
                return false;
        return true;
    });
    Print("plain libjpeg decode, one after another", floor);

    std::vector<std::pair<std::string, double>> figures;
    const bool shown = bench::RunSelf(self, "--shown '" + obj + "'", [&](const char* line) {
        char key[32];
        double value = 0;
        if (std::sscanf(line, "%31s %lf", key, &value) == 2)
            figures.emplace_back(key, value);
        else
            std::printf("  %s", line);
    });
    const auto figure = [&](const char* key) {
        for (const auto& f : figures)
            if (f.first == key)
                return f.second;
        return 0.0;
    };
    if (!shown) {
        std::printf("  the shown open failed\n");
        return;
    }
    std::printf("  shown, as the program opens it:\n");
    std::printf("    read (textures decoding beside it)   %6.2f s\n", figure("read"));
    std::printf("    textures, waited for after the read  %6.2f s\n", figure("textures"));
    std::printf("    actors and the texture's reductions  %6.2f s (worker, within the progress)\n", figure("actors"));
    std::printf("    shown: first frame, texture upload   %6.2f s (UI thread; placing the camera draws)\n",
                figure("shown"));
    std::printf("    the frame after                      %6.2f s\n", figure("first"));
    std::printf("    on screen                            %6.2f s\n", figure("screen"));
    std::printf("    next frames                          %6.3f s\n", figure("next"));
    std::printf("    peak beyond the empty window         %6.0f MB (the window itself %.0f MB)\n", figure("peak"),
                figure("empty"));
    std::printf("      read and decoded, before the UI    %6.0f MB held, %.0f MB at the peak of the read\n",
                figure("decoded"), figure("decodedpeak"));
    std::printf("      of which the texels VTK draws from %6.0f MB\n", figure("texels"));
    std::printf("      held once on screen                %6.0f MB\n", figure("shownrss"));
    if (!cloudCompare)
        return;
    const Pass cc = Program({"CloudCompare", "-SILENT", "-NO_TIMESTAMP", "-O", obj}, dir.file("cc.log"));
    Print("CloudCompare -SILENT -O (incl. start-up)", cc);
    if (cc.ok)
        std::printf("  ours on screen over CloudCompare's load: %.2f\n", figure("screen") / cc.seconds);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--shown") == 0)
        return Shown(argc, argv, argv[2]);
    bool cloudCompare = true;
    std::string only;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--no-cloudcompare") == 0) {
            cloudCompare = false;
        } else if (std::strcmp(argv[i], "--only") == 0 && i + 1 < argc) {
            only = argv[++i];
        } else {
            std::fprintf(stderr, "usage: %s [--no-cloudcompare] [--only NAME]\n", argv[0]);
            return 2;
        }
    }
    cloudCompare = cloudCompare && std::system("command -v CloudCompare >/dev/null 2>&1") == 0;
    testing_support::TempDir dir;
    if (cloudCompare) {
        const Pass start = Program({"CloudCompare", "-SILENT", "-NO_TIMESTAMP"}, dir.file("cc0.log"));
        std::printf("CloudCompare start-up alone: %.2f s, peak %ld MB\n", start.seconds, start.peakMb);
    } else {
        std::printf("CloudCompare not measured (not installed or --no-cloudcompare)\n");
    }
    const Case cases[] = {
        {"survey-250k", 354, 8192, testing_support::ObjStyle::Texturing},
        {"survey-2M", 1000, 4096, testing_support::ObjStyle::FourMaterials},
    };
    for (const Case& c : cases)
        if (only.empty() || only == c.name)
            Measure(argv[0], dir, c, cloudCompare);
    return 0;
}
