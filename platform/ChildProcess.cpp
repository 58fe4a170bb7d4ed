#include "platform/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace platform {

ChildProcess::~ChildProcess()
{
    if (Running())
        Terminate(500);
}

bool ChildProcess::Start(const std::string& program, const std::vector<std::string>& args,
                         const std::string& workingDir, Output output, Group group)
{
    if (Running() || program.empty())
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
    }
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    if (!workingDir.empty())
        posix_spawn_file_actions_addchdir_np(&actions, workingDir.c_str());

    pid_t pid = -1;
    int rc = posix_spawnp(&pid, program.c_str(), &actions, &attr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attr);
    if (rc != 0) {
        pid_ = -1;
        return false;
    }
    pid_ = pid;
    return true;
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

bool ChildProcess::WaitFor(int timeoutMs)
{
    if (pid_ <= 0 || finished_)
        return true;
    if (timeoutMs < 0)
        return Reap(true);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        if (Reap(false))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ChildProcess::Terminate(int graceMs)
{
    if (pid_ <= 0 || finished_)
        return;
    const pid_t target = ownGroup_ ? -pid_ : pid_;
    kill(target, SIGTERM);
    if (!WaitFor(graceMs)) {
        kill(target, SIGKILL);
        Reap(true);
    }
    // Grandchildren that ignored SIGTERM still go.
    if (ownGroup_)
        kill(-pid_, SIGKILL);
}

std::vector<std::string> SplitCommandLine(const std::string& command)
{
    std::vector<std::string> args;
    std::string tmp;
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
