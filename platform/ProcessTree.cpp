/*
 * Reads /proc/<pid>/stat for every process into ProcessInfo records sorted by parent, then follows
 * parent links breadth-first from given roots to gather a whole tree. UsageOfTree adds up the
 * tree's processor ticks and notes any process in disk wait; ProcessTree lists its pids. KillTree
 * repeats the gathering, stopping each process as it is found, until a round finds nothing new,
 * and only then sends SIGKILL to all of them. WaitUntilGone polls the same stat files until each
 * pid is unreadable, a zombie or dead.
 */
#include "platform/ProcessTree.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

namespace platform {
namespace {

struct ProcessInfo {
    pid_t pid = 0;
    pid_t parent = 0;
    char state = '?';
    long long ticks = 0;
};

// The fields of /proc/<pid>/stat that tell who started a process and what it did.
bool ReadInfo(pid_t pid, ProcessInfo* info)
{
    // "/proc/" plus a pid of at most ten digits plus "/stat" fits in 32 bytes with its terminator.
    char path[32];
    std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    // A single read into 1023 bytes; the terminator needs the last byte.
    char text[1024];
    ssize_t n;
    do {
        n = ::read(fd, text, sizeof text - 1);
    } while (n < 0 && errno == EINTR);
    ::close(fd);
    if (n <= 0)
        return false;
    text[n] = '\0';
    // After the program's name, which may hold blanks and parentheses: state (3), parent (4),
    // ..., user and system time (14, 15), those of the children waited for (16, 17).
    const char* p = std::strrchr(text, ')');
    if (!p || p[1] != ' ' || !p[2])
        return false;
    info->pid = pid;
    info->state = p[2];
    p += 3;
    // fields[k] is stat field k+4: fields[0] is the parent (4), and fields[10..13] are fields 14
    // to 17, the four time counts.
    long long fields[15] = {};
    for (long long& field : fields) {
        char* end = nullptr;
        // A field that is not a number ends the parse as a failure, so a cut or odd line yields no
        // record.
        field = std::strtoll(p, &end, 10);
        if (end == p)
            return false;
        p = end;
    }
    info->parent = static_cast<pid_t>(fields[0]);
    info->ticks = fields[10] + fields[11] + fields[12] + fields[13];
    return true;
}

// Every process there is, sorted by parent.
std::vector<ProcessInfo> AllProcesses()
{
    std::vector<ProcessInfo> all;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return all;
    while (const dirent* e = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(e->d_name, &end, 10);
        ProcessInfo info;
        if (pid > 0 && *end == '\0' && ReadInfo(static_cast<pid_t>(pid), &info))
            all.push_back(info);
    }
    ::closedir(proc);
    // Sorted by parent so that Descendants can find all children of one pid with lower_bound as
    // one contiguous run.
    std::sort(all.begin(), all.end(), [](const ProcessInfo& a, const ProcessInfo& b) { return a.parent < b.parent; });
    return all;
}

// The roots found in all and their descendants, each once, roots first.
std::vector<ProcessInfo> Descendants(const std::vector<ProcessInfo>& all, const std::vector<pid_t>& roots)
{
    std::vector<ProcessInfo> tree;
    for (pid_t root : roots)
        for (const ProcessInfo& p : all)
            if (p.pid == root)
                tree.push_back(p);
    // tree grows while it is scanned, so each added child is later scanned for its own children: a
    // breadth-first walk that ends when no entry adds more.
    for (std::size_t i = 0; i < tree.size(); ++i) {
        const pid_t parent = tree[i].pid;
        auto it = std::lower_bound(all.begin(), all.end(), parent,
                                   [](const ProcessInfo& p, pid_t value) { return p.parent < value; });
        for (; it != all.end() && it->parent == parent; ++it)
            if (std::none_of(tree.begin(), tree.end(), [&](const ProcessInfo& t) { return t.pid == it->pid; }))
                tree.push_back(*it);
    }
    return tree;
}

}  // namespace

TreeUsage UsageOfTree(pid_t root)
{
    TreeUsage usage;
    const std::vector<ProcessInfo> tree = Descendants(AllProcesses(), {root});
    if (tree.empty())
        return usage;
    // ticks changes from -1 to 0 only once root was found, so a vanished root keeps -1.
    usage.ticks = 0;
    for (const ProcessInfo& p : tree) {
        usage.ticks += p.ticks;
        // 'D' is the uninterruptible (disk) sleep state.
        usage.onDisk = usage.onDisk || p.state == 'D';
    }
    return usage;
}

std::vector<pid_t> ProcessTree(pid_t root)
{
    std::vector<pid_t> pids;
    for (const ProcessInfo& p : Descendants(AllProcesses(), {root}))
        pids.push_back(p.pid);
    return pids;
}

std::vector<pid_t> KillTree(pid_t root)
{
    // Stopped processes start nothing and do not end, so their children stay theirs: gathering
    // from all stopped so far ends when a round finds none new.
    std::vector<pid_t> stopped;
    std::vector<pid_t> roots = {root};
    for (int round = 0; round < 1000; ++round) {
        bool found = false;
        for (const ProcessInfo& p : Descendants(AllProcesses(), roots)) {
            // Zombies have already ended and are not stopped; pids stopped in an earlier round are
            // not signalled again.
            if (p.state == 'Z' || std::find(stopped.begin(), stopped.end(), p.pid) != stopped.end())
                continue;
            // A failed kill (the process just ended, or may not be signalled) leaves it out of
            // stopped and out of the result.
            if (::kill(p.pid, SIGSTOP) == 0) {
                stopped.push_back(p.pid);
                found = true;
            }
        }
        if (!found)
            break;
        // The next round starts from every stopped process, catching children started between
        // reading /proc and the stop.
        roots = stopped;
    }
    for (pid_t pid : stopped)
        ::kill(pid, SIGKILL);
    return stopped;
}

bool WaitUntilGone(const std::vector<pid_t>& pids, int ms)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    for (;;) {
        bool gone = true;
        for (pid_t pid : pids) {
            ProcessInfo info;
            // A pid counts as gone when its stat cannot be read, or its state is 'Z' (zombie) or
            // 'X' (dead).
            gone = gone && (!ReadInfo(pid, &info) || info.state == 'Z' || info.state == 'X');
        }
        if (gone || std::chrono::steady_clock::now() >= deadline)
            return gone;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace platform
