#include "platform/RegularFile.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform {

RegularFileInput::RegularFileInput(const std::string& path)
{
    // Without O_NONBLOCK, opening a pipe would wait for its writer before fstat could refuse it;
    // a regular file reads the same either way.
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    struct stat st;
    if (fd_ < 0 || ::fstat(fd_, &st) != 0) {
        error_ = errno;
        refusal_ = error_ == ENOENT ? Refusal::Missing : Refusal::CannotOpen;
        return;
    }
    if (!S_ISREG(st.st_mode)) {
        refusal_ = S_ISDIR(st.st_mode) ? Refusal::Folder : Refusal::NotAFile;
        return;
    }
    size_ = std::uint64_t(st.st_size);
}

RegularFileInput::~RegularFileInput()
{
    if (fd_ >= 0)
        ::close(fd_);
}

namespace {

// Reads up to `limit` bytes; with `whole`, a file longer than that is refused.
bool Read(const std::string& path, std::uint64_t limit, bool whole, std::string* bytes)
{
    bytes->clear();
    const RegularFileInput file(path);
    const int fd = file.fd();
    bool ok = file.ok() && (!whole || file.size() <= limit);
    if (ok) {
        // Up to EOF, also when the file grew since fstat; one byte beyond `limit` tells a file
        // that is too long.
        const std::uint64_t cap = whole ? limit + 1 : limit;
        bytes->resize(std::size_t(std::min<std::uint64_t>(cap, file.size() + 1)));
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
