// The calculation: the expanded command lines of the pipeline command file run one after
// another as child processes, on the UI thread, with the progress dialog, the run log shown
// to the user and the run log file in the output folder.
#include "project/PipelineRun.h"

#include "platform/ChildProcess.h"
#include "platform/LogFile.h"
#include "platform/Services.h"
#include "project/PathHelpers.h"
#include "project/ProgressDialog.h"
#include "project/ProjectData.h"
#include "project/RunLog.h"
#include "project/TextHelpers.h"

#include <QApplication>
#include <QMainWindow>
#include <QScreen>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <deque>
#include <filesystem>
#include <memory>
#include <thread>

const char* const kRunLogFileName = "run_log.txt";

namespace {

constexpr int kWaitSliceMs = 500;
// How long a cancelled step's processes get to end on SIGTERM before they are killed.
constexpr int kCancelGraceMs = 400;
// How many of its last lines a failed step shows when its output was not shown as it came.
constexpr std::size_t kFailureLines = 8;
// A line of our own steps that the closing message repeats.
const char* const kWarningPrefix = "警告: ";

CProjectData* g_running = nullptr;
int g_stepPauseMs = 2000;
// Where the calculation's progress dialog was last closed (its frame); x = -1 until placed.
int g_dialogX = -1;
int g_dialogY = -1;
// The run's log file; open only during a run.
platform::LogFile* g_logFile = nullptr;

// Marks the run for IsCalculationRunning and drops the dialog pointer however the run ends.
class RunScope {
public:
    explicit RunScope(CProjectData* project) : project_(project) { g_running = project; }
    ~RunScope()
    {
        project_->progress = nullptr;
        g_running = nullptr;
        g_logFile = nullptr;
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
// where the previous one was closed; either way wholly on the screen. Placed before it is
// shown, when a position is that of the frame the window manager will put around it:
// after, it would be taken for the inside and the dialog would creep by its title bar with
// every run.
void PlaceProgressDialog(CProgressDialog& dialog, const QWidget* mainWindow)
{
    // The dialog's frame is not known before it is shown: the main window's is the same kind.
    const QMargins margins = mainWindow ? QMargins(mainWindow->geometry().left() - mainWindow->frameGeometry().left(),
                                                   mainWindow->geometry().top() - mainWindow->frameGeometry().top(),
                                                   mainWindow->frameGeometry().right() - mainWindow->geometry().right(),
                                                   mainWindow->frameGeometry().bottom() - mainWindow->geometry().bottom())
                                        : QMargins();
    const QSize frameSize = dialog.size().grownBy(margins);
    if (g_dialogX == -1 && mainWindow) {
        const QRect frame = mainWindow->frameGeometry();
        g_dialogX = frame.x() + frame.width() - frameSize.width();
        g_dialogY = frame.y();
    }
    if (g_dialogX == -1)
        return;
    QPoint at(g_dialogX, g_dialogY);
    const QScreen* screen = QGuiApplication::screenAt(at + QPoint(frameSize.width() / 2, 0));
    if (!screen && mainWindow)
        screen = mainWindow->screen();
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    if (screen) {
        const QRect room = screen->availableGeometry();
        at.setX(std::max(room.left(), std::min(at.x(), room.right() + 1 - frameSize.width())));
        at.setY(std::max(room.top(), std::min(at.y(), room.bottom() + 1 - frameSize.height())));
    }
    dialog.move(at);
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

void WriteLogFile(const std::vector<std::string>& lines)
{
    if (!g_logFile)
        return;
    std::string text;
    for (const std::string& line : lines)
        text += line + '\n';
    g_logFile->Write(text);
}

bool StartsWith(const std::string& text, const char* prefix) { return text.compare(0, std::strlen(prefix), prefix) == 0; }

// Our own fit steps, every line of whose output is a summary the user is to see.
bool IsSummaryStep(const std::vector<std::string>& args)
{
    const std::string name = args.empty() ? std::string() : FileNameFromPath(args.front());
    return name == "GcpMarge" || name == "GpsRegistration";
}

// The keys of sys/config.txt by the placeholder a step's program starts with.
std::string ConfigKeyOf(const std::string& commandLine)
{
    const std::vector<std::string> raw = platform::SplitCommandLine(commandLine);
    const std::string first = raw.empty() ? std::string() : raw.front();
    if (StartsWith(first, "%mvg_bin_dir%"))
        return "OPENMVG_BIN";
    if (StartsWith(first, "%mvs_bin_dir%"))
        return "OPENMVS_BIN";
    return std::string();
}

// What one step printed, line by line: a progress display's carriage returns keep only what
// a terminal would leave standing. Every line goes to the log file; to the screen as it
// comes when `live`; to the program's own output too with `echo` (the console switch), as a
// step that wrote there itself did.
class StepOutput {
public:
    StepOutput(CProjectData& project, bool live, bool echo) : project_(project), live_(live), echo_(echo) {}

    void Add(const std::string& bytes)
    {
        // Only the new bytes are searched, and the lines taken go in one erase: a step may
        // print megabytes between two looks, or a progress display without a line end.
        std::size_t end = pending_.size();
        pending_ += bytes;
        std::vector<std::string> lines;
        std::size_t from = 0;
        for (; (end = pending_.find('\n', end)) != std::string::npos; from = ++end)
            lines.push_back(Clean(pending_.substr(from, end - from)));
        pending_.erase(0, from);
        Emit(lines);
    }
    void Finish()
    {
        if (!pending_.empty())
            Emit({Clean(pending_)});
        pending_.clear();
    }
    // Its last lines, blank ones left out.
    const std::deque<std::string>& Tail() const { return tail_; }
    const std::vector<std::string>& Warnings() const { return warnings_; }
    bool ShownLive() const { return live_; }

private:
    static std::string Clean(std::string line)
    {
        while (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::size_t cr = line.rfind('\r');
        return cr == std::string::npos ? line : line.substr(cr + 1);
    }
    void Emit(const std::vector<std::string>& lines)
    {
        if (lines.empty())
            return;
        WriteLogFile(lines);
        if (live_ && project_.log)
            project_.log->AppendLines(lines);
        if (echo_) {
            for (const std::string& line : lines)
                Trace(line + "\n");
        }
        for (const std::string& line : lines) {
            if (line.find_first_not_of(" \t") == std::string::npos)
                continue;
            if (StartsWith(line, kWarningPrefix))
                warnings_.push_back(line);
            tail_.push_back(line);
            if (tail_.size() > kFailureLines)
                tail_.pop_front();
        }
    }

    CProjectData& project_;
    bool live_;
    bool echo_;
    std::string pending_;
    std::deque<std::string> tail_;
    std::vector<std::string> warnings_;
};

// Its exit code as RunCommandWait gives it (1 when it did not start), and how it ended when
// that was a failure ("終了コード 3 で終了しました").
struct StepResult {
    int code = 1;
    bool started = false;
    std::string report;
};

std::string CannotStartText(const std::string& program) { return "プログラムを起動できませんでした: " + program; }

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

namespace {

// One step to its end, its output captured: to the log file always, to the screen as it
// comes for our own fit steps and when the user asked for the steps' messages, and its last
// lines after it when it failed or could not start.
StepResult RunStep(CProjectData& project, std::vector<std::string> args, StepOutput& output)
{
    // What the main window has queued runs now, between steps (it checks IsCalculationRunning).
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);

    StepResult result;
    // Started directly, never through a shell: a folder name cannot change what runs.
    if (args.empty())
        return result;
    const std::string program = args.front();
    args.erase(args.begin());
    platform::ChildProcess child;
    if (!child.Start(program, args, std::string(), platform::ChildProcess::Output::Capture)) {
        project.AppendLog(CannotStartText(program));
        return result;
    }
    result.started = true;
    Trace("child processId=" + std::to_string(child.Pid()) + "\n");

    for (;;) {
        std::string said;
        const bool ended = child.WaitFor(kWaitSliceMs, &said);
        output.Add(said);
        Trace(ended ? "wait result=WAIT_OBJECT_0\n" : "wait result=WAIT_TIMEOUT\n");
        if (project.progress && project.progress->PumpAndCheckCancel()) {
            child.Terminate(kCancelGraceMs);
            output.Finish();
            result.code = -1;
            return result;
        }
        if (ended)
            break;
    }
    output.Finish();
    // exit(-1) arrives as 255 and means cancelled; a death by a signal is a failure.
    std::string& report = result.report;
    if (!child.Exited()) {
        result.code = 1;
        report = "異常終了しました (シグナル " + std::to_string(child.TermSignal()) + ")";
    } else {
        result.code = child.ExitCode() == 255 ? -1 : child.ExitCode();
        if (result.code > 0)
            report = "終了コード " + std::to_string(result.code) + " で終了しました";
    }
    if (!report.empty()) {
        if (!output.ShownLive() && project.log)
            project.log->AppendLines(std::vector<std::string>(output.Tail().begin(), output.Tail().end()));
        project.AppendLog(report);
    }
    char hex[16];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(result.code));
    Trace("exitCode=" + std::to_string(result.code) + "/" + hex + "\n");
    std::this_thread::sleep_for(std::chrono::milliseconds(g_stepPauseMs));
    return result;
}

// Why a fit step failed, for the closing message: its last line (our fit steps end a refusal
// with one line that gives the reason), else the fallback.
std::string Reason(const StepOutput& output, const std::string& fallback)
{
    const std::string& why = output.Tail().empty() ? fallback : output.Tail().back();
    return why.empty() ? std::string() : "\n" + why;
}

}  // namespace

std::vector<int> CProjectData::StepsToRun(bool resuming) const
{
    std::vector<int> steps;
    for (int i = 0; i < static_cast<int>(pipelineCommands.size()); ++i) {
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
        if (rule == StepRule::Run)
            steps.push_back(i);
    }
    return steps;
}

bool CProjectData::CheckStepPrograms(const std::vector<int>& steps) const
{
    // Per key of the tool configuration, the first program that cannot be started.
    std::vector<std::pair<std::string, std::string>> missing;
    for (int i : steps) {
        const std::vector<std::string> args = ExpandCommandArgs(i);
        const std::string program = args.empty() ? std::string() : args.front();
        if (platform::CanStart(program))
            continue;
        const std::string key = ConfigKeyOf(pipelineCommands[static_cast<std::size_t>(i)]);
        bool known = false;
        for (const auto& m : missing)
            known = known || m.first == key;
        if (!known)
            missing.emplace_back(key, program.empty() ? "(空のコマンド行)" : program);
    }
    if (missing.empty())
        return true;
    std::string text = "計算に必要なプログラムを起動できません。\n";
    for (const auto& [key, program] : missing) {
        text += "\n" + program + "\n";
        if (!key.empty())
            text += platform::AppDir() + "sys/config.txt の " + key + " に、このプログラムのあるフォルダを設定してください。\n";
        else
            text += "このプログラムがあることを確かめてください。\n";
    }
    text += "\n計算は開始していません。前回の計算結果はそのまま残っています。";
    platform::Message(text, platform::MsgButtons::Ok, platform::MsgIcon::Error);
    return false;
}

int CProjectData::RunCalculation(ILogSink* logSink)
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

    const bool resuming = makeSurface == 1 && resume == 1 && HasSceneMvs();
    const std::vector<int> steps = StepsToRun(resuming);
    // Nothing of the last result is deleted before every step is known to start.
    if (!CheckStepPrograms(steps))
        return 0;
    if (!resuming) {
        CleanPreviousResults();
        WriteGcpJson(1);
    }

    log = logSink;
    if (log)
        log->ClearLog();
    const std::string logPath = JoinPath(paths.outputDir, kRunLogFileName);
    // Never written through a link: a run log planted as a link to another file would
    // overwrite that file.
    platform::LogFile logFile;
    if (!paths.outputDir.empty() && logFile.Open(logPath))
        g_logFile = &logFile;
    AppendLog("計算を開始します...");
    if (!g_logFile)
        AppendLog("ログファイルを作成できません: " + logPath);

    QWidget* mainWindow = FindMainWindow();
    auto dialog = std::make_unique<CProgressDialog>(mainWindow);
    PlaceProgressDialog(*dialog, mainWindow);
    dialog->show();
    progress = dialog.get();
    progress->SetRange(n - 1);

    // The fit steps fit the result to the GCPs or the GPS positions only in a full run; when
    // they do not succeed there, the closing message says so and why.
    const bool gcpsToApply = !resuming && FitsToGcps();
    const bool gpsToApply = !resuming && useExifGps != 0;
    bool gcpsApplied = false, gpsApplied = false;
    std::string gcpReason, gpsReason;
    std::vector<std::string> warnings;

    int last = 0;
    // The first step that failed, named in the closing message when a later step ran after it;
    // the last step that ran.
    int firstFailed = -1, lastRan = -1;
    std::string firstFailure;
    for (int i : steps) {
        progress->SetPos(i);
        const std::string& line = pipelineCommands[static_cast<std::size_t>(i)];
        AppendLog("STEP #" + std::to_string(i) + ".");
        AppendLog(ExpandCommand(i));
        const std::vector<std::string> args = ExpandCommandArgs(i);
        const bool summary = IsSummaryStep(args);
        StepOutput output(*this, showConsole != 0 || summary, showConsole != 0);
        const StepResult step = RunStep(*this, args, output);
        last = step.code;
        lastRan = i;
        if (!step.report.empty() && firstFailed < 0) {
            firstFailed = i;
            firstFailure = "STEP #" + std::to_string(i) + " の " + FileNameFromPath(args.front()) + " が" + step.report;
        }
        if (summary)
            warnings.insert(warnings.end(), output.Warnings().begin(), output.Warnings().end());
        const std::string failure = step.started || args.empty() ? std::string() : CannotStartText(args.front());
        if (line.find("GcpMarge") != std::string::npos) {
            gcpsApplied = gcpsApplied || last == 0;
            if (last != 0 && last != -1) {
                AppendLog("GCP 座標への座標合わせができませんでした。");
                gcpReason = Reason(output, failure);
            }
        }
        if (line.find("openMVG_main_geodesy_registration_to_gps_position") != std::string::npos) {
            gpsApplied = gpsApplied || last == 0;
            if (last != 0 && last != -1) {
                AppendLog("GPS 座標への座標合わせができませんでした。");
                gpsReason = Reason(output, failure);
            }
        }
        // A step that cannot start leaves the next ones without their input.
        if (last == -1 || !step.started)
            break;
    }

    g_dialogX = dialog->frameGeometry().x();
    g_dialogY = dialog->frameGeometry().y();
    progress = nullptr;
    dialog.reset();

    AppendLog(ElapsedText(start));
    // Only the last step that ran and the dense cloud decide the outcome.
    if (last == 0 && !FileExists(GetDenseCloudPath()))
        last = 1;
    // The outcome's words stay as they are; a failure before the last step, which they do not
    // tell, is named on the line after them.
    const std::string earlier = firstFailed >= 0 && firstFailed != lastRan ? "\n" + firstFailure : std::string();
    std::string notes;
    if (gcpsToApply && !gcpsApplied)
        notes += "\n\nGCP 座標への座標合わせができなかったため、計算結果は GCP 座標に合わせられていません。" + gcpReason;
    if (gpsToApply && !gpsApplied)
        notes += "\n\nGPS 座標への座標合わせができなかったため、計算結果は選んだ座標系に合わせられていません。" + gpsReason;
    if (!warnings.empty()) {
        notes += "\n";
        for (const std::string& w : warnings)
            notes += "\n" + w;
    }
    std::string text;
    platform::MsgIcon icon = platform::MsgIcon::Error;
    if (last == 0) {
        text = "計算が終了しました";
        icon = notes.empty() && earlier.empty() ? platform::MsgIcon::Information : platform::MsgIcon::Warning;
    } else if (last == -1) {
        text = "計算が中断されました";
    } else {
        text = "何らかの原因により、計算が完了できませんでした";
    }
    text += earlier;
    WriteLogFile(SplitToVector(text + notes, std::string("\n")));
    g_logFile = nullptr;
    logFile.Close();
    platform::Message(text + notes, platform::MsgButtons::Ok, icon);
    return 1;
}

int CProjectData::RunCommandWait(const std::string& commandLine, bool showWindow)
{
    return RunCommandWait(platform::SplitCommandLine(commandLine), showWindow);
}

int CProjectData::RunCommandWait(std::vector<std::string> args, bool showWindow)
{
    StepOutput output(*this, showWindow, showWindow);
    return RunStep(*this, std::move(args), output).code;
}

void CProjectData::AppendLog(const std::string& text)
{
    const std::vector<std::string> lines = SplitToVector(text, std::string("\n"));
    WriteLogFile(lines);
    if (log)
        log->AppendLines(lines);
}
