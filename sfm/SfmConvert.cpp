#include "sfm/SfmConvert.h"

#include "platform/ChildProcess.h"
#include "platform/ProcessTree.h"
#include "platform/StopSignal.h"
#include "sfm/SfmData.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>

namespace sfm {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Signs that a converter is at work: the processor time it and all it started used, whether
// one of them waits for the disk, and the size of what it has written so far. A wrapper
// script that does not exec the converter only waits for it.
struct Activity {
    long long ticks = -1;
    bool onDisk = false;
    long long written = -1;

    bool operator!=(const Activity& o) const { return ticks != o.ticks || written != o.written; }
};

Activity ActivityOf(pid_t pid, const std::string& output)
{
    Activity a;
    const platform::TreeUsage usage = platform::UsageOfTree(pid);
    a.ticks = usage.ticks;
    a.onDisk = usage.onDisk;
    struct stat st;
    if (::stat(output.c_str(), &st) == 0)
        a.written = static_cast<long long>(st.st_size);
    return a;
}

std::string Seconds(std::int64_t ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(ms) / 1000.0);
    return text;
}

}  // namespace

const char* const kConvertProgram = "openMVG_main_ConvertSfM_DataFormat";

std::string ConvertProgramPath(const std::string& toolFolder)
{
    if (toolFolder.empty())
        return kConvertProgram;
    return toolFolder.back() == '/' ? toolFolder + kConvertProgram : toolFolder + "/" + kConvertProgram;
}

bool ConvertSfmData(const std::string& program, const std::string& input, const std::string& output,
                    const std::vector<std::string>& parts, std::string* error, const ConvertLimits& limits)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    std::error_code ec;
    // A stale output would pass for the converter's own when it fails without a word.
    fs::remove(output, ec);
    std::int64_t totalMs = limits.totalMs;
    if (totalMs <= 0) {
        const std::uintmax_t size = fs::file_size(input, ec);
        totalMs = 600000 + (ec ? 0 : static_cast<std::int64_t>(size >> 20) * 1000);
    }
    std::vector<std::string> args = {"-i", input, "-o", output};
    args.insert(args.end(), parts.begin(), parts.end());
    platform::ChildProcess child;
    if (!child.Start(program, args, std::string(), platform::ChildProcess::Output::Inherit,
                     platform::ChildProcess::Group::Caller))
        return fail(program + " を起動できません。");

    using std::chrono::milliseconds;
    const Clock::time_point start = Clock::now();
    Clock::time_point lastSign = start, lastLook = start;
    // Looking means reading /proc whole: a tenth of the quiet limit is often enough.
    const milliseconds lookEvery(std::clamp(limits.quietMs / 10, 100, 1000));
    Activity last;
    while (!child.WaitFor(100)) {
        if (platform::StopRequested()) {
            // Ended at once: what it writes is thrown away, and the run that stopped us gives
            // us little time before it ends our process group.
            child.Terminate(0);
            return fail(kStopped);
        }
        const Clock::time_point now = Clock::now();
        if (now - lastLook >= lookEvery) {
            lastLook = now;
            const Activity a = ActivityOf(child.Pid(), output);
            if (a != last || a.onDisk) {
                last = a;
                lastSign = now;
            }
        }
        // Ended whole: a wrapper's child must not run on after the step.
        if (now - lastSign > milliseconds(limits.quietMs)) {
            child.Terminate(0);
            return fail(program + " が " + Seconds(limits.quietMs) + " 秒間何もしなかったため終了させました。");
        }
        if (now - start > milliseconds(totalMs)) {
            child.Terminate(0);
            return fail(program + " が " + Seconds(totalMs) + " 秒を超えても終わらなかったため終了させました。");
        }
    }
    if (platform::StopRequested())
        return fail(kStopped);
    if (!child.Exited())
        return fail(program + " がシグナル " + std::to_string(child.TermSignal()) + " で終了しました。");
    if (child.ExitCode() != 0)
        return fail(program + " が終了コード " + std::to_string(child.ExitCode()) + " で終了しました。");
    if (!fs::is_regular_file(output, ec))
        return fail(program + " が " + output + " を書きませんでした。");
    if (fs::file_size(output, ec) == 0 || ec)
        return fail(program + " が書いた " + output + " は空です。");
    return true;
}

}  // namespace sfm
