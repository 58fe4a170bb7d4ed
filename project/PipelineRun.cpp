// The calculation: the expanded command lines of the pipeline command file run one after
// another as child processes, on the UI thread, with the progress dialog and the run log.
#include "project/PipelineRun.h"

#include "frame/OutputWnd.h"
#include "platform/ChildProcess.h"
#include "platform/Services.h"
#include "project/ProgressDialog.h"
#include "project/ProjectData.h"
#include "project/TextHelpers.h"

#include <QApplication>
#include <QMainWindow>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <memory>
#include <thread>

namespace {

constexpr int kWaitSliceMs = 500;
// How long a cancelled step's processes get to end on SIGTERM before they are killed.
constexpr int kCancelGraceMs = 400;

CProjectData* g_running = nullptr;
int g_stepPauseMs = 2000;
// Where the calculation's progress dialog was last closed; x = -1 until it was placed.
int g_dialogX = -1;
int g_dialogY = -1;

// Marks the run for IsCalculationRunning and drops the dialog pointer however the run ends.
class RunScope {
public:
    explicit RunScope(CProjectData* project) : project_(project) { g_running = project; }
    ~RunScope()
    {
        project_->progress = nullptr;
        g_running = nullptr;
    }
    RunScope(const RunScope&) = delete;
    RunScope& operator=(const RunScope&) = delete;

private:
    CProjectData* project_;
};

QWidget* FindMainWindow()
{
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<QMainWindow*>(w) && w->isVisible())
            return w;
    return nullptr;
}

// The first run puts the dialog at the top right corner of the main window; later runs
// where the previous one was closed.
void PlaceProgressDialog(CProgressDialog& dialog, const QWidget* mainWindow)
{
    if (g_dialogX == -1 && mainWindow) {
        const QRect frame = mainWindow->frameGeometry();
        g_dialogX = frame.x() + frame.width() - dialog.frameGeometry().width();
        g_dialogY = frame.y();
    }
    if (g_dialogX != -1)
        dialog.move(g_dialogX, g_dialogY);
}

std::string ElapsedText(std::time_t start)
{
    long long s = static_cast<long long>(std::difftime(std::time(nullptr), start));
    if (s < 0)
        s = 0;
    char text[80];
    std::snprintf(text, sizeof text, "Total days:%lld, %02lld:%02lld'%02lld\"", s / 86400, s / 3600 % 24,
                  s / 60 % 60, s % 60);
    return text;
}

// Trace lines for whoever watches the program's standard output.
void Trace(const std::string& line)
{
    std::fputs(line.c_str(), stdout);
    std::fflush(stdout);
}

bool FileExists(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && std::filesystem::exists(path, ec);
}

}  // namespace

bool IsCalculationRunning()
{
    return g_running != nullptr;
}

void RequestCalculationCancel()
{
    if (g_running && g_running->progress)
        g_running->progress->OnBnClickedCancel();
}

bool AskToCancelCalculation()
{
    if (!g_running)
        return true;
    if (platform::Message("計算中です。\n計算を中断しますか?", platform::MsgButtons::YesNo,
                          platform::MsgIcon::None) == platform::Answer::Yes)
        RequestCalculationCancel();
    return false;
}

namespace pipeline_testing {
void SetStepPause(int ms) { g_stepPauseMs = ms; }
void ForgetProgressPlacement() { g_dialogX = g_dialogY = -1; }
}  // namespace pipeline_testing

int CProjectData::RunCalculation(COutputList* logList)
{
    // Queued commands may reach here from inside a run's event pumps: one run at a time.
    if (g_running)
        return 0;
    RunScope scope(this);
    const std::time_t start = std::time(nullptr);

    const int n = ReadPipelineFile();
    if (n < 1)
        return 0;
    ReadToolConfig();
    PrepareDirectories();

    bool resuming = makeSurface == 1 && resume == 1 && HasSceneMvs();
    if (!resuming) {
        CleanPreviousResults();
        WriteGcpJson(1);
    }

    log = logList;
    if (log)
        log->clear();
    AppendLog("計算を開始します...");

    QWidget* mainWindow = FindMainWindow();
    auto dialog = std::make_unique<CProgressDialog>(mainWindow);
    dialog->show();  // first, so that its frame counts in the placement
    PlaceProgressDialog(*dialog, mainWindow);
    progress = dialog.get();
    progress->SetRange(n - 1);

    // The merge step fits the result to the GCPs only in a full run; when it does not succeed
    // there, the closing message says so.
    const bool gcpsToApply = !resuming && FitsToGcps();
    bool gcpsApplied = false;

    int last = 0;
    for (int i = 0; i < n; ++i) {
        progress->SetPos(i);
        // Steps are told by the command file's text; the folders go only into arguments.
        const std::string& line = pipelineCommands[static_cast<std::size_t>(i)];
        if (resuming) {
            if (line.find("ReconstructMesh") == std::string::npos)
                continue;
            resuming = false;
        }
        const StepRule rule = ClassifyStep(line);
        if (rule == StepRule::StopHere)
            break;
        if (rule == StepRule::Skip)
            continue;
        AppendLog("STEP #" + std::to_string(i) + ".");
        AppendLog(ExpandCommand(i));
        last = RunCommandWait(ExpandCommandArgs(i), showConsole != 0);
        if (line.find("GcpMarge") != std::string::npos) {
            gcpsApplied = gcpsApplied || last == 0;
            if (last != 0 && last != -1)
                AppendLog("GCP 座標への座標合わせができませんでした。");
        }
        if (last == -1)
            break;
    }

    g_dialogX = dialog->x();
    g_dialogY = dialog->y();
    progress = nullptr;
    dialog.reset();

    AppendLog(ElapsedText(start));
    // Only the last step that ran and the dense cloud decide the outcome.
    if (last == 0 && !FileExists(GetDenseCloudPath()))
        last = 1;
    const std::string notFitted =
        gcpsToApply && !gcpsApplied ? "\n\nGCP 座標への座標合わせができなかったため、計算結果は GCP 座標に合わせられていません。"
                                    : "";
    if (last == 0)
        platform::Message("計算が終了しました" + notFitted, platform::MsgButtons::Ok, platform::MsgIcon::Information);
    else if (last == -1)
        platform::Message("計算が中断されました" + notFitted, platform::MsgButtons::Ok, platform::MsgIcon::Error);
    else
        platform::Message("何らかの原因により、計算が完了できませんでした" + notFitted, platform::MsgButtons::Ok,
                          platform::MsgIcon::Error);
    return 1;
}

int CProjectData::RunCommandWait(const std::string& commandLine, bool showWindow)
{
    return RunCommandWait(platform::SplitCommandLine(commandLine), showWindow);
}

int CProjectData::RunCommandWait(std::vector<std::string> args, bool showWindow)
{
    // What the main window has queued runs now, between steps (it checks IsCalculationRunning).
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);

    // Started directly, never through a shell: a folder name cannot change what runs.
    if (args.empty())
        return 1;
    const std::string program = args.front();
    args.erase(args.begin());
    platform::ChildProcess child;
    if (!child.Start(program, args, std::string(),
                     showWindow ? platform::ChildProcess::Output::Inherit : platform::ChildProcess::Output::Discard)) {
        AppendLog("プログラムを起動できませんでした: " + program);
        return 1;
    }
    Trace("child processId=" + std::to_string(child.Pid()) + "\n");

    int code = 1;
    for (;;) {
        const bool ended = child.WaitFor(kWaitSliceMs);
        Trace(ended ? "wait result=WAIT_OBJECT_0\n" : "wait result=WAIT_TIMEOUT\n");
        if (progress && progress->PumpAndCheckCancel()) {
            child.Terminate(kCancelGraceMs);
            return -1;
        }
        if (ended) {
            // exit(-1) arrives as 255 and means cancelled; a death by a signal is a failure.
            if (!child.Exited()) {
                code = 1;
                AppendLog("異常終了しました (シグナル " + std::to_string(child.TermSignal()) + ")");
            } else {
                code = child.ExitCode() == 255 ? -1 : child.ExitCode();
                if (code > 0)
                    AppendLog("終了コード " + std::to_string(code) + " で終了しました");
            }
            char hex[16];
            std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(code));
            Trace("exitCode=" + std::to_string(code) + "/" + hex + "\n");
            break;
        }
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(g_stepPauseMs));
    return code;
}

void CProjectData::AppendLog(const std::string& text)
{
    if (!log)
        return;
    for (const std::string& line : SplitToVector(text, std::string("\n")))
        log->addItem(QString::fromStdString(line));
    log->setUpdatesEnabled(false);
    if (log->count() > 0)
        log->scrollToItem(log->item(log->count() - 1), QAbstractItemView::PositionAtTop);
    log->setUpdatesEnabled(true);
}
