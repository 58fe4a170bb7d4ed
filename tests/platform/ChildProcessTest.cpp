/*
 * Tests for starting outside programs: splitting a command line into words, starting a
 * ChildProcess in a folder, waiting for it and reading its exit code, and capturing or discarding
 * its output. They check that ending a child also ends everything it started, whether it runs in
 * its own process group or the caller's, using ProcessTree and UsageOfTree to find and measure the
 * descendants. RunUnlessStopped, RunAndWait, CanStart and AppDir are tested through the Services
 * entry points.
 */
#include "platform/ChildProcess.h"
#include "platform/ProcessTree.h"
#include "platform/Services.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <fstream>
#include <thread>

using platform::ChildProcess;
using platform::SplitCommandLine;
using testing_support::TempDir;

TEST(SplitCommandLine, QuotesGroupAndTripleQuotesAreLiteral)
{
    using V = std::vector<std::string>;
    // A run of several blanks separates words without producing empty words.
    EXPECT_EQ(SplitCommandLine("prog a  b"), (V{"prog", "a", "b"}));
    EXPECT_EQ(SplitCommandLine("\"/my tools/prog\" -i \"/a b/c\""), (V{"/my tools/prog", "-i", "/a b/c"}));
    // Inside quotes, a tripled quote yields one literal quote, so """hi""" becomes "hi" with its
    // quotes kept.
    EXPECT_EQ(SplitCommandLine("say \"\"\"hi\"\"\""), (V{"say", "\"hi\""}));
    EXPECT_EQ(SplitCommandLine("a;rm -rf x"), (V{"a;rm", "-rf", "x"}));  // no shell: ';' is text
    // A line of blanks only gives no words at all.
    EXPECT_EQ(SplitCommandLine("  "), V{});
}

TEST(ChildProcess, ReportsExitCodeAndRunsInWorkingFolder)
{
    TempDir dir;
    ChildProcess child;
    // The script's exit 7 must come back as the exit code, and pwd proves the third argument sets
    // the working folder.
    ASSERT_TRUE(child.Start("sh", {"-c", "pwd > where.txt; exit 7"}, dir.path().string()));
    ASSERT_TRUE(child.WaitFor(10000));
    EXPECT_TRUE(child.Exited());
    EXPECT_EQ(child.ExitCode(), 7);
    EXPECT_EQ(testing_support::ReadFileBytes(dir.file("where.txt")), dir.path().string() + "\n");
}

TEST(ChildProcess, MissingProgramDoesNotStart)
{
    ChildProcess child;
    // A program that cannot be found makes Start fail and leaves nothing running.
    EXPECT_FALSE(child.Start("/nonexistent/tool", {}));
    EXPECT_FALSE(child.Running());
}

TEST(ChildProcess, TerminateEndsTheWholeGroupPromptly)
{
    TempDir dir;
    // The child starts a grandchild that would write a file after two seconds.
    ChildProcess child;
    // The background grandchild would create late.txt after 2 s. Its absence after the wait below
    // shows Terminate reached it too.
    ASSERT_TRUE(child.Start("sh", {"-c", "(sleep 2; touch late.txt) & sleep 30"}, dir.path().string(),
                            ChildProcess::Output::Discard));
    // WaitFor returns false when the time runs out while the child still runs.
    EXPECT_FALSE(child.WaitFor(200));
    auto start = std::chrono::steady_clock::now();
    // Terminate(500) must end the whole group within a second even though sleep 30 is still
    // running.
    child.Terminate(500);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    EXPECT_FALSE(child.Running());
    EXPECT_FALSE(child.Exited());  // ended by a signal
    // 2.5 s is longer than the grandchild's 2 s delay, so late.txt would exist by now if the
    // grandchild had survived.
    std::this_thread::sleep_for(std::chrono::milliseconds(2500));
    EXPECT_FALSE(std::ifstream(dir.file("late.txt")).good());
}

TEST(ChildProcess, AChildInTheCallersGroupIsWatchedAndEndedWithAllItStarted)
{
    TempDir dir;
    // A wrapper that does not exec: it waits while its child works, and the child's own child
    // sleeps. Each notes its process id.
    ChildProcess child;
    // With Group::Caller the child shares the test's process group, so it cannot be ended by
    // signalling its own group. Its descendants have to be found through the process tree.
    ASSERT_TRUE(child.Start("sh",
                            {"-c", "sh -c 'echo $$ > worker; sleep 30 & echo $! > sleeper; "
                                   "while :; do :; done' & echo $$ > wrapper; wait"},
                            dir.path().string(), ChildProcess::Output::Discard, ChildProcess::Group::Caller));
    // Gives 0 while the file is missing or not yet written.
    auto pidIn = [&dir](const char* name) {
        std::ifstream in(dir.file(name));
        pid_t pid = 0;
        in >> pid;
        return pid;
    };
    // Polls up to 200 × 10 ms = 2 s until all three ids are written.
    for (int i = 0; i < 200 && !(pidIn("wrapper") && pidIn("worker") && pidIn("sleeper")); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::vector<pid_t> pids = {pidIn("wrapper"), pidIn("worker"), pidIn("sleeper")};
    const std::vector<pid_t> tree = platform::ProcessTree(child.Pid());
    for (pid_t pid : pids)
        EXPECT_NE(std::find(tree.begin(), tree.end(), pid), tree.end()) << pid;
    // The wrapper uses no processor time of its own; its worker does.
    const long long before = platform::UsageOfTree(child.Pid()).ticks;
    // Gives the busy loop 300 ms to add processor ticks to the tree's total.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_GT(platform::UsageOfTree(child.Pid()).ticks, before);

    child.Terminate(1000);
    EXPECT_FALSE(child.Running());
    for (pid_t pid : pids)
        EXPECT_TRUE(testing_support::GoneWithin(pid, 1000)) << pid << " runs on";
    // Once the tree is gone, UsageOfTree reports -1 ticks.
    EXPECT_EQ(platform::UsageOfTree(child.Pid()).ticks, -1);
}

TEST(ChildProcess, AStopEndsTheProgramWithAllItStartedBeforeTheRunReturns)
{
    TempDir dir;
    // A wrapper with two children: one ignores SIGTERM, the other left the group for a session
    // of its own. Each notes its process id.
    const std::string script = "sh -c 'trap \"\" TERM; echo $$ > stubborn; sleep 30' & "
                               "setsid sh -c 'echo $$ > apart; sleep 30' & echo $$ > wrapper; wait";
    auto pidIn = [&dir](const char* name) {
        std::ifstream in(dir.file(name));
        pid_t pid = 0;
        in >> pid;
        return pid;
    };
    int polls = 0;
    // The predicate is polled while the program runs. Once all three ids are present it returns
    // true, the run is stopped and -1 comes back. This happens even though one child ignores
    // SIGTERM and another left for its own session.
    const int code = platform::PlainPrograms().RunUnlessStopped(
        "sh", {"-c", script}, dir.path().string(), {}, [&] {
            ++polls;
            return pidIn("wrapper") && pidIn("stubborn") && pidIn("apart");
        });
    EXPECT_EQ(code, -1);
    EXPECT_GT(polls, 0);
    // Gone already, not ending later.
    for (const char* name : {"wrapper", "stubborn", "apart"})
        EXPECT_TRUE(testing_support::ProcessGone(pidIn(name))) << name << " runs on";
    // Never stopped, a program runs to its end and gives its code.
    EXPECT_EQ(platform::PlainPrograms().RunUnlessStopped("sh", {"-c", "exit 3"}, "", {}, [] { return false; }), 3);
}

TEST(ChildProcess, CapturesAChattyChildsStreamsWithoutStallingIt)
{
    // Far more than a pipe holds: the child would block for good if nobody read meanwhile.
    ChildProcess child;
    // About 1 MB of output passes through the pipe, followed by a line on stderr and exit code 3.
    ASSERT_TRUE(child.Start("sh", {"-c", "head -c 1000000 /dev/zero | tr '\\0' a; echo; echo err >&2; exit 3"}, "",
                            ChildProcess::Output::Capture));
    std::string out;
    bool ended = false;
    // Up to 200 × 100 ms = 20 s. Each WaitFor appends what was captured so far to out, which keeps
    // the pipe drained.
    for (int i = 0; i < 200 && !ended; ++i)
        ended = child.WaitFor(100, &out);
    ASSERT_TRUE(ended);
    EXPECT_EQ(child.ExitCode(), 3);
    // Standard error lands in the same string after the standard output, in the order it was
    // written.
    EXPECT_EQ(out, std::string(1000000, 'a') + "\nerr\n");
}

TEST(ChildProcess, EnvironmentEntriesReachTheChildInPlaceOfOurs)
{
    ChildProcess child;
    // The entries add TOVAK_X, with its blank kept, and override HOME. PATH is not listed and
    // still equals this process's value, so other variables are inherited.
    ASSERT_TRUE(child.Start("sh", {"-c", "printf '%s|%s|%s' \"$TOVAK_X\" \"$HOME\" \"$PATH\""}, "",
                            ChildProcess::Output::Capture, ChildProcess::Group::Own, {"TOVAK_X=1 2", "HOME=/elsewhere"}));
    std::string out;
    ASSERT_TRUE(child.WaitFor(10000, &out));
    EXPECT_EQ(out, std::string("1 2|/elsewhere|") + std::getenv("PATH"));
}

TEST(CanStart, TellsProgramsThatCanBeStartedFromThoseThatCannot)
{
    TempDir dir;
    testing_support::WriteFileBytes(dir.file("text"), "no program");
    const struct {
        std::string program;
        bool can;
    } cases[] = {
        {"/bin/sh", true}, {"sh", true}, {"", false}, {"/nonexistent/tool", false},
        {"no-such-tool-anywhere", false}, {dir.path().string(), false}, {dir.file("text"), false},
    };
    // A bare name such as sh counts when found on the search path. A folder, a plain text file and
    // an empty name do not.
    for (const auto& c : cases)
        EXPECT_EQ(platform::CanStart(c.program), c.can) << c.program;
}

TEST(Programs, RunAndWaitPassesArgumentsUnchanged)
{
    TempDir dir;
    // "sh" becomes $0 and "a b;c" becomes $1, passed as one argument without splitting or any
    // shell meaning for ';'.
    int rc = platform::Programs().RunAndWait("sh", {"-c", "printf '%s' \"$1\" > out.txt", "sh", "a b;c"},
                                             dir.path().string());
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(testing_support::ReadFileBytes(dir.file("out.txt")), "a b;c");
    // A program that cannot start gives -1 rather than an exit code.
    EXPECT_EQ(platform::Programs().RunAndWait("/nonexistent/tool", {}, ""), -1);
}

TEST(AppDir, IsTheExecutablesFolderWithTrailingSlash)
{
    std::string dir = platform::AppDir();
    ASSERT_FALSE(dir.empty());
    EXPECT_EQ(dir.back(), '/');
    // The test executable, platform_test, lies in that folder.
    EXPECT_TRUE(std::ifstream(dir + "platform_test").good());
    // The override gains a trailing slash, and an empty override brings back the real folder.
    platform::SetAppDirForTesting("/opt/x");
    EXPECT_EQ(platform::AppDir(), "/opt/x/");
    platform::SetAppDirForTesting("");
    EXPECT_EQ(platform::AppDir(), dir);
}
