#include "view/cloudio/FileUtil.h"

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace cloudio {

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
    if (::close(fd) != 0 || ::rename(temp_.c_str(), path_.c_str()) != 0) {
        ::unlink(temp_.c_str());
        return false;
    }
    return true;
}

ScratchFolder::ScratchFolder()
{
    std::error_code ec;
    std::string tmpl = (std::filesystem::temp_directory_path(ec) / "tovak-XXXXXX").string();
    if (ec)
        tmpl = "/tmp/tovak-XXXXXX";
    if (mkdtemp(tmpl.data()))
        dir_ = tmpl + "/";
}

ScratchFolder::~ScratchFolder()
{
    if (!dir_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
}

bool ReadAt(int fd, void* buffer, std::size_t n, std::uint64_t position)
{
    char* p = static_cast<char*>(buffer);
    while (n > 0) {
        ssize_t got = ::pread(fd, p, n, static_cast<off_t>(position));
        if (got < 0 && errno == EINTR)
            continue;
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
