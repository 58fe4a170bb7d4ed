// A process and everything it started, however deep, seen through /proc. A child that shares
// its caller's process group cannot be told apart by its group: a wrapper script that does not
// exec its program waits, idle, while its own child works. This follows the parent links
// instead, to watch such a child whole and to end it whole.
#pragma once

#include <sys/types.h>

#include <vector>

namespace platform {

// What root and its descendants have done so far.
struct TreeUsage {
    // Processor time in clock ticks, user and system, with that of the ended children they
    // waited for; -1 when root is gone.
    long long ticks = -1;
    bool onDisk = false;  // one of them waits for the disk
};

TreeUsage UsageOfTree(pid_t root);

// root and its descendants, root first; empty when root is gone.
std::vector<pid_t> ProcessTree(pid_t root);

// Ends root and all its descendants with SIGKILL. Each is stopped as it is found, so that none
// starts another or slips out of the tree (its parent ending) while the tree is gathered. The
// processes signalled.
std::vector<pid_t> KillTree(pid_t root);

// Waits up to ms for the processes to end (ended but not yet reaped counts as ended); true
// when all have.
bool WaitUntilGone(const std::vector<pid_t>& pids, int ms);

}  // namespace platform
