// Runs the svgsample program in a fresh folder and checks what it leaves there.
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <langinfo.h>
#include <locale.h>
#include <filesystem>
#include <functional>
#include <sstream>
#include <vector>

#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using testing_support::ReadFileBytes;
using testing_support::TempDir;

// The three outputs, in the order the program's error lines report them; the tests compare each
// one with the data folder's copy.
const char* const kFiles[] = {"FirstExample.svg", "SecondExample.svg", "ThirdExample.svg"};

// SVGSAMPLE_DATA_DIR is joined to the name with no separator, so it has to end in one.
std::string Expected(const std::string& name)
{
    return ReadFileBytes(std::string(SVGSAMPLE_DATA_DIR) + name);
}

// exitCode stays -1 when fork or waitpid fails or the child ends by a signal, so every check for 0
// or 1 then fails.
struct RunResult {
    int exitCode = -1;
    std::string out, err;
};

// Runs the program in `folder`; `setup` runs in the child just before exec.
RunResult RunSample(const std::filesystem::path& folder, const std::function<void()>& setup = {})
{
    // The logs go to a separate temporary folder, so they never show up in `folder`, and the
    // tests' counts of three entries stay valid.
    TempDir logs;
    const std::string outFile = logs.file("out"), errFile = logs.file("err");
    const pid_t pid = fork();
    // In the child, setup runs after the redirection and the chdir, so the environment and limits
    // it sets apply to the program; _exit codes 126 and 127 mark a failed setup step and a failed
    // exec without running the parent's atexit handlers.
    if (pid == 0) {
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (out < 0 || err < 0 || dup2(out, 1) < 0 || dup2(err, 2) < 0 || chdir(folder.c_str()) != 0)
            _exit(126);
        if (setup)
            setup();
        execl(SVGSAMPLE_PROGRAM, SVGSAMPLE_PROGRAM, static_cast<char*>(nullptr));
        _exit(127);
    }
    RunResult run;
    int status = 0;
    // The logs are read even when the wait fails, so whatever the child printed still shows up in
    // failure messages.
    if (pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    run.out = ReadFileBytes(outFile);
    run.err = ReadFileBytes(errFile);
    return run;
}

void ExpectTheThreeFiles(const std::filesystem::path& folder)
{
    for (const char* name : kFiles)
        EXPECT_EQ(ReadFileBytes((folder / name).string()), Expected(name)) << name;
}

// Splits on '\n' only, so a '\r' before it stays at the end of the line; that is why the expected
// lines below end in "\r".
std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Narrows to float and then prints with %g, which gives six significant digits: cos(0.785)*20+20
// prints as 34.1478.
std::string G(double value)
{
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", static_cast<double>(static_cast<float>(value)));
    return buf;
}

// The expected files hold what the example formulas give; recompute their point lists here.
TEST(SvgSampleTest, ExpectedFilesFollowTheExampleFormulas)
{
    const std::vector<std::string> first = Lines(Expected("FirstExample.svg"));
    ASSERT_EQ(first.size(), 21u);
    int line = 4;
    // a takes the values 0, 0.4, up to 6.0, which is 16 values (6.4 is not below 6.28); they fill
    // indexes 4 to 19 and leave line at 20.
    for (double a = 0; a < 6.28; a += 0.4, ++line) {
        const double b = a + 0.785;
        EXPECT_EQ(first[line], "<polyline points=\"" + G(std::cos(a) * 20 + 20) + "," + G(std::sin(a) * 20 + 20) +
                                   "," + G(std::cos(b) * 20 + 20) + "," + G(std::sin(b) * 20 + 20) +
                                   "\" stroke=\"blue\" stroke-width=\"1\" fill=\"none\"/>\r");
    }
    EXPECT_EQ(line, 20);
    // a = 0 gives 40,20 and b = 0.785 gives 34.1478,34.1365.
    EXPECT_NE(first[4].find("40,20,34.1478,34.1365\""), std::string::npos);
    // Index 19 is a = 6.0: cos 6 = 0.96017, so x is 39.2034.
    EXPECT_NE(first[19].find("39.2034,14.4117,37.5342,29.6203\""), std::string::npos);

    const std::vector<std::string> third = Lines(Expected("ThirdExample.svg"));
    ASSERT_EQ(third.size(), 6u);
    std::string points;
    // There are 120 samples over one turn, and t never reaches 2π. Every point is followed by a
    // space. At k = 0 the point is (0*20+60, 40-1*20) = 60,20.
    for (int k = 0; k < 120; ++k) {
        const double t = (2.0 * k * 3.141592653589793) / 120;
        points += G((2 * std::sin(t) - std::sin(2 * t)) * 20 + 60) + "," +
                  G(40 - (2 * std::cos(t) - std::cos(2 * t)) * 20) + " ";
    }
    EXPECT_EQ(third[4], "<polyline points=\"" + points + "\" stroke=\"blue\" stroke-width=\"2\" fill=\"none\"/>\r");
    // rfind with position 0 tests only whether the list starts with these three points.
    EXPECT_EQ(points.rfind("60,20 60.0029,19.9453 60.0229,19.7821 ", 0), 0u);
    // The last 16 characters are the k = 119 point and its trailing space; it mirrors the k = 1
    // point about x = 60.
    EXPECT_EQ(points.substr(points.size() - 16), "59.9971,19.9453 ");
}

TEST(SvgSampleTest, WritesTheThreeExamplesSilently)
{
    TempDir dir;
    const RunResult run = RunSample(dir.path());
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err, "");
    ExpectTheThreeFiles(dir.path());

    // A second run replaces the files with the same bytes.
    EXPECT_EQ(RunSample(dir.path()).exitCode, 0);
    ExpectTheThreeFiles(dir.path());
    // Exactly three entries: a second run adds no temporary or extra files.
    size_t entries = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir.path()))
        ++entries;
    EXPECT_EQ(entries, 3u);
}

// Builds a German locale into `into` when the system can; false when it cannot.
bool MakeDecimalCommaLocale(const TempDir& into)
{
    // localedef builds the locale inside `into`; a missing tool or missing sources make it fail,
    // and the caller then skips the test instead of failing it.
    const std::string cmd = "localedef -i de_DE -f UTF-8 '" + into.file("de_DE.UTF-8") + "' >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0)
        return false;
    // LOCPATH is changed only around newlocale and then restored or removed, so this process's own
    // locale lookups stay as they were.
    const char* old = std::getenv("LOCPATH");
    const std::string previous = old ? old : "";
    setenv("LOCPATH", into.path().c_str(), 1);
    locale_t german = newlocale(LC_NUMERIC_MASK, "de_DE.UTF-8", nullptr);
    if (old)
        setenv("LOCPATH", previous.c_str(), 1);
    else
        unsetenv("LOCPATH");
    if (!german)
        return false;
    // Only a locale whose radix character really is ',' counts, since any other would not test the
    // comma case.
    const bool comma = std::string(nl_langinfo_l(RADIXCHAR, german)) == ",";
    freelocale(german);
    return comma;
}

TEST(SvgSampleTest, DecimalCommaLocaleChangesNothing)
{
    TempDir locales;
    if (!MakeDecimalCommaLocale(locales))
        GTEST_SKIP() << "no decimal-comma locale can be built here (localedef, de_DE sources)";
    TempDir dir;
    const std::string locpath = locales.path().string();
    // The variables are set in the child after fork, so only the program runs under the
    // decimal-comma locale and the test process does not.
    const RunResult run = RunSample(dir.path(), [&] {
        setenv("LOCPATH", locpath.c_str(), 1);
        setenv("LC_ALL", "de_DE.UTF-8", 1);
        setenv("LANG", "de_DE.UTF-8", 1);
    });
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.err, "");
    ExpectTheThreeFiles(dir.path());
}

// Lets the folder's permissions bind even when the tests run as root.
void DropRoot()
{
    // Nothing changes when the test does not run as root; a failed switch to id 65534 exits with
    // 125, which is distinct from 126 and 127.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
        _exit(125);
}

TEST(SvgSampleTest, ReadOnlyFolderGetsOneErrorLinePerFileAndExitCodeOne)
{
    TempDir dir;
    // Mode 0555 allows read and execute but not write, so creating any file in the folder fails.
    std::filesystem::permissions(dir.path(), std::filesystem::perms(0555));
    const RunResult run = RunSample(dir.path(), DropRoot);
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err,
              "error: cannot write FirstExample.svg: Permission denied\n"
              "error: cannot write SecondExample.svg: Permission denied\n"
              "error: cannot write ThirdExample.svg: Permission denied\n");
    // No partial or temporary file is left behind.
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

TEST(SvgSampleTest, OneUnwritableFileLeavesTheOthersWritten)
{
    TempDir dir;
    // A folder with the second file's name makes only that write fail, with "Is a directory".
    std::filesystem::create_directory(dir.path() / "SecondExample.svg");
    const RunResult run = RunSample(dir.path());
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err, "error: cannot write SecondExample.svg: Is a directory\n");
    // The other two are still written; one failure does not stop the rest, but the exit code
    // becomes 1.
    EXPECT_EQ(ReadFileBytes((dir.path() / "FirstExample.svg").string()), Expected("FirstExample.svg"));
    EXPECT_EQ(ReadFileBytes((dir.path() / "ThirdExample.svg").string()), Expected("ThirdExample.svg"));
}

TEST(SvgSampleTest, FailedWriteKeepsTheOldFiles)
{
    TempDir dir;
    // Each target starts as "old", so any write that truncated or replaced a target would show.
    for (const char* name : kFiles)
        testing_support::WriteFileBytes((dir.path() / name).string(), "old");
    // Every example (over 400 bytes) is cut off at 300 bytes; the error log stays below that fails part-way through its write.
    const RunResult run = RunSample(dir.path(), [] {
        // With SIGXFSZ ignored, going past the limit gives a write error ("File too large")
        // instead of killing the child; RLIMIT_FSIZE applies to every file the child writes, the
        // stderr log included.
        signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{300, 300};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_EQ(run.err,
              "error: cannot write FirstExample.svg: File too large\n"
              "error: cannot write SecondExample.svg: File too large\n"
              "error: cannot write ThirdExample.svg: File too large\n");
    size_t entries = 0;
    // Each entry still holds "old" and there are only three, so no target was replaced and no
    // temporary file was left.
    for (const auto& e : std::filesystem::directory_iterator(dir.path())) {
        ++entries;
        EXPECT_EQ(ReadFileBytes(e.path().string()), "old") << e.path();
    }
    EXPECT_EQ(entries, 3u);
}

}  // namespace
