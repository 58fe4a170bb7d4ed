/*
 * Two checks on a project file path taken as raw bytes. The first scans a path that is not valid
 * UTF-8 for a Shift-JIS double-byte character whose second byte is a backslash. The second climbs
 * to the nearest folder that exists and asks statfs which file system type holds it.
 */
#include "project/ProjectPathCheck.h"

#include <filesystem>
#include <sys/vfs.h>

namespace {

bool IsValidUtf8(const std::string& text)
{
    std::size_t i = 0;
    const std::size_t n = text.size();
    while (i < n) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // follow is the number of continuation bytes the lead byte announces; for example 0xE3
        // gives 2, and a stray continuation byte or a longer form gives -1.
        int follow = c < 0x80 ? 0 : (c >> 5) == 0x6 ? 1 : (c >> 4) == 0xE ? 2 : (c >> 3) == 0x1E ? 3 : -1;
        // A sequence cut short by the end of the text fails: a two-byte lead as the last byte
        // makes i + 1 equal n.
        if (follow < 0 || i + follow >= n)
            return false;
        for (int k = 1; k <= follow; ++k)
            if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80)
                return false;
        i += follow + 1;
    }
    return true;
}

bool IsShiftJisLeadByte(unsigned char c)
{
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xEF);
}

}  // namespace

std::string FindBackslashTrailCharacter(const std::string& path)
{
    if (IsValidUtf8(path))
        return std::string();
    // A lead byte in the last position is left unchecked.
    for (std::size_t i = 0; i + 1 < path.size();) {
        if (IsShiftJisLeadByte(static_cast<unsigned char>(path[i]))) {
            if (path[i + 1] == '\\')
                return path.substr(i, 2);
            i += 2;
        } else {
            ++i;
        }
    }
    return std::string();
}

bool IsOnNetworkFileSystem(const std::string& path)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path probe = fs::absolute(fs::path(path.empty() ? "." : path), ec);
    // The loop stops at the root, which has no relative path. If absolute() fails, probe is empty,
    // statfs fails and the path counts as local.
    while (!fs::exists(probe, ec) && probe.has_relative_path())
        probe = probe.parent_path();
    struct statfs info;
    if (::statfs(probe.c_str(), &info) != 0)
        return false;
    switch (static_cast<unsigned long>(info.f_type)) {
    case 0x6969UL:      // NFS
    case 0x517BUL:      // SMB
    case 0xFF534D42UL:  // CIFS
    case 0xFE534D42UL:  // SMB2
    case 0x564CUL:      // NCP
    case 0x73757245UL:  // Coda
    case 0x5346414FUL:  // AFS
    case 0x01021997UL:  // 9P
    case 0x00C36400UL:  // Ceph
        return true;
    default:
        return false;
    }
}
