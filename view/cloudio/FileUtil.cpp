/*
 * Reads exact byte counts at file positions and makes paths absolute. A failed resolution hands
 * back the path unchanged.
 */
#include "view/cloudio/FileUtil.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace cloudio {

bool ReadAt(int fd, void* buffer, std::size_t n, std::uint64_t position)
{
    char* p = static_cast<char*>(buffer);
    while (n > 0) {
        ssize_t got = ::pread(fd, p, n, static_cast<off_t>(position));
        if (got < 0 && errno == EINTR)
            continue;
        // A zero return means the file ended before n bytes arrived, so it fails just as a read
        // error does.
        if (got <= 0)
            return false;
        p += got;
        n -= static_cast<std::size_t>(got);
        position += static_cast<std::uint64_t>(got);
    }
    return true;
}

std::string AbsolutePath(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path abs = std::filesystem::absolute(path, ec);
    return ec ? path : abs.lexically_normal().string();
}

}  // namespace cloudio
