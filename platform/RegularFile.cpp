#include "platform/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {
namespace {

// Reads up to `limit` bytes; with `whole`, a file longer than that is refused.
bool Read(const std::string& path, std::uint64_t limit, bool whole, std::string* bytes)
{
    bytes->clear();
    // Without O_NONBLOCK, opening a pipe would wait for its writer before fstat could refuse it.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return false;
    struct stat st;
    bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && (!whole || std::uint64_t(st.st_size) <= limit);
    if (ok) {
        // Up to EOF, also when the file grew since fstat; one byte beyond `limit` tells a file
        // that is too long.
        const std::uint64_t cap = whole ? limit + 1 : limit;
        bytes->resize(std::size_t(std::min<std::uint64_t>(cap, std::uint64_t(st.st_size) + 1)));
        std::size_t got = 0;
        while (got < cap) {
            if (got == bytes->size())
                bytes->resize(std::size_t(std::min<std::uint64_t>(cap, 2 * std::uint64_t(got) + 65536)));
            const ssize_t n = ::read(fd, bytes->data() + got, bytes->size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                ok = n == 0;
                break;
            }
            got += std::size_t(n);
        }
        ok = ok && !(whole && got > limit);
        bytes->resize(got);
    }
    ::close(fd);
    if (!ok)
        bytes->clear();
    return ok;
}

}  // namespace

bool ReadRegularFile(const std::string& path, std::uint64_t limit, std::string* bytes)
{
    return Read(path, limit, true, bytes);
}

bool ReadRegularFileStart(const std::string& path, std::uint64_t count, std::string* bytes)
{
    return Read(path, count, false, bytes);
}

}  // namespace platform
