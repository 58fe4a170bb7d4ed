// The orthophoto dialog at survey sizes: a point plot of a terrain cloud (2 million points by
// default) rendered by "ビューを更新" and shown with a distance dimension and an area, then the
// time from an input to the end of the image control's repaint: wheel steps, the steps of a
// middle-button drag and clicks of an area being drawn, all posted to the event queue as a
// user's input is. Then "画像を保存" as a plain TIFF. Memory: the peak resident memory beyond
// the rendered image (width x height x 4 bytes) while rendering and using the view, and while
// saving. Needs an X server (run under xvfb-run).
//   ortho_dialog_bench [--points N] [sizes ...]   (default 2000 10000 20000)
// Each size runs in a process of its own, so that its peak memory is its own.
#include "bench/ChildPass.h"
#include "ortho/ImageCtrl.h"
#include "ortho/SaveOrthoTiff.h"
#include "platform/Services.h"
#include "project/ProjectData.h"
#include "view/LineSets.h"
#include "view/cloudio/CloudTypes.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QWheelEvent>

#include <algorithm>
#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }


const double kMiB = 1024.0 * 1024.0;

// Messages answered as the user would (Yes to saving without a zone), the save dialog
// answered with one path.
class Answers : public platform::IMessages, public platform::IFileDialogs {
public:
    std::string savePath;
    std::vector<std::string> shown;

    platform::Answer Show(const std::string& text, platform::MsgButtons buttons, platform::MsgIcon) override
    {
        shown.push_back(text);
        return buttons == platform::MsgButtons::YesNo ? platform::Answer::Yes : platform::Answer::Ok;
    }
    bool OpenFile(const std::string&, const std::string&, std::string&) override { return false; }
    bool OpenFiles(const std::string&, const std::string&, std::vector<std::string>&) override { return false; }
    bool SaveFile(const std::string&, const std::string&, const std::string&, std::string& path) override
    {
        path = savePath;
        return true;
    }
    bool ChooseFolder(const std::string&, std::string&) override { return false; }
    bool ChooseColor(std::uint32_t&) override { return false; }
};

// A terrain of count points, 200 m square, coloured by height.
cloudio::CloudPtr Terrain(std::size_t count)
{
    auto cloud = std::make_shared<cloudio::Cloud>();
    cloud->resize(count);
    std::uint32_t seed = 12345;
    auto random = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return float(seed >> 8) / float(1u << 24);
    };
    for (std::size_t i = 0; i < count; ++i) {
        cloudio::Point& p = (*cloud)[i];
        p.x = random() * 200.0f - 100.0f;
        p.y = random() * 200.0f - 100.0f;
        p.z = 3.0f * std::sin(p.x * 0.05f) + 2.0f * std::cos(p.y * 0.07f);
        p.r = 90;
        p.g = static_cast<std::uint8_t>(120 + 40 * std::sin(p.z));
        p.b = static_cast<std::uint8_t>(60 + 20 * std::cos(p.x));
    }
    return cloud;
}

// Counts the image control's paints and notes whether each showed an image of the wanted width.
class PaintWatch : public QObject {
public:
    explicit PaintWatch(CImageCtrl& ctrl) : ctrl_(ctrl) { ctrl.installEventFilter(this); }
    int paints = 0;
    int wantedWidth = 0;
    bool showedWanted = false;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (watched == &ctrl_ && event->type() == QEvent::Paint) {
            ++paints;
            showedWanted = ctrl_.sourceImage && ctrl_.sourceImage->width() == wantedWidth;
        }
        return false;
    }

private:
    CImageCtrl& ctrl_;
};

// Handles events until the control has painted once more (and that paint has ended); seconds
// since `posted`.
double UntilPainted(PaintWatch& watch, Clock::time_point posted)
{
    const int before = watch.paints;
    while (watch.paints == before && Seconds(posted) < 120)
        QApplication::processEvents(QEventLoop::AllEvents);
    return Seconds(posted);
}

double Median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double Max(const std::vector<double>& v) { return v.empty() ? 0.0 : *std::max_element(v.begin(), v.end()); }

void Post(QWidget* to, QEvent* event) { QCoreApplication::postEvent(to, event); }

QMouseEvent* Mouse(QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held)
{
    return new QMouseEvent(type, QPointF(at), button, held, Qt::NoModifier);
}

int RunOne(int argc, char** argv, int size, std::size_t points)
{
    QApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    Answers answers;
    const std::filesystem::path folder =
        std::filesystem::temp_directory_path() / ("ortho_dialog_bench_" + std::to_string(::getpid()));
    std::filesystem::create_directories(folder);
    answers.savePath = (folder / "ortho.tif").string();
    platform::Services services;
    services.messages = &answers;
    services.dialogs = &answers;
    platform::Install(services);

    // The plane rectangular coordinates of a site near Tokyo, in zone 9.
    const Eigen::Vector3d offset(-6900.0, -35000.0, 40.0);
    CProjectData project;
    project.paths.mvsDir = (folder / "mvs").string();  // no mosaic: the point plot
    LineSetMap lineSets;
    C3DLines sec;
    Feature2D dimension;
    dimension.vertex = {CPoint2D(offset.x() - 60, offset.y() - 40, 0), CPoint2D(offset.x() + 50, offset.y() + 30, 0),
                        CPoint2D(offset.x() - 70, offset.y() - 20, 0)};
    dimension.text = "130.38m";
    Feature2D area;
    area.vertex = {CPoint2D(offset.x() - 80, offset.y() - 80, 0), CPoint2D(offset.x() + 70, offset.y() - 60, 0),
                   CPoint2D(offset.x() + 60, offset.y() + 70, 0), CPoint2D(offset.x() - 50, offset.y() + 80, 0),
                   CPoint2D(offset.x() - 90, offset.y(), 0)};
    area.text = "2.20 ha";
    std::vector<Feature2D> dimensions{dimension}, areas{area};
    OrthoDocument document;
    document.project = &project;
    document.dimensions = &dimensions;
    document.areas = &areas;
    document.lineSet = [&lineSets](const std::string& name) -> C3DLines& {
        auto it = lineSets.find(name);
        if (it == lineSets.end()) {
            it = lineSets.emplace(name, C3DLines()).first;
            it->second.AddLine();
        }
        return it->second;
    };

    RememberedOrthoValues().renderMode = 1;
    CSaveOrthoTiff dialog;
    {
        const cloudio::CloudPtr cloud = Terrain(points);
        dialog.SetSectionLines(&sec, 0);
        dialog.SetSource(cloud, offset, document);
    }
    dialog.OnInitDialog();
    dialog.resize(1200, 900);
    dialog.show();
    CImageCtrl& ctrl = dialog.ImageCtrl();
    PaintWatch watch(ctrl);
    watch.wantedWidth = size;
    for (const auto start = Clock::now(); watch.paints == 0 && Seconds(start) < 10;)
        app.processEvents(QEventLoop::AllEvents, 50);

    auto* width = dialog.findChild<QLineEdit*>("widthEdit");
    auto* update = dialog.findChild<QPushButton*>("updateButton");
    auto* save = dialog.findChild<QPushButton*>("saveButton");
    width->setText(QString::number(size));
    emit width->editingFinished();

    const double baseline = bench::StatusBytes("VmRSS");
    bench::ResetPeak();
    // "ビューを更新", clicked: until the control has painted the new image.
    const QPoint button = update->rect().center();
    const Clock::time_point clicked = Clock::now();
    Post(update, Mouse(QEvent::MouseButtonPress, button, Qt::LeftButton, Qt::LeftButton));
    Post(update, Mouse(QEvent::MouseButtonRelease, button, Qt::LeftButton, Qt::NoButton));
    while (!(watch.showedWanted) && Seconds(clicked) < 600)
        app.processEvents(QEventLoop::AllEvents);
    const double render = Seconds(clicked);
    if (!ctrl.sourceImage)
        return 1;
    const double imageBytes = double(ctrl.sourceImage->sizeInBytes());
    const int rows = ctrl.sourceImage->height();

    const QPoint centre = ctrl.rect().center();
    std::vector<double> wheel, drag, click;
    // Wheel steps in from the whole image, then out again.
    for (int step = 0; step < 12; ++step) {
        const int delta = step < 6 ? 240 : -240;
        const Clock::time_point t = Clock::now();
        Post(&ctrl, new QWheelEvent(QPointF(centre), QPointF(ctrl.mapToGlobal(centre)), QPoint(), QPoint(0, delta),
                                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
        wheel.push_back(UntilPainted(watch, t));
    }
    // Zoomed in twice over: a drag across, then back.
    for (int step = 0; step < 3; ++step) {
        const Clock::time_point t = Clock::now();
        Post(&ctrl, new QWheelEvent(QPointF(centre), QPointF(ctrl.mapToGlobal(centre)), QPoint(), QPoint(0, 240),
                                    Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false));
        UntilPainted(watch, t);
    }
    Post(&ctrl, Mouse(QEvent::MouseButtonPress, centre, Qt::MiddleButton, Qt::MiddleButton));
    for (int step = 1; step <= 12; ++step) {
        const QPoint at = centre + QPoint(step <= 6 ? 30 * step : 30 * (12 - step), 10 * step);
        const Clock::time_point t = Clock::now();
        Post(&ctrl, Mouse(QEvent::MouseMove, at, Qt::NoButton, Qt::MiddleButton));
        drag.push_back(UntilPainted(watch, t));
    }
    {
        const Clock::time_point t = Clock::now();
        Post(&ctrl, Mouse(QEvent::MouseButtonRelease, centre, Qt::MiddleButton, Qt::NoButton));
        drag.push_back(UntilPainted(watch, t));
    }
    // An area's first vertices, clicked.
    ctrl.OnAddArea();
    app.processEvents();
    for (int step = 0; step < 4; ++step) {
        const QPoint at = centre + QPoint(40 * step, 60 * (step % 2));
        const Clock::time_point t = Clock::now();
        Post(&ctrl, Mouse(QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton));
        Post(&ctrl, Mouse(QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton));
        click.push_back(UntilPainted(watch, t));
    }
    ctrl.OnAddArea();  // off again, the vertices dropped
    app.processEvents();
    const double viewPeak = bench::StatusBytes("VmHWM") - baseline - imageBytes;

    // "画像を保存": renders again, then writes the file with the annotations drawn in.
    const double beforeSave = bench::StatusBytes("VmRSS");
    bench::ResetPeak();
    const Clock::time_point saving = Clock::now();
    save->click();
    const double saved = Seconds(saving);
    const double savePeak = bench::StatusBytes("VmHWM") - beforeSave;
    std::error_code ec;
    const double fileBytes = double(std::filesystem::file_size(answers.savePath, ec));
    const bool savedOk = !answers.shown.empty() && answers.shown.back().rfind("保存しました。", 0) == 0;
    std::filesystem::remove_all(folder, ec);

    std::printf("RESULT %d %d %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.1f %.4f %.1f %.1f %d\n", size, rows, render,
                Median(wheel), Max(wheel), Median(drag), Max(drag), Median(click), Max(click), viewPeak / kMiB, saved,
                savePeak / kMiB, fileBytes / kMiB, savedOk ? 1 : 0);
    std::fflush(stdout);
    return 0;
}


}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--one") == 0)
        return RunOne(1, argv, std::atoi(argv[2]), std::strtoull(argv[3], nullptr, 10));

    std::size_t points = 2000000;
    std::vector<int> sizes;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--points") == 0 && i + 1 < argc)
            points = std::strtoull(argv[++i], nullptr, 10);
        else
            sizes.push_back(std::atoi(argv[i]));
    }
    if (sizes.empty())
        sizes = {2000, 10000, 20000};

    std::printf("%zu points; times in seconds from the input posted to the repaint ended (median / slowest); memory: "
                "peak resident MiB beyond the rendered image\n",
                points);
    std::printf("%13s %9s %15s %15s %15s %9s %9s %9s %9s %8s\n", "image", "update", "wheel", "drag", "click",
                "view MiB", "save s", "save MiB", "file MiB", "saved");
    for (int size : sizes) {
        bool got = false;
        const bool ok = bench::RunSelf(argv[0], "--one " + std::to_string(size) + " " + std::to_string(points),
                                 [&](const char* text) {
                                     int w = 0, h = 0, savedOk = 0;
                                     double r, wm, wx, dm, dx, cm, cx, vp, s, sp, fb;
                                     if (std::sscanf(text, "RESULT %d %d %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %lf %d",
                                                     &w, &h, &r, &wm, &wx, &dm, &dx, &cm, &cx, &vp, &s, &sp, &fb,
                                                     &savedOk) == 14) {
                                         got = true;
                                         const std::string image = std::to_string(w) + " x " + std::to_string(h);
                                         std::printf("%13s %9.3f %7.3f/%7.3f %7.3f/%7.3f %7.3f/%7.3f %9.1f %9.2f "
                                                     "%9.1f %9.1f %8s\n",
                                                     image.c_str(), r, wm, wx, dm, dx, cm, cx, vp, s, sp, fb,
                                                     savedOk ? "yes" : "no");
                                     }
                                 });
        if (!ok || !got)
            std::printf("%13d failed\n", size);
        std::fflush(stdout);
    }
    return 0;
}
