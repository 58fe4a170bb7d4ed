/*
 * Starts a program with posix_spawnp and follows it to its end. Start sets the child's output
 * (inherited, discarded or captured through a non-blocking pipe), its process group and its
 * environment. WaitFor reaps it with or without a deadline while draining the pipe, and Terminate
 * and Kill end it together with what it started. The free functions wait with a cancel check, run
 * a program to its exit code, test whether a program can be found, and split or quote command
 * lines.
 */
#include "platform/ChildProcess.h"

#include "platform/ProcessTree.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <chrono>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

namespace {

// Our environment with the entries of extra in place of those of the same name.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& extra)
{
    // The name is the text before the first '='. With environ "PATH=/bin", "HOME=/h" and extra
    // "PATH=/x", the result is "HOME=/h", "PATH=/x", with the extra entries last.
    auto name = [](const std::string& entry) { return entry.substr(0, entry.find('=')); };
    std::vector<std::string> merged;
    for (char** e = environ; *e; ++e) {
        const std::string entry(*e);
        bool replaced = false;
        for (const std::string& x : extra)
            replaced = replaced || name(x) == name(entry);
        if (!replaced)
            merged.push_back(entry);
    }
    merged.insert(merged.end(), extra.begin(), extra.end());
    return merged;
}

bool IsExecutableFile(const std::string& path)
{
    struct stat st;
    // The stat test keeps directories out, which access with X_OK alone would pass.
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(path.c_str(), X_OK) == 0;
}

}  // namespace

ChildProcess::~ChildProcess()
{
    if (Running())
        Terminate(500);
    CloseOutput();
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDir, Output output, Group group,
                         const std::vector<std::string>& environment)
{
    if (Running() || program.empty())
        return false;
    CloseOutput();
    // Close-on-exec on both ends: the child keeps only the copies dup2 puts on 1 and 2.
    int pipeFds[2] = {-1, -1};
    if (output == Output::Capture && pipe2(pipeFds, O_CLOEXEC) != 0)
        return false;
    finished_ = exited_ = false;
    exitCode_ = -1;
    termSignal_ = 0;

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    posix_spawnattr_t attr;
    posix_spawnattr_init(&attr);
    ownGroup_ = group == Group::Own;
    // Group 0 makes the child leader of a new group whose id is its pid, so kill(-pid_) reaches
    // the child and its group. The empty mask keeps signals blocked here from staying blocked in
    // the child.
    posix_spawnattr_setflags(&attr, ownGroup_ ? POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK : POSIX_SPAWN_SETSIGMASK);
    posix_spawnattr_setpgroup(&attr, 0);
    sigset_t none;
    sigemptyset(&none);
    posix_spawnattr_setsigmask(&attr, &none);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (output == Output::Discard) {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    } else if (output == Output::Capture) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    }
    // Standard input is /dev/null, so a child that reads its input meets end of file at once.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());

    std::vector<std::string> envText;
    std::vector<char*> envp;
    // An empty list hands on environ as it is. Otherwise envp points into envText, which must live
    // until posix_spawnp returns.
    if (!environment.empty()) {
        envText = MergedEnvironment(environment);
        for (std::string& e : envText)
            envp.push_back(e.data());
        envp.push_back(nullptr);
    }

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), envp.empty() ? environ : envp.data());
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    // The parent's write end is closed at once, or the pipe would never reach end of file.
    if (pipeFds[1] >= 0)
        ::close(pipeFds[1]);
    if (rc != 0) {
        if (pipeFds[0] >= 0)
            ::close(pipeFds[0]);
        pid_ = -1;
        return false;
    }
    pid_ = pid;
    if (pipeFds[0] >= 0) {
        outputFd_ = pipeFds[0];
        fcntl(outputFd_, F_SETFL, fcntl(outputFd_, F_GETFL) | O_NONBLOCK);
    }
    return true;
}

bool ChildProcess::ReadOutput(std::string* output)
{
    if (outputFd_ < 0)
        return false;
    char buf[65536];
    // Bounded, so that a grandchild that keeps writing cannot hold the caller here.
    for (int chunk = 0; chunk < 64; ++chunk) {
        ssize_t n = ::read(outputFd_, buf, sizeof buf);
        if (n > 0) {
            if (output)
                output->append(buf, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        // A read of 0 (end of file) or an error other than EAGAIN gives false: every writer has
        // closed. EAGAIN means drained but still open. After 64 chunks of 64 KiB, that is 4 MiB,
        // it returns true even if more waits.
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
    }
    return true;
}

void ChildProcess::CloseOutput()
{
    if (outputFd_ >= 0)
        ::close(outputFd_);
    outputFd_ = -1;
}

bool ChildProcess::Reap(bool block)
{
    if (pid_ <= 0)
        return true;
    if (finished_)
        return true;
    int status = 0;
    pid_t r;
    do {
        r = waitpid(pid_, &status, block ? 0 : WNOHANG);
    } while (r < 0 && errno == EINTR);
    // WNOHANG gives 0 while the child runs. Any other result ends the wait for good. Only a normal
    // exit sets the exit code, and only a death by signal sets termSignal_.
    if (r == 0)
        return false;
    finished_ = true;
    if (r == pid_ && WIFEXITED(status)) {
        exited_ = true;
        exitCode_ = WEXITSTATUS(status);
    } else {
        exited_ = false;
        exitCode_ = -1;
        termSignal_ = r == pid_ && WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    }
    return true;
}

bool ChildProcess::WaitFor(int timeoutMs, std::string* output)
{
    if (pid_ <= 0 || finished_)
        return true;
    // A negative timeout means no deadline. With no pipe to drain, one blocking waitpid is enough.
    if (timeoutMs < 0 && outputFd_ < 0)
        return Reap(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (Reap(false)) {
            // What it wrote last; a grandchild may hold the pipe open, so nothing is awaited.
            ReadOutput(output);
            CloseOutput();
            return true;
        }
        const auto now = std::chrono::steady_clock::now();
        if (timeoutMs >= 0 && now >= deadline)
            return false;
        if (outputFd_ >= 0) {
            // Each poll lasts at most 50 ms and at most the time left plus 1 ms, so 12 ms left
            // gives a 13 ms slice.
            int slice = 50;
            if (timeoutMs >= 0)
                slice = static_cast<int>(std::min<long long>(
                    slice, std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now).count() + 1));
            pollfd p{outputFd_, POLLIN, 0};
            poll(&p, 1, slice);
            if (!ReadOutput(output))
                CloseOutput();  // closed by every writer: the child is about to end
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }
}

void ChildProcess::Terminate(int graceMs)
{
    if (pid_ <= 0 || finished_)
        return;
    if (!ownGroup_) {
        // No group of its own to signal: the child and what it started go at once, while the
        // child still holds them (ended, it would leave them to others).
        KillTree(pid_);
        Reap(true);
        return;
    }
    // SIGTERM goes to the whole group, which gets graceMs to end before SIGKILL.
    kill(-pid_, SIGTERM);
    if (!WaitFor(graceMs)) {
        kill(-pid_, SIGKILL);
        Reap(true);
    }
    // Grandchildren that ignored SIGTERM still go.
    kill(-pid_, SIGKILL);
}

void ChildProcess::Kill()
{
    if (pid_ <= 0 || finished_)
        return;
    // The pids KillTree returns, with the child's own, are handed to WaitUntilGone with 1000 once
    // the child is reaped.
    std::vector<pid_t> ended = KillTree(pid_);
    // Those of its group that left the tree (their parent ended) go too.
    if (ownGroup_)
        kill(-pid_, SIGKILL);
    Reap(true);
    ended.push_back(pid_);
    WaitUntilGone(ended, 1000);
}

bool WaitUnlessStopped(ChildProcess& child, const std::function<bool()>& stop)
{
    // Short enough that a cancel is seen at once, long enough to cost the child nothing.
    constexpr int kPollMs = 20;
    // Each 20 ms timeout asks stop. A true answer kills the child and returns false. A reaped
    // child returns true.
    while (!child.WaitFor(kPollMs)) {
        if (stop()) {
            child.Kill();
            return false;
        }
    }
    return true;
}

int RunToEnd(const std::string& program, const std::vector<std::string>& args, const std::string& workingDir,
             const std::vector<std::string>& environment, const std::function<void(ChildProcess&)>& wait)
{
    ChildProcess child;
    if (!child.Start(program, args, workingDir, ChildProcess::Output::Inherit, ChildProcess::Group::Own, environment))
        return -1;
    wait(child);
    // A failed start gives -1, and so does a child that did not exit normally.
    return child.Exited() ? child.ExitCode() : -1;
}

bool CanStart(const std::string& program)
{
    if (program.empty())
        return false;
    if (program.find('/') != std::string::npos)
        return IsExecutableFile(program);
    // The search of posix_spawnp: PATH, or its default when unset; an empty entry is ".".
    const char* path = std::getenv("PATH");
    // PATH "/usr/bin::/bin" tries /usr/bin/prog, ./prog and /bin/prog in that order.
    const std::string dirs = path ? path : "/bin:/usr/bin";
    std::size_t from = 0;
    for (;;) {
        const std::size_t colon = dirs.find(':', from);
        const std::string dir = dirs.substr(from, colon == std::string::npos ? std::string::npos : colon - from);
        if (IsExecutableFile((dir.empty() ? std::string(".") : dir) + "/" + program))
            return true;
        if (colon == std::string::npos)
            return false;
        from = colon + 1;
    }
}

std::vector<std::string> SplitCommandLine(const std::string& command)
{
    std::vector<std::string> args;
    std::string tmp;
    // In a "b c" d, the quote before b sets quoteCount to 1, and at b that turns inQuote on, so
    // the blank stays inside. The closing quote turns it off at the next blank, giving "a", "b c"
    // and "d". Two quotes in a row change nothing, and three give one literal quote.
    int quoteCount = 0;
    bool inQuote = false;
    // Same state machine as QProcess::splitCommand.
    for (std::size_t i = 0; i < command.size(); ++i) {
        if (command[i] == '"') {
            ++quoteCount;
            if (quoteCount == 3) {
                quoteCount = 0;
                tmp += command[i];
            }
            continue;
        }
        if (quoteCount) {
            if (quoteCount == 1)
                inQuote = !inQuote;
            quoteCount = 0;
        }
        if (!inQuote && (command[i] == ' ' || command[i] == '\t' || command[i] == '\n' ||
                         command[i] == '\r' || command[i] == '\v' || command[i] == '\f')) {
            if (!tmp.empty()) {
                args.push_back(tmp);
                tmp.clear();
            }
        } else {
            tmp += command[i];
        }
    }
    if (!tmp.empty())
        args.push_back(tmp);
    return args;
}

std::string JoinForShell(const std::vector<std::string>& args)
{
    std::string line;
    for (const std::string& arg : args) {
        if (!line.empty())
            line += ' ';
        // Only letters, digits and %+,-./:=@_ go out bare. Any other argument, the empty one
        // included (''), is single-quoted. The c != '\0' test is needed because strchr matches the
        // terminator.
        bool plain = !arg.empty();
        for (char c : arg)
            plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                              (c != '\0' && std::strchr("%+,-./:=@_", c)));
        if (plain) {
            line += arg;
            continue;
        }
        line += '\'';
        for (char c : arg) {
            // A single quote closes the quoting, adds an escaped quote and reopens, so it's
            // becomes 'it'\''s'.
            if (c == '\'')
                line += "'\\''";
            else
                line += c;
        }
        line += '\'';
    }
    return line;
}

}  // namespace platform
