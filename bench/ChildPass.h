// A benchmark's pass in a process of its own, so that its peak memory is its own and it can be
// held to one CPU (OpenCV's and our own threads then share that CPU too); and the process's
// memory figures.
#pragma once

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <string>

namespace bench {

// Allows this process the first CPU it may run on, and no other.
inline void KeepToOneCpu()
{
    cpu_set_t allowed, one;
    CPU_ZERO(&allowed);
    sched_getaffinity(0, sizeof allowed, &allowed);
    CPU_ZERO(&one);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &allowed)) {
            CPU_SET(cpu, &one);
            break;
        }
    sched_setaffinity(0, sizeof one, &one);
}

// Runs work(fd) in a forked child (held to one CPU when asked) and returns what it wrote to fd;
// ends the benchmark when the child fails. Fork before this process starts threads of its own.
inline std::string ChildPass(const std::function<bool(int fd)>& work, bool oneCpu)
{
    int fds[2];
    if (pipe(fds) != 0)
        std::exit(2);
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        if (oneCpu)
            KeepToOneCpu();
        _exit(work(fds[1]) ? 0 : 1);
    }
    close(fds[1]);
    std::string out;
    char buffer[65536];
    for (ssize_t got; (got = read(fds[0], buffer, sizeof buffer)) > 0;)
        out.append(buffer, std::size_t(got));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        std::fprintf(stderr, "a pass of the benchmark failed\n");
        std::exit(1);
    }
    return out;
}

// Runs this program (self) again with the arguments, in a process of its own that may start a
// screen's connection and threads of its own, and hands each line of its output to take; false
// when it failed.
template <class Take>
bool RunSelf(const char* self, const std::string& arguments, Take take)
{
    const std::string command = std::string("'") + self + "' " + arguments;
    FILE* child = popen(command.c_str(), "r");
    if (!child)
        return false;
    char text[512];
    while (std::fgets(text, sizeof text, child))
        take(text);
    return pclose(child) == 0;
}

// A field of /proc/self/status in bytes ("VmRSS", "VmHWM").
inline double StatusBytes(const char* field)
{
    std::ifstream in("/proc/self/status");
    std::string line;
    const std::size_t n = std::strlen(field);
    while (std::getline(in, line))
        if (line.compare(0, n, field) == 0 && line.size() > n && line[n] == ':')
            return std::strtod(line.c_str() + n + 1, nullptr) * 1024.0;
    return 0.0;
}

// From here on VmHWM is the peak since now.
inline void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

}  // namespace bench
