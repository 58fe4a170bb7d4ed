// The set-up script against the real apt-get and dpkg-query, pointed at a package manager of its
// own (APT_CONFIG, DPKG_ADMINDIR): no package counts as installed and no source lists any, so
// the script updates the empty lists and then fails to find the packages, as apt says. Another
// program holding a lock is played by this test, which takes the lock the way apt and dpkg do.
#include "support/ProgramRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using testing_support::TempDir;
using testing_support::WriteFileBytes;

int CountOf(const std::string& text, const std::string& part)
{
    int n = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

class InstallDeps : public ::testing::Test {
protected:
    TempDir dir;

    void SetUp() override
    {
        // Without root the script asks sudo, which would leave the sandbox.
        if (geteuid() != 0)
            GTEST_SKIP() << "needs root";
        for (const char* sub : {"lists/partial", "archives/partial", "cache", "dpkg/updates", "etc/sources.list.d",
                                "etc/preferences.d", "etc/apt.conf.d"})
            std::filesystem::create_directories(dir.file(sub));
        WriteFileBytes(dir.file("dpkg/status"), "");
        WriteFileBytes(dir.file("etc/sources.list"), "");
        const std::string d = dir.dir();
        // The machine's own apt configuration (its hooks above all) is left out.
        WriteFileBytes(dir.file("apt.conf"), "Dir::Etc::Parts \"" + d + "etc/apt.conf.d/\";\n"
                                             "Dir::Etc::main \"" + d + "etc/apt.conf\";\n"
                                             "Dir::State::Lists \"" + d + "lists/\";\n"
                                             "Dir::State::status \"" + d + "dpkg/status\";\n"
                                             "Dir::Cache \"" + d + "cache/\";\n"
                                             "Dir::Cache::Archives \"" + d + "archives/\";\n"
                                             "Dir::Etc::SourceList \"" + d + "etc/sources.list\";\n"
                                             "Dir::Etc::SourceParts \"" + d + "etc/sources.list.d/\";\n"
                                             "Dir::Etc::Preferences \"" + d + "etc/preferences\";\n"
                                             "Dir::Etc::PreferencesParts \"" + d + "etc/preferences.d/\";\n");
    }

    std::vector<std::string> Command(const std::string& waitSeconds = "") const
    {
        std::vector<std::string> command{"env", "LANGUAGE=", "LC_ALL=C.UTF-8", "APT_CONFIG=" + dir.file("apt.conf"),
                                         "DPKG_ADMINDIR=" + dir.file("dpkg")};
        if (!waitSeconds.empty())
            command.push_back("TOVAK_APT_LOCK_WAIT=" + waitSeconds);
        command.insert(command.end(), {"bash", TOVAK_SOURCE_DIR "/scripts/install-deps.sh"});
        return command;
    }

    testing_support::ProgramRun Run(const std::string& waitSeconds = "") const
    {
        return testing_support::RunCommand(Command(waitSeconds));
    }

    // Holds the lock file as apt and dpkg do (a POSIX write lock) until the returned descriptor
    // is closed.
    static int Hold(const std::string& path)
    {
        int fd = open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0640);
        struct flock lock {};
        lock.l_type = F_WRLCK;
        lock.l_whence = SEEK_SET;
        EXPECT_EQ(fcntl(fd, F_SETLK, &lock), 0) << path;
        return fd;
    }

    std::string WaitingLine(const std::string& lock) const
    {
        return "パッケージ管理 (" + dir.file(lock) + ") をほかのプログラム (scripts_test、プロセス " +
               std::to_string(getpid()) + ") が使用中です。終わるまで最長 10 分待ちます…\n";
    }
};

TEST_F(InstallDeps, WaitsOnceForAProgramHoldingTheListsOrDpkgAndThenGoesOn)
{
    // apt-get update takes the lists' lock; an install dpkg's two (lock-frontend first).
    for (const char* lock : {"lists/lock", "dpkg/lock-frontend", "dpkg/lock"}) {
        SCOPED_TRACE(lock);
        int fd = Hold(dir.file(lock));
        // Read as it comes: the lock is let go a while after the script says it waits for it.
        FILE* pipe = popen((platform::JoinForShell(Command()) + " 2>&1").c_str(), "r");
        ASSERT_NE(pipe, nullptr);
        std::string printed;
        char line[4096];
        while (fgets(line, sizeof line, pipe)) {
            printed += line;
            if (fd >= 0 && printed.find("使用中") != std::string::npos) {
                std::this_thread::sleep_for(std::chrono::seconds(3));
                close(fd);
                fd = -1;
            }
        }
        const int status = pclose(pipe);
        if (fd >= 0)
            close(fd);
        // Said once, waited for the lock rather than failing on it, and went on to what apt says
        // of the missing packages.
        EXPECT_EQ(CountOf(printed, WaitingLine(lock)), 1) << printed;
        EXPECT_EQ(CountOf(printed, "使用中"), 1) << printed;
        EXPECT_EQ(printed.find("Could not get lock"), std::string::npos) << printed;
        EXPECT_NE(printed.find("E: Unable to locate package cmake\n"), std::string::npos) << printed;
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 100) << status;
    }
}

TEST_F(InstallDeps, AnyOtherFailureStopsAtOnceWithAptsMessage)
{
    // A broken source list, while dpkg is busy: the update needs no dpkg lock and fails at once.
    WriteFileBytes(dir.file("etc/sources.list"), "deb [ http://example.invalid\n");
    int fd = Hold(dir.file("dpkg/lock-frontend"));
    auto run = Run();
    close(fd);
    EXPECT_EQ(run.printed.find("使用中"), std::string::npos) << run.printed;
    EXPECT_NE(run.printed.find("E: Malformed entry 1 in list file"), std::string::npos) << run.printed;
    EXPECT_EQ(run.printed.find("Unable to locate package"), std::string::npos) << run.printed;
    EXPECT_EQ(run.exitCode, 100);
}

TEST_F(InstallDeps, AfterTheLongestWaitAptsOwnMessageNamesTheHolder)
{
    int fd = Hold(dir.file("lists/lock"));
    auto run = Run("2");
    close(fd);
    const std::string said = "パッケージ管理が 1 分待っても空きませんでした。\n";
    const std::size_t gaveUp = run.printed.find(said);
    ASSERT_NE(gaveUp, std::string::npos) << run.printed;
    const std::string apt = "E: Could not get lock " + dir.file("lists/lock") + ". It is held by process " +
                            std::to_string(getpid()) + " (scripts_test)";
    EXPECT_NE(run.printed.find(apt, gaveUp), std::string::npos) << run.printed;
    EXPECT_EQ(run.printed.find("Unable to locate package"), std::string::npos) << run.printed;
    EXPECT_EQ(run.exitCode, 100);
}

}  // namespace
