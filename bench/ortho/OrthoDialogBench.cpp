// The orthophoto dialog at survey sizes: a point plot of a terrain cloud (2 million points by
// default) rendered by "ビューを更新" and shown with a distance dimension and an area, then the
// time from an input to the end of the image control's repaint: wheel steps, the steps of a
// middle-button drag and clicks of an area being drawn, all posted to the event queue as a
// user's input is. Then "画像を保存" as a plain TIFF. Memory: the peak resident memory beyond
// the rendered image (width x height x 4 bytes) while rendering and using the view, and while
// saving. Then gdal_translate on the saved TIFF with the GeoTIFF save's arguments, left to its own
// block cache and with the cache the save gives it (GDAL_CACHEMAX): its peak resident memory and
// its time; and GeoTIFF saves cancelled in each of their steps (the render's plot and levels, the
// TIFF, the conversion): the time from the click on Cancel to the dialog's return, with nothing
// left running, written or said. Needs an X server (run under xvfb-run).
//   ortho_dialog_bench [--points N] [sizes ...]   (default 2000 10000 20000)
// Each size runs in a process of its own, so that its peak memory is its own.
#include "bench/ChildPass.h"
#include "ortho/ImageCtrl.h"
#include "ortho/OrthoImageIO.h"
#include "ortho/SaveOrthoTiff.h"
#include "platform/ProcessTree.h"
#include "platform/Progress.h"
#include "platform/Services.h"
#include "project/ProgressDialog.h"
#include "project/ProjectData.h"
#include "view/LineSets.h"
#include "view/cloudio/CloudTypes.h"

#include <QApplication>
#include <QComboBox>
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

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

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

// gdal_translate run to its end with extra environment entries, its output dropped: its peak
// resident memory in bytes and its seconds; a negative peak when it failed.
std::pair<double, double> RunGdalTranslate(const std::vector<std::string>& args, const std::vector<std::string>& extra)
{
    std::vector<std::string> env(extra);
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "GDAL_CACHEMAX=", 14) != 0)
            env.push_back(*e);
    std::vector<char*> argv{const_cast<char*>("gdal_translate")}, envp;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    for (std::string& e : env)
        envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const Clock::time_point start = Clock::now();
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, "gdal_translate", &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        return {-1.0, 0.0};
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    const double seconds = Seconds(start);
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return {ok ? double(usage.ru_maxrss) * 1024.0 : -1.0, seconds};
}

// A pass's GeoTIFF figures: gdal_translate's arguments for the TIFF it saved in folder, and its
// cancelled save.
struct Conversion {
    int width = 0;
    double cancelSeconds[4] = {};  // plot, levels, TIFF, conversion
    bool clean = false;
    std::string folder;
    std::vector<std::string> args;
};

// The tab-separated fields of a line, without its newline.
std::vector<std::string> Split(const char* text)
{
    std::vector<std::string> fields(1);
    for (const char* c = text; *c && *c != '\n'; ++c) {
        if (*c == '\t')
            fields.emplace_back();
        else
            fields.back() += *c;
    }
    return fields;
}

// Whether a process named gdal_translate runs below this one.
bool ConverterRuns()
{
    for (pid_t pid : platform::ProcessTree(::getpid())) {
        std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
        std::string name;
        if (std::getline(comm, name) && name == "gdal_translate")
            return true;
    }
    return false;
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

    // gdal_translate's arguments for the TIFF just saved, which is what the GeoTIFF save gives it.
    const std::vector<std::string> args =
        GdalTranslateArgs(8, dialog.Model().extent, answers.savePath, (folder / "geo.tif").string());

    // GeoTIFF saves in zone 9, their progress cancelled in each step: the render's plot and
    // its levels (the progress's first and second ranges), the TIFF (its third) and the
    // conversion (once gdal_translate runs). Seconds from the click to the dialog's return.
    int phase = 0, ranges = 0;
    Clock::time_point cancelled{};
    dialog.progressDelayMs = 0;
    dialog.makeProgress = [&](const std::string&) -> std::unique_ptr<platform::IProgress> {
        struct Cancelling : CProgressDialog {
            std::function<bool()> due;
            Clock::time_point& at;
            int& ranges;
            Cancelling(QWidget* parent, std::function<bool()> d, Clock::time_point& t, int& r)
                : CProgressDialog(parent), due(std::move(d)), at(t), ranges(r)
            {
            }
            void SetRange(int lower, int upper) override
            {
                ++ranges;
                CProgressDialog::SetRange(lower, upper);
            }
            bool PumpAndCheckCancel() override
            {
                if (!Cancelled() && due()) {
                    at = Clock::now();
                    CancelButton()->click();
                }
                return CProgressDialog::PumpAndCheckCancel();
            }
        };
        auto due = [&phase, &ranges] { return phase < 4 ? ranges >= phase : ConverterRuns(); };
        auto progress = std::make_unique<Cancelling>(&dialog, due, cancelled, ranges);
        progress->show();
        return progress;
    };
    dialog.findChild<QComboBox*>("zoneCombo")->setCurrentIndex(8);
    answers.savePath = (folder / "cancelled.tif").string();
    const std::size_t messages = answers.shown.size();
    double cancelSeconds[4] = {-1, -1, -1, -1};
    bool cancelClean = true;
    for (phase = 1; phase <= 4; ++phase) {
        ranges = 0;
        cancelled = Clock::time_point{};
        save->click();
        if (cancelled != Clock::time_point{})
            cancelSeconds[phase - 1] = Seconds(cancelled);
        cancelClean = cancelClean && answers.shown.size() == messages && !ConverterRuns() &&
                      !std::filesystem::exists(answers.savePath);
    }

    // On a line of its own: a cancelled gdal_translate leaves its progress unended.
    std::printf("\nRESULT %d %d %.4f %.4f %.4f %.4f %.4f %.4f %.4f %.1f %.4f %.1f %.1f %d\n", size, rows, render,
                Median(wheel), Max(wheel), Median(drag), Max(drag), Median(click), Max(click), viewPeak / kMiB, saved,
                savePeak / kMiB, fileBytes / kMiB, savedOk ? 1 : 0);
    // The parent runs gdal_translate: a child of this large process would count its pages in
    // the child's peak. The parent removes the folder.
    std::printf("CONVERT %d %.3f %.3f %.3f %.3f %d %s", size, cancelSeconds[0], cancelSeconds[1], cancelSeconds[2],
                cancelSeconds[3], cancelClean ? 1 : 0, folder.string().c_str());
    for (const std::string& a : args)
        std::printf("\t%s", a.c_str());
    std::printf("\n");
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
    std::vector<Conversion> conversions;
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
                                     int clean = 0;
                                     double cancel[4] = {};
                                     char folder[4096] = "";
                                     if (std::sscanf(text, "CONVERT %d %lf %lf %lf %lf %d %4095[^\t]", &w, &cancel[0],
                                                     &cancel[1], &cancel[2], &cancel[3], &clean, folder) == 7) {
                                         conversions.push_back({w, {cancel[0], cancel[1], cancel[2], cancel[3]},
                                                                clean != 0, folder, Split(std::strchr(text, '\t') + 1)});
                                     }
                                 });
        if (!ok || !got)
            std::printf("%13d failed\n", size);
        std::fflush(stdout);
    }
    std::printf("\ngdal_translate on the saved TIFF (peak resident MiB, seconds): left to itself and with "
                "GDAL_CACHEMAX=%d; GeoTIFF saves cancelled in the render's plot, its levels, the TIFF and the "
                "conversion: seconds from Cancel to the dialog's return, with nothing left running, written or said\n",
                kGdalCacheMb);
    std::printf("%13s %9s %9s %9s %9s %31s %6s\n", "image width", "free MiB", "free s", "bound MiB", "bound s",
                "cancel s: plot levels tiff conv", "clean");
    for (const Conversion& c : conversions) {
        const std::pair<double, double> unbounded = RunGdalTranslate(c.args, {});
        const std::pair<double, double> bounded =
            RunGdalTranslate(c.args, {"GDAL_CACHEMAX=" + std::to_string(kGdalCacheMb)});
        std::printf("%13d %9.1f %9.2f %9.1f %9.2f %13.3f %5.3f %5.3f %5.3f %6s\n", c.width, unbounded.first / kMiB,
                    unbounded.second, bounded.first / kMiB, bounded.second, c.cancelSeconds[0], c.cancelSeconds[1],
                    c.cancelSeconds[2], c.cancelSeconds[3], c.clean ? "yes" : "no");
        std::fflush(stdout);
        std::error_code ec;
        std::filesystem::remove_all(c.folder, ec);
    }
    return 0;
}
