// The memory the marker search sizes its workers by, on the system and on trees of /proc and
// /sys as Linux shows them under cgroup v2, v1 and both, on a host and in containers.
#include "platform/AvailableMemory.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// One gibibyte, 1 << 30 = 1073741824 bytes, so every limit, usage and expected value below reads
// as a whole number of GiB.
constexpr std::uint64_t kGiB = std::uint64_t(1) << 30;

// Reads the real machine rather than a fake tree, so only bounds can be checked: the result is
// above zero and at most the physical memory.
TEST(AvailableMemory, IsSomethingAndNoMoreThanThereIs)
{
    const std::uint64_t available = platform::AvailableMemoryBytes();
    EXPECT_GT(available, 0u);
    // The upper bound is the total RAM, the count of physical pages times the page size.
    EXPECT_LE(available, std::uint64_t(sysconf(_SC_PHYS_PAGES)) * std::uint64_t(sysconf(_SC_PAGE_SIZE)));
}

// Mount lines as /proc/self/mountinfo writes them.
const std::string kV2Mount = "35 24 0:30 / /sys/fs/cgroup rw,nosuid,nodev,noexec,relatime shared:9 - cgroup2 cgroup2 rw,nsdelegate\n";
// A hybrid layout: a tmpfs at /sys/fs/cgroup holds v1 hierarchies and a cgroup2 mount at unified.
// Only the memory line names the memory controller, so the v1 files under memory/ are the ones
// that limit.
const std::string kHybridMounts =
    "31 22 0:28 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "32 31 0:29 / /sys/fs/cgroup/cpu,cpuacct rw,relatime - cgroup cgroup rw,cpu,cpuacct\n"
    "35 31 0:32 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n"
    "41 31 0:38 / /sys/fs/cgroup/unified rw,relatime - cgroup2 cgroup2 rw\n";

// Each case builds a fake root and expects the smaller of MemAvailable and the room left, limit
// minus use, in the own group and every group above it. In "a group above", app.slice has 8 − 6 =
// 2 GiB left, under the 20 GiB free, so 2 GiB is expected. A group over its limit gives 0, not a
// wrapped-around number.
TEST(AvailableMemory, IsNoMoreThanTheRoomUnderTheControlGroupsLimits)
{
    // MemAvailable is written as free / 1024 = 20971520 kB. The cases with no binding limit expect
    // exactly 20 GiB back, so the kB figure must be scaled back to bytes.
    const std::uint64_t free = 20 * kGiB;
    // The cgroup and mountinfo fields become proc/self/cgroup and proc/self/mountinfo, and
    // available is the result expected for that tree.
    const struct {
        const char* what;
        std::string cgroup, mountinfo;
        std::map<std::string, std::string> files;  // below /sys/fs/cgroup
        std::uint64_t available;
    } cases[] = {
        {"v2 without a limit", "0::/user.slice/session-2.scope\n", kV2Mount,
         {{"user.slice/session-2.scope/memory.max", "max\n"}, {"user.slice/session-2.scope/memory.current", "1000\n"},
          {"user.slice/memory.max", "max\n"}, {"user.slice/memory.current", "5000\n"}},
         free},
        {"v2 limit of the own group", "0::/app.slice/tovak.service\n", kV2Mount,
         {{"app.slice/tovak.service/memory.max", std::to_string(4 * kGiB) + "\n"},
          {"app.slice/tovak.service/memory.current", std::to_string(kGiB) + "\n"}},
         3 * kGiB},
        {"v2 limit of a group above", "0::/app.slice/tovak.service\n", kV2Mount,
         {{"app.slice/tovak.service/memory.max", "max\n"}, {"app.slice/tovak.service/memory.current", "0\n"},
          {"app.slice/memory.max", std::to_string(8 * kGiB) + "\n"},
          {"app.slice/memory.current", std::to_string(6 * kGiB) + "\n"}},
         2 * kGiB},
        {"v2 group using more than its limit", "0::/a\n", kV2Mount,
         {{"a/memory.max", std::to_string(kGiB) + "\n"}, {"a/memory.current", std::to_string(2 * kGiB) + "\n"}}, 0},
        {"a limit above the free memory", "0::/a\n", kV2Mount,
         {{"a/memory.max", std::to_string(64 * kGiB) + "\n"}, {"a/memory.current", "0\n"}}, free},
        {"container with its own cgroup namespace", "0::/\n", kV2Mount,
         {{"memory.max", std::to_string(6 * kGiB) + "\n"}, {"memory.current", std::to_string(kGiB) + "\n"}}, 5 * kGiB},
        {"v1 memory limit beside v2 without the memory controller",
         "12:memory:/process_api/job7\n4:cpu,cpuacct:/process_api/job7\n0::/\n", kHybridMounts,
         {{"memory/process_api/job7/memory.limit_in_bytes", std::to_string(3 * kGiB) + "\n"},
          {"memory/process_api/job7/memory.usage_in_bytes", std::to_string(kGiB) + "\n"},
          {"memory/process_api/memory.limit_in_bytes", "9223372036854771712\n"},
          {"memory/process_api/memory.usage_in_bytes", std::to_string(kGiB) + "\n"}},
         2 * kGiB},
        {"v1 container: the mount's root is the own group", "12:memory:/docker/4f2a\n",
         "35 31 0:32 /docker/4f2a /sys/fs/cgroup/memory ro,relatime - cgroup cgroup rw,memory\n",
         {{"memory/memory.limit_in_bytes", std::to_string(kGiB) + "\n"}, {"memory/memory.usage_in_bytes", "0\n"}},
         kGiB},
        {"v2 mounted where a blank is in the path", "0::/a\n",
         "35 24 0:30 / /sys/fs/cgroup/my\\040groups rw - cgroup2 cgroup2 rw\n",
         {{"my groups/a/memory.max", std::to_string(kGiB) + "\n"}, {"my groups/a/memory.current", "0\n"}}, kGiB},
        {"no cgroup files at all", "0::/a\n", kV2Mount, {}, free},
        {"a group path that is not absolute names no group", "0::a\n", kV2Mount,
         {{"a/memory.max", std::to_string(kGiB) + "\n"}, {"a/memory.current", "0\n"}}, free},
    };
    for (const auto& c : cases) {
        // Tags any failure with the case's name, since every case runs through the same EXPECT_EQ.
        SCOPED_TRACE(c.what);
        TempDir root;
        // proc/self must exist before the cgroup and mountinfo files are written into it.
        std::filesystem::create_directories(root.file("proc/self"));
        // MemFree is far below MemAvailable. The no-limit cases expect the MemAvailable figure,
        // which shows that line is the one used.
        WriteFileBytes(root.file("proc/meminfo"), "MemTotal:       24000000 kB\nMemFree:         1000000 kB\n"
                                                  "MemAvailable:   " + std::to_string(free / 1024) + " kB\n");
        WriteFileBytes(root.file("proc/self/cgroup"), c.cgroup);
        WriteFileBytes(root.file("proc/self/mountinfo"), c.mountinfo);
        for (const auto& [name, text] : c.files) {
            const std::filesystem::path path = root.path() / "sys/fs/cgroup" / name;
            // Nested group paths such as user.slice/session-2.scope need their folders created
            // first.
            std::filesystem::create_directories(path.parent_path());
            WriteFileBytes(path.string(), text);
        }
        // The root argument makes the function read /proc and /sys from inside the temporary
        // folder instead of the live system.
        EXPECT_EQ(platform::AvailableMemoryBytes(root.path().string()), c.available);
    }
}

}  // namespace
