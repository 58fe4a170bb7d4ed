#include "platform/AtomicFile.h"

#include <atomic>
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

AtomicFile::AtomicFile(const std::string& path) : path_(path)
{
    static std::atomic<unsigned> counter{0};
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = path_ + ".~" + std::to_string(getpid()) + "-" + std::to_string(counter++);
        // O_EXCL with mode 0666 lets the process's umask decide the final permissions.
        fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd_ < 0 && errno != EEXIST)
            break;
    }
}

AtomicFile::~AtomicFile()
{
    if (fd_ >= 0) {
        ::close(fd_);
        ::unlink(temp_.c_str());
    }
}

bool AtomicFile::Write(const void* data, std::size_t size)
{
    if (!ok())
        return false;
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::write(fd_, p, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            failed_ = true;
            return false;
        }
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

bool AtomicFile::WriteAt(const void* data, std::size_t size, std::uint64_t position)
{
    if (!ok())
        return false;
    if (::pwrite(fd_, data, size, static_cast<off_t>(position)) != static_cast<ssize_t>(size)) {
        failed_ = true;
        return false;
    }
    return true;
}

bool AtomicFile::Commit()
{
    if (!ok())
        return false;
    int fd = fd_;
    fd_ = -1;
    // On disk before the rename, so a crash leaves the old file or the whole new one.
    bool synced = ::fsync(fd) == 0;
    if (::close(fd) != 0 || !synced || ::rename(temp_.c_str(), path_.c_str()) != 0) {
        ::unlink(temp_.c_str());
        return false;
    }
    return true;
}

}  // namespace platform
