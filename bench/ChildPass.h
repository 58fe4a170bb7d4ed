// A benchmark's pass in a process of its own, so that its peak memory is its own and it can be
// held to one CPU (OpenCV's and our own threads then share that CPU too).
#pragma once

#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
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

}  // namespace bench
