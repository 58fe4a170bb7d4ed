// How the 3D view copes with a large cloud: time to hand the cloud to the scene, the first
// frame, and further full frames. Needs an X server (run under xvfb-run).
//   scene_render_bench [points]   (default 20 000 000)
#include "view/scene/PclScene.h"
#include "view/scene/Scene.h"

#include <QApplication>
#include <QVTKOpenGLNativeWidget.h>
#include <vtkCamera.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>
#include <QWidget>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

namespace {
double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}
}  // namespace

int main(int argc, char** argv)
{
    std::size_t count = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 20000000ull;
    scene::PrepareSceneSurfaceFormat();
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");

    auto cloud = std::make_shared<pcl::PointCloud<pcl::PointXYZRGB>>();
    cloud->resize(count);
    std::size_t side = static_cast<std::size_t>(std::sqrt(static_cast<double>(count))) + 1;
    for (std::size_t i = 0; i < count; ++i) {
        auto& p = (*cloud)[i];
        p.x = static_cast<float>(i % side) * 0.05f - 100.0f;
        p.y = static_cast<float>(i / side) * 0.05f - 100.0f;
        p.z = 3.0f * std::sin(p.x * 0.05f) + 2.0f * std::cos(p.y * 0.07f);
        p.r = 90;
        p.g = static_cast<std::uint8_t>(120 + 40 * std::sin(p.z));
        p.b = 60;
    }

    QWidget window;
    window.resize(1200, 800);
    auto scene = scene::CreatePclScene(&window);
    scene->Widget()->resize(1200, 800);
    window.show();
    app.processEvents();

    auto t0 = std::chrono::steady_clock::now();
    scene->ShowCloud(cloud, {0, 0, 0});
    scene->PlaceCameraAboveCloud();
    double show = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    scene->Render();
    app.processEvents();
    double first = Seconds(t0);
    // Full-quality frames, as after a change, and frames while the user rotates: the
    // interactor then asks for 15 frames a second and the cloud's actor draws a reduced level.
    auto* widget = qobject_cast<QVTKOpenGLNativeWidget*>(scene->Widget());
    vtkRenderWindow* window3d = widget ? widget->renderWindow() : nullptr;
    vtkCamera* camera =
        window3d ? window3d->GetRenderers()->GetFirstRenderer()->GetActiveCamera() : nullptr;
    const int frames = 10;
    auto measure = [&](double rate) {
        if (window3d)
            window3d->SetDesiredUpdateRate(rate);
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < frames; ++i) {
            if (camera)
                camera->Azimuth(3.0);
            scene->Render();
        }
        return Seconds(start) / frames;
    };
    // The section tool's highlight: the first call builds the grid, later picks reuse it.
    const Polyline3 line = {{-50.0f, -50.0f, 0.0f}, {-30.0f, -40.0f, 0.0f}};
    t0 = std::chrono::steady_clock::now();
    std::size_t near = scene->HighlightNearLine(line, 0.05);
    double firstHighlight = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    scene->HighlightNearLine(line, 0.05);
    double laterHighlight = Seconds(t0);
    std::printf("highlight of %zu points near a 22 m line: first %.3f s, later %.4f s\n", near, firstHighlight,
                laterHighlight);

    double still = measure(0.0001);
    double rotating = measure(15.0);
    std::printf("points %zu: show %.2f s, first frame %.2f s, full frames %.3f s each, "
                "frames while rotating %.3f s each (%.1f per second)\n",
                count, show, first, still, rotating, rotating > 0 ? 1.0 / rotating : 0.0);
    return 0;
}
