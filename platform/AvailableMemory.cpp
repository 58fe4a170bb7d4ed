/*
 * Works out how many bytes a step may plan on from the Linux files below an optional root. It
 * starts from MemAvailable in meminfo, then for each control group line of the process finds the
 * mount showing that hierarchy and the room left under the limits of the group and each group
 * above it. The smallest figure wins. The two text helpers turn a refused size into the user's
 * message in whole megabytes.
 */
#include "platform/AvailableMemory.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <limits>
#include <optional>
#include <sstream>
#include <unistd.h>
#include <vector>

namespace platform {
namespace {

// Used both for a "max" file and for a group path that cannot be placed, so std::min leaves the
// other figure as it is.
constexpr std::uint64_t kNoLimit = std::numeric_limits<std::uint64_t>::max();

std::uint64_t MemAvailable(const std::string& root)
{
    // meminfo counts kilobytes: "MemAvailable: 2048000 kB" gives 2048000 × 1024 = 2097152000
    // bytes.
    if (FILE* f = std::fopen((root + "/proc/meminfo").c_str(), "r")) {
        char line[256];
        unsigned long long kb = 0;
        bool found = false;
        while (!found && std::fgets(line, sizeof line, f))
            found = std::sscanf(line, "MemAvailable: %llu kB", &kb) == 1;
        std::fclose(f);
        if (found)
            return std::uint64_t(kb) * 1024;
    }
    // Without that line, half of the physical pages times the page size, or 1 GiB when sysconf
    // reports neither.
    const long pages = sysconf(_SC_PHYS_PAGES), pageSize = sysconf(_SC_PAGE_SIZE);
    return pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) / 2 : std::uint64_t(1) << 30;
}

// A missing file yields no lines, so the cgroup loop below then adds no limit.
std::vector<std::string> Lines(const std::string& path)
{
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

std::vector<std::string> Split(const std::string& text, char separator)
{
    std::vector<std::string> parts;
    std::stringstream in(text);
    for (std::string part; std::getline(in, part, separator);)
        parts.push_back(part);
    return parts;
}

// A number of bytes as the cgroup files give it; "max" is no limit, anything else unknown.
std::optional<std::uint64_t> ReadBytes(const std::string& path)
{
    std::ifstream in(path);
    std::string word;
    if (!(in >> word))
        return std::nullopt;
    if (word == "max")
        return kNoLimit;
    // The whole word must parse: "12k" or "-1" gives nullopt, which the caller skips rather than
    // reading as zero.
    std::uint64_t value = 0;
    const auto r = std::from_chars(word.data(), word.data() + word.size(), value);
    if (r.ec != std::errc() || r.ptr != word.data() + word.size())
        return std::nullopt;
    return value;
}

// mountinfo writes blanks, tabs, newlines and backslashes in paths as \ and three octal digits.
std::string Unescape(const std::string& field)
{
    std::string out;
    for (std::size_t i = 0; i < field.size(); ++i) {
        // i + 3 < size keeps the three digits inside the field: "\040" becomes 4 × 8 = 32, a
        // blank. A backslash without three octal digits is copied as is.
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::all_of(field.begin() + i + 1, field.begin() + i + 4, [](char c) { return c >= '0' && c <= '7'; })) {
            out += char((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

// A group's directory is mountPoint plus its path with root cut off the front.
struct CgroupMount {
    std::string root;        // the group the mount shows at its mount point
    std::string mountPoint;
};

// The mount of the v2 hierarchy (memoryV1 false) or of the v1 hierarchy with the memory
// controller.
std::optional<CgroupMount> FindMount(const std::vector<std::string>& mountinfo, bool memoryV1)
{
    // A line holds the mount's root in field 3 and its mount point in field 4, then a lone "-",
    // the type, the source and the super options. At least four fields from the dash keep dash[3]
    // in range. The first match is taken.
    for (const std::string& line : mountinfo) {
        std::istringstream in(line);
        std::vector<std::string> fields;
        for (std::string f; in >> f;)
            fields.push_back(f);
        const auto dash = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4)
            continue;
        const std::string& type = dash[1];
        const std::vector<std::string> options = Split(dash[3], ',');
        // A v1 hierarchy is told by the controller in its super options, such as "rw,memory". For
        // v2 the type alone is enough.
        const bool match = memoryV1 ? type == "cgroup" && std::count(options.begin(), options.end(), "memory") > 0
                                    : type == "cgroup2";
        if (match)
            return CgroupMount{Unescape(fields[3]), Unescape(fields[4])};
    }
    return std::nullopt;
}

// The least room under the limits of the group `path` and the groups above it that the mount
// shows.
std::uint64_t RoomUnderLimits(const std::string& root, const CgroupMount& mount, std::string path,
                              const char* limitFile, const char* usageFile)
{
    // The mount shows the hierarchy from its root down; a group outside that is not seen, and
    // neither is one named by anything but an absolute path.
    std::string below;
    if (path.empty() || path[0] != '/')
        return kNoLimit;
    // With root "/" the path is used whole. With root "/a", the path "/a/b" leaves "/b".
    if (mount.root == "/")
        below = path;
    else if (path == mount.root || path.compare(0, mount.root.size() + 1, mount.root + "/") == 0)
        below = path.substr(mount.root.size());
    std::uint64_t room = kNoLimit;
    // Walks up a level at a time. For below "/a/b" it reads mountPoint/a/b/, mountPoint/a/ and
    // then mountPoint/ itself. Each level's room is limit less usage, or 0 once usage passes the
    // limit. A level whose files are missing or read "max" adds nothing.
    for (;;) {
        const std::string dir = root + mount.mountPoint + (below == "/" ? "" : below) + "/";
        const std::optional<std::uint64_t> limit = ReadBytes(dir + limitFile), usage = ReadBytes(dir + usageFile);
        if (limit && usage && *limit != kNoLimit)
            room = std::min(room, *limit > *usage ? *limit - *usage : 0);
        if (below.empty() || below == "/")
            break;
        // below starts with a slash here, so erasing at 0 empties it for the last round.
        below.erase(below.rfind('/'));
    }
    return room;
}

}  // namespace

std::uint64_t AvailableMemoryBytes() { return AvailableMemoryBytes(std::string()); }

std::uint64_t AvailableMemoryBytes(const std::string& root)
{
    std::uint64_t available = MemAvailable(root);
    const std::vector<std::string> mountinfo = Lines(root + "/proc/self/mountinfo");
    // Lines of "hierarchy:controllers:path"; v2's has hierarchy 0 and no controllers.
    for (const std::string& line : Lines(root + "/proc/self/cgroup")) {
        // "0::/user.slice/app" splits at its first two colons into hierarchy 0, no controllers and
        // the path. "4:memory:/job" is a v1 memory line. The path is everything after the second
        // colon.
        const std::size_t first = line.find(':'), second = line.find(':', first + 1);
        if (first == std::string::npos || second == std::string::npos)
            continue;
        const std::string controllers = line.substr(first + 1, second - first - 1), path = line.substr(second + 1);
        const std::vector<std::string> names = Split(controllers, ',');
        // Each match can only lower available, so a process in both kinds of group gets the
        // smaller room.
        if (line.compare(0, 2, "0:") == 0 && controllers.empty()) {
            if (auto mount = FindMount(mountinfo, false))
                available = std::min(available, RoomUnderLimits(root, *mount, path, "memory.max", "memory.current"));
        } else if (std::count(names.begin(), names.end(), "memory") > 0) {
            if (auto mount = FindMount(mountinfo, true))
                available = std::min(available, RoomUnderLimits(root, *mount, path, "memory.limit_in_bytes",
                                                                "memory.usage_in_bytes"));
        }
    }
    return available;
}

namespace {

// Whole millions, rounded up or down: a refusal never shows two equal figures.
std::string Millions(std::uint64_t n, bool up) { return std::to_string(n / 1'000'000 + (up && n % 1'000'000 ? 1 : 0)); }

std::string ImageSize(std::uint64_t width, std::uint64_t height)
{
    return "画像の大きさ " + std::to_string(width) + " × " + std::to_string(height);
}

}  // namespace

std::string MemoryShortfallText(std::uint64_t width, std::uint64_t height, const std::string& use,
                                std::uint64_t needed, std::uint64_t available)
{
    // Rounding reads a need of 1,500,000 bytes as "2 MB" and 1,999,999 bytes free as "1 MB".
    return ImageSize(width, height) + " の" + use + "に " + Millions(needed, true) + " MB 必要ですが、空きメモリーは " +
           Millions(available, false) + " MB です";
}

std::string PixelLimitText(std::uint64_t width, std::uint64_t height, const std::string& what, std::uint64_t limit)
{
    // N is width × height rounded up: 4001 × 3000 = 12,003,000 reads as 13, while the limit is
    // rounded down.
    return ImageSize(width, height) + " (" + Millions(width * height, true) + " メガ画素) が" + what + "の上限 " +
           Millions(limit, false) + " メガ画素を超えています";
}

}  // namespace platform
