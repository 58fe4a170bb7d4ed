// One of our console programs run as the pipeline runs it, with what it printed (standard
// output and error together, in order) and its exit code.
#pragma once

#include "platform/ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <vector>

namespace testing_support {

struct ProgramRun {
    int exitCode = -1;
    std::string printed;
};

// Any program found on the PATH, its arguments quoted for the shell.
inline ProgramRun RunCommand(const std::vector<std::string>& command)
{
    ProgramRun run;
    FILE* pipe = popen((platform::JoinForShell(command) + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    while (std::size_t n = fread(buffer, 1, sizeof buffer, pipe))
        run.printed.append(buffer, n);
    const int status = pclose(pipe);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// program: the name of a program in the build's program folder (TOVAK_BIN_DIR).
inline ProgramRun RunOurProgram(const std::string& program, const std::vector<std::string>& args)
{
    const char* bin = std::getenv("TOVAK_BIN_DIR");
    std::vector<std::string> command{std::string(bin ? bin : ".") + "/" + program};
    command.insert(command.end(), args.begin(), args.end());
    return RunCommand(command);
}

// True when the process has ended: a process that ended but is not yet reaped (by a parent that
// does not, or an init that is slow to) still answers kill; its state says Z.
inline bool ProcessGone(pid_t pid)
{
    if (kill(pid, 0) != 0)
        return errno == ESRCH;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const std::size_t close = line.rfind(')');
    return close != std::string::npos && line.compare(close, 3, ") Z") == 0;
}

// Whether the process is gone within ms: a killed process takes a moment to go after kill()
// has returned.
inline bool GoneWithin(pid_t pid, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    while (!ProcessGone(pid) && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ProcessGone(pid);
}

}  // namespace testing_support
