// How the 3D view copes with large clouds: the memory the view adds to the loaded cloud, the
// time to hand the cloud over, the first frame (points on screen), the idle time until every
// point in view is drawn, frames at rest, frames while the user rotates the camera with the
// mouse, and how soon a pick's label is on screen, after the refinement ended and while it
// goes on. Needs an X server (run under xvfb-run).
//   scene_render_bench [points ...]   (default 2 000 000 and 20 000 000)
// Each size first runs in a process of its own, so that its peak memory is its own. Then one
// process shows every size in a window of its own and rotates them in turn, a few strokes
// each, so that the frame times of all sizes share the machine's load; the table ends with
// the median frame time while rotating against that of the smallest size. The pick table gives
// the time from a Shift + click to its label on screen against that of the smallest size, for
// clicks after the refinement ended and for clicks 1 s after the points show (goal: at most 1.5
// at 20 million points, at most 2 s at 100 million).
#include "bench/ChildPass.h"
#include "view/cloudio/ParallelFor.h"
#include "view/scene/CloudLayer.h"
#include "view/scene/PclScene.h"
#include "view/scene/Scene.h"

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QTimer>
#include <QVTKOpenGLNativeWidget.h>
#include <QWidget>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>
#include <vtkCommand.h>
#include <vtkRenderWindow.h>
#include <vtkRenderWindowInteractor.h>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

double Seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}


const double kMiB = 1024.0 * 1024.0;

struct Figures {
    std::size_t points = 0;
    double cloudBytes = 0, viewPeakBytes = 0;
    double show = 0, first = 0, still = 0, rotating = 0;
    std::size_t movingDrawn = 0;
    double full = 0;          // from the first frame until every point in view is drawn
    std::size_t firstDrawn = 0;
    double pick = 0;          // Shift + click to the label on screen, at rest
    double pickRefining = 0;  // the same, clicked 1 s after the points show (the view refines)
    int refiningClicks = 0;   // of those clicks, the ones handled while the view was refining
};

// A terrain of count points, 200 m square.
scene::SceneCloudPtr Terrain(std::size_t count)
{
    auto cloud = std::make_shared<pcl::PointCloud<pcl::PointXYZRGB>>();
    cloud->resize(count);
    const std::size_t side = static_cast<std::size_t>(std::sqrt(static_cast<double>(count))) + 1;
    const float step = 200.0f / static_cast<float>(side);
    cloudio::ParallelRanges(count, 1 << 16, [&](std::size_t, std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) {
            auto& p = (*cloud)[i];
            p.x = static_cast<float>(i % side) * step - 100.0f;
            p.y = static_cast<float>(i / side) * step - 100.0f;
            p.z = 3.0f * std::sin(p.x * 0.05f) + 2.0f * std::cos(p.y * 0.07f);
            p.r = 90;
            p.g = static_cast<std::uint8_t>(120 + 40 * std::sin(p.z));
            p.b = 60;
        }
    });
    return cloud;
}

vtkRenderWindowInteractor* Interactor(scene::PclScene& scene)
{
    return qobject_cast<QVTKOpenGLNativeWidget*>(scene.Widget())->interactor();
}

// The left button goes down on the view or up again.
void PressLeft(scene::PclScene& scene)
{
    Interactor(scene)->SetEventInformation(300, 400, 0, 0);
    Interactor(scene)->InvokeEvent(vtkCommand::LeftButtonPressEvent, nullptr);
}

void ReleaseLeft(scene::PclScene& scene) { Interactor(scene)->InvokeEvent(vtkCommand::LeftButtonReleaseEvent, nullptr); }

// With the left button down, moves across the view as the user rotates: the interactor
// renders at each move, asking for 15 frames a second. Returns the mean time of a frame;
// drawn is what the last of them drew.
double RotateMoves(scene::PclScene& scene, int moves, std::size_t* drawn = nullptr)
{
    auto* widget = qobject_cast<QVTKOpenGLNativeWidget*>(scene.Widget());
    vtkRenderWindowInteractor* iren = widget->interactor();
    vtkRenderWindow* window3d = widget->renderWindow();
    int x = iren->GetEventPosition()[0], y = 400;
    double moving = 0;
    for (int i = 0; i < moves; ++i) {
        x += 10;
        iren->SetEventInformation(x, y, 0, 0);
        const auto t0 = std::chrono::steady_clock::now();
        iren->InvokeEvent(vtkCommand::MouseMoveEvent, nullptr);
        window3d->WaitForCompletion();
        moving += Seconds(t0);
    }
    if (drawn)
        *drawn = scene.DrawnLastFrame();
    return moving / moves;
}

// Handles events (the refinement among them) until the still view shows every point in view.
void WaitForFullDetail(QApplication& app, scene::PclScene& scene)
{
    const auto t0 = std::chrono::steady_clock::now();
    while (scene.Refining() && Seconds(t0) < 600)
        app.processEvents(QEventLoop::AllEvents, 50);
}

// Shift + clicks as the user makes them: the press and the release reach the widget through
// the event queue, posted from another thread at the moment chosen, while the program goes on
// with what it was doing (refining the view among it); the click waits in the queue as a real
// one does. Each click is timed from that moment until the frame that shows its label is on the
// screen (the widget's frame swapped after the pick was handled).
class Clicker {
public:
    Clicker(scene::PclScene& scene, LineSetMap& sets)
        : scene_(scene), widget_(qobject_cast<QVTKOpenGLNativeWidget*>(scene.Widget()))
    {
        scene_.SetPickHandler([this, &sets](const scene::PickEvent& e) {
            refiningWhenHandled_ = scene_.Refining();
            GetLineSet(sets, "points").GetCurrentLine()->push_back(e.local);
            scene_.RemoveAllShapes();
            scene_.DrawLineSets(sets, "points");
            scene_.Render();
            handled_ = true;
        });
        timeout_.setSingleShot(true);
        QObject::connect(&timeout_, &QTimer::timeout, &loop_, &QEventLoop::quit);
        QObject::connect(widget_, &QOpenGLWidget::frameSwapped, &loop_, [this] {
            if (handled_ && !shown_) {
                shown_ = true;
                shownAt_ = std::chrono::steady_clock::now();
                loop_.quit();
            }
        });
    }

    // The local point (x, y, 0) clicked at the moment given; seconds to its label on screen.
    double Click(float x, float y, std::chrono::steady_clock::time_point at)
    {
        int vx = 0, vy = 0;
        scene_.DisplayPosition({x, y, 0.0f}, vx, vy);
        int width = 0, height = 0;
        scene_.RenderWindowSize(width, height);
        const double ratio = widget_->devicePixelRatioF();
        const QPointF where(vx / ratio, (height - 1 - vy) / ratio);
        handled_ = false;
        shown_ = false;
        std::thread user([this, at, where] {
            std::this_thread::sleep_until(at);
            QCoreApplication::postEvent(widget_, new QMouseEvent(QEvent::MouseButtonPress, where, Qt::LeftButton,
                                                                  Qt::LeftButton, Qt::ShiftModifier));
            QCoreApplication::postEvent(widget_, new QMouseEvent(QEvent::MouseButtonRelease, where, Qt::LeftButton,
                                                                  Qt::NoButton, Qt::ShiftModifier));
        });
        timeout_.start(60000);
        loop_.exec();
        const double seconds = shown_ ? std::chrono::duration<double>(shownAt_ - at).count() : 60.0;
        timeout_.stop();
        user.join();
        // The release, when the label showed before it was handled, ends the click now.
        QCoreApplication::sendPostedEvents();
        return seconds;
    }

    bool RefiningWhenHandled() const { return refiningWhenHandled_; }

private:
    scene::PclScene& scene_;
    QVTKOpenGLNativeWidget* widget_;
    QEventLoop loop_;
    QTimer timeout_;
    bool handled_ = false;
    bool shown_ = false;
    std::chrono::steady_clock::time_point shownAt_;
    bool refiningWhenHandled_ = false;
};

// One size in this process, shown in a 1200 x 800 view.
int RunOne(int argc, char** argv, std::size_t count)
{
    scene::PrepareSceneSurfaceFormat();
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    auto cloud = Terrain(count);

    QWidget window;
    window.resize(1200, 800);
    auto scene = std::make_unique<scene::PclScene>(&window);
    scene->Widget()->resize(1200, 800);
    window.show();
    app.processEvents();
    auto* widget = qobject_cast<QVTKOpenGLNativeWidget*>(scene->Widget());
    vtkRenderWindow* window3d = widget->renderWindow();
    // Frames are timed to their end: the software renderer works on after Render returns.
    auto frame = [&] {
        scene->Render();
        window3d->WaitForCompletion();
    };
    frame();

    Figures f;
    f.points = count;
    f.cloudBytes = static_cast<double>(count) * sizeof(pcl::PointXYZRGB);
    const double before = bench::StatusBytes("VmRSS");
    bench::ResetPeak();

    auto t0 = std::chrono::steady_clock::now();
    scene->ShowCloud(cloud, {0, 0, 0});
    scene->PlaceCameraAboveCloud();
    f.show = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    frame();
    app.processEvents();
    f.first = Seconds(t0);
    f.firstDrawn = scene->DrawnLastFrame();
    t0 = std::chrono::steady_clock::now();
    WaitForFullDetail(app, *scene);
    f.full = Seconds(t0);

    const int frames = 3;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < frames; ++i)
        frame();
    f.still = Seconds(t0) / frames;

    PressLeft(*scene);
    f.rotating = RotateMoves(*scene, 30, &f.movingDrawn);
    ReleaseLeft(*scene);
    frame();
    WaitForFullDetail(app, *scene);
    f.viewPeakBytes = bench::StatusBytes("VmHWM") - before;

    // Picks with the points tool, as the user makes them: each Shift + click adds a sphere and
    // the label of the point, then the frame shows them.
    LineSetMap sets;
    Clicker clicker(*scene, sets);
    const float spots[][2] = {{-20, 10}, {15, -25}, {30, 30}, {-35, -5}, {5, 20}};
    std::vector<double> atRest, refining;
    int refiningWhenHandled = 0;
    for (const auto& spot : spots) {
        WaitForFullDetail(app, *scene);
        atRest.push_back(clicker.Click(spot[0], spot[1], std::chrono::steady_clock::now()));
    }
    for (const auto& spot : spots) {
        // The cloud shown anew, as when it was opened: the first frame puts the points on
        // screen, the idle time goes on refining them, and the click comes 1 s later.
        scene->ShowCloud(cloud, {0, 0, 0});
        frame();
        refining.push_back(clicker.Click(spot[0], spot[1], std::chrono::steady_clock::now() + std::chrono::seconds(1)));
        refiningWhenHandled += clicker.RefiningWhenHandled() ? 1 : 0;
    }
    std::sort(atRest.begin(), atRest.end());
    std::sort(refining.begin(), refining.end());
    f.pick = atRest[atRest.size() / 2];
    f.pickRefining = refining[refining.size() / 2];
    f.refiningClicks = refiningWhenHandled;
    WaitForFullDetail(app, *scene);

    std::printf("RESULT %zu %.0f %.0f %.4f %.4f %.4f %.4f %zu %zu\n", f.points, f.cloudBytes, f.viewPeakBytes, f.show,
                f.first, f.still, f.rotating, f.movingDrawn, scene->DrawnLastFrame());
    std::printf("DETAIL %zu %.4f %.4f %.4f %d\n", f.firstDrawn, f.full, f.pick, f.pickRefining, f.refiningClicks);

    // The section tool's highlight: the first call builds the grid, later picks reuse it.
    const Polyline3 line = {{-50.0f, -50.0f, 0.0f}, {-30.0f, -40.0f, 0.0f}};
    t0 = std::chrono::steady_clock::now();
    const std::size_t near = scene->HighlightNearLine(line, 0.05);
    const double firstHighlight = Seconds(t0);
    t0 = std::chrono::steady_clock::now();
    scene->HighlightNearLine(line, 0.05);
    std::printf("HIGHLIGHT %zu %.3f %.4f\n", near, firstHighlight, Seconds(t0));
    return 0;
}

// Every size at once, one window each, rotated in turn: prints the median frame time of each.
int RunRotations(int argc, char** argv, const std::vector<std::size_t>& sizes)
{
    scene::PrepareSceneSurfaceFormat();
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    struct View {
        std::unique_ptr<QWidget> window;
        std::unique_ptr<scene::PclScene> scene;
        std::vector<double> strokes;
    };
    std::vector<View> views;
    for (std::size_t count : sizes) {
        View v;
        v.window = std::make_unique<QWidget>();
        v.window->resize(1200, 800);
        v.scene = std::make_unique<scene::PclScene>(v.window.get());
        v.scene->Widget()->resize(1200, 800);
        v.window->show();
        app.processEvents();
        v.scene->ShowCloud(Terrain(count), {0, 0, 0});
        v.scene->PlaceCameraAboveCloud();
        v.scene->Render();  // a full frame: sends the points and times the full cloud
        views.push_back(std::move(v));
    }
    // The button stays down from the first stroke to the last: its release would draw a full
    // frame each time.
    for (View& v : views)
        PressLeft(*v.scene);
    for (int round = 0; round < 5; ++round)
        for (View& v : views)
            v.strokes.push_back(RotateMoves(*v.scene, 10));
    for (View& v : views)
        ReleaseLeft(*v.scene);
    for (std::size_t i = 0; i < views.size(); ++i) {
        std::vector<double>& t = views[i].strokes;
        std::sort(t.begin(), t.end());
        std::printf("ROTATE %zu %.5f\n", sizes[i], t[t.size() / 2]);
    }
    return 0;
}


}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--one") == 0)
        return RunOne(argc, argv, std::strtoull(argv[2], nullptr, 10));
    if (argc >= 3 && std::strcmp(argv[1], "--rotate") == 0) {
        std::vector<std::size_t> sizes;
        for (int i = 2; i < argc; ++i)
            sizes.push_back(std::strtoull(argv[i], nullptr, 10));
        return RunRotations(argc, argv, sizes);
    }

    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty())
        sizes = {2000000, 20000000};

    std::printf("a frame while rotating draws %zu to %zu points; memory: peak resident memory the view adds to the "
                "loaded cloud\n",
                scene::CloudLayer::MovingPointsMin(), scene::CloudLayer::MovingPointsMax());
    std::printf("%12s %10s %10s %6s %7s %8s %9s %10s %8s %10s\n", "points", "cloud MiB", "view MiB", "ratio", "show s",
                "first s", "still s", "rotate s", "fps", "drawn");
    std::vector<Figures> all;
    std::vector<std::string> details;
    std::string rotateSizes;
    for (std::size_t count : sizes) {
        Figures f;
        bool got = false;
        std::string highlight;
        bench::RunSelf(argv[0], "--one " + std::to_string(count), [&](const char* text) {
            std::size_t full = 0;
            if (std::sscanf(text, "RESULT %zu %lf %lf %lf %lf %lf %lf %zu %zu", &f.points, &f.cloudBytes,
                            &f.viewPeakBytes, &f.show, &f.first, &f.still, &f.rotating, &f.movingDrawn, &full) == 9)
                got = true;
            else if (std::strncmp(text, "HIGHLIGHT", 9) == 0)
                highlight = text + 10;
            else
                std::sscanf(text, "DETAIL %zu %lf %lf %lf %d", &f.firstDrawn, &f.full, &f.pick, &f.pickRefining,
                            &f.refiningClicks);
        });
        if (!got) {
            std::printf("%12zu failed\n", count);
            continue;
        }
        std::printf("%12zu %10.0f %10.0f %6.2f %7.2f %8.3f %9.3f %10.4f %8.1f %10zu\n", f.points, f.cloudBytes / kMiB,
                    f.viewPeakBytes / kMiB, f.viewPeakBytes / f.cloudBytes, f.show, f.first, f.still, f.rotating,
                    f.rotating > 0 ? 1.0 / f.rotating : 0.0, f.movingDrawn);
        if (!highlight.empty()) {
            std::size_t near = 0;
            double first = 0, later = 0;
            if (std::sscanf(highlight.c_str(), "%zu %lf %lf", &near, &first, &later) == 3)
                std::printf("%12s highlight of %zu points near a 22 m line: first %.3f s, later %.4f s\n", "", near,
                            first, later);
        }
        all.push_back(f);
        rotateSizes += " " + std::to_string(count);
    }
    if (all.empty())
        return 1;
    std::printf("a still view: the first frame (points on screen) and the idle time until every point in view is "
                "drawn;\na pick: Shift + click to its label on screen (median of 5), after refinement ended and clicked "
                "1 s after\nthe points show (refining: of those clicks, the ones handled while the view was still "
                "refining)\n");
    std::printf("%12s %9s %12s %9s %9s %7s %9s %7s %9s\n", "points", "first s", "first drawn", "full s", "after s",
                "ratio", "at 1 s", "ratio", "refining");
    for (const Figures& f : all)
        std::printf("%12zu %9.3f %12zu %9.3f %9.4f %7.2f %9.4f %7.2f %7d/5\n", f.points, f.first, f.firstDrawn, f.full,
                    f.pick, all[0].pick > 0 ? f.pick / all[0].pick : 0.0, f.pickRefining,
                    all[0].pickRefining > 0 ? f.pickRefining / all[0].pickRefining : 0.0, f.refiningClicks);
    std::printf("rotating all sizes in turn in one process (median of 5 strokes of 10 frames):\n");
    std::vector<std::pair<std::size_t, double>> medians;
    bench::RunSelf(argv[0], "--rotate" + rotateSizes, [&](const char* text) {
        std::size_t points = 0;
        double seconds = 0;
        if (std::sscanf(text, "ROTATE %zu %lf", &points, &seconds) == 2)
            medians.emplace_back(points, seconds);
    });
    for (const auto& m : medians)
        std::printf("%12zu points: %.4f s a frame, %.1f frames a second; against %zu points: %.2f\n", m.first,
                    m.second, 1.0 / m.second, medians[0].first, m.second / medians[0].second);
    return 0;
}
