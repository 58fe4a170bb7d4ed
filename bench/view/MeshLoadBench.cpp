// Opening a textured mesh of millions of triangles as the texturing step writes it (a texture
// coordinate for every corner, one JPEG): our reader against PCL's OBJ loader on the same file,
// each in a process of its own so that its peak memory is its own; then, in a shown scene, the
// time to put the mesh on screen with its texture and to draw it again, and the peak memory of
// reading and showing together.
//   xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/mesh_load_bench [CELLS = 1000] [TEXTURE = 8192]
// CELLS x CELLS squares make 2 CELLS^2 triangles; TEXTURE is the image's side in pixels.
#include "support/TempDir.h"
#include "support/TexturedSquare.h"
#include "view/cloudio/ObjMesh.h"
#include "view/scene/PclScene.h"

#include <pcl/TextureMesh.h>
#include <pcl/io/vtk_lib_io.h>

#include <QApplication>
#include <QWidget>

#include <chrono>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double Since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

long PeakMb()
{
    struct rusage ru {};
    getrusage(RUSAGE_SELF, &ru);
    return ru.ru_maxrss / 1024;
}

struct Pass {
    bool ok = false;
    double seconds = 0;
    long peakMb = 0;
};

// Runs fn in a forked child: its time and the child's peak memory.
Pass InChild(const std::function<bool()>& fn)
{
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        _exit(fn() ? 0 : 1);
    }
    Pass p;
    struct rusage ru {};
    int status = 0;
    wait4(pid, &status, 0, &ru);
    p.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    p.peakMb = ru.ru_maxrss / 1024;
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    const int cells = argc > 1 ? std::atoi(argv[1]) : 1000;
    const int texture = argc > 2 ? std::atoi(argv[2]) : 8192;
    testing_support::TempDir dir;
    testing_support::SquareSpec spec;
    spec.west = 0, spec.south = 0, spec.side = 200, spec.cells = cells, spec.texture = texture;
    std::string obj;
    {
        const Pass written = InChild([&] {
            QGuiApplication app(argc, argv);
            testing_support::WriteTexturedSquare(dir, "mesh", testing_support::ObjStyle::Texturing, spec);
            return true;
        });
        obj = dir.file("mesh.obj");
        if (!written.ok || !std::filesystem::exists(obj))
            return 2;
    }
    std::printf("mesh: %d triangles, %.0f MB of OBJ, texture %d x %d\n", 2 * cells * cells,
                std::filesystem::file_size(obj) / 1e6, texture, texture);

    const auto timed = [](const char* what, const std::function<bool()>& fn) {
        const auto t0 = Clock::now();
        Pass p = InChild(fn);
        p.seconds = Since(t0);
        std::printf("%-34s %s %6.2f s, peak %5ld MB\n", what, p.ok ? "  " : "!!", p.seconds, p.peakMb);
        return p;
    };
    const Pass ours = timed("read and checked (ours)", [&] {
        cloudio::TexturedMesh mesh;
        std::string error;
        return cloudio::ReadTexturedObj(obj, mesh, error);
    });
    const Pass pcl = timed("read by PCL's OBJ loader", [&] {
        pcl::TextureMesh mesh;
        return pcl::io::loadPolygonFileOBJ(obj, mesh) > 0;
    });
    if (ours.ok && pcl.ok)
        std::printf("PCL's time over ours: %.1f\n", pcl.seconds / ours.seconds);

    // On screen, in this process.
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
    const long before = PeakMb();
    auto t0 = Clock::now();
    cloudio::TexturedMesh mesh;
    std::string error;
    if (!cloudio::ReadTexturedObj(obj, mesh, error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    const double read = Since(t0);
    t0 = Clock::now();
    if (!scene.AddTextureMesh(std::move(mesh), error)) {
        std::printf("%s\n", error.c_str());
        return 1;
    }
    const double added = Since(t0);
    t0 = Clock::now();
    scene.Render();
    const double first = Since(t0);
    t0 = Clock::now();
    for (int i = 0; i < 5; ++i)
        scene.Render();
    std::printf("shown: read %.2f s, textured actors %.2f s, first frame %.2f s, next frames %.3f s\n", read, added,
                first, Since(t0) / 5);
    std::printf("peak memory of reading and showing: %ld MB (%ld MB before)\n", PeakMb(), before);
    return 0;
}
