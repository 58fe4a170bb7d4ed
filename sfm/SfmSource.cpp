#include "sfm/SfmSource.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace sfm {
namespace {

bool Fail(const std::string& why, std::string* error)
{
    if (error)
        *error = why;
    return false;
}

}  // namespace

bool TextSource::Read(std::uint64_t offset, char* out, std::size_t n) const
{
    if (offset > text_.size() || n > text_.size() - offset)
        return false;
    std::memcpy(out, text_.data() + offset, n);
    return true;
}

FileSource::~FileSource()
{
    if (file_)
        std::fclose(file_);
}

bool FileSource::Open(const std::string& path, std::string* error)
{
    path_ = path;
    file_ = std::fopen(path.c_str(), "rb");
    if (!file_)
        return Fail("cannot open " + path, error);
    if (::fstat(fileno(file_), &stat_) != 0)
        return Fail("cannot read " + path, error);
    // A folder opens like a file and only fails (or seems endless) when read.
    if (!S_ISREG(stat_.st_mode))
        return Fail(path + (S_ISDIR(stat_.st_mode) ? " is a folder, not a file" : " is not a file"), error);
    return true;
}

bool FileSource::Read(std::uint64_t offset, char* out, std::size_t n) const
{
    while (n > 0) {
        const ssize_t got = ::pread(fileno(file_), out, n, static_cast<off_t>(offset));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        out += got;
        offset += static_cast<std::uint64_t>(got);
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

bool FileSource::Unchanged(std::string* error) const
{
    struct stat now;
    if (::fstat(fileno(file_), &now) != 0 || now.st_size != stat_.st_size ||
        now.st_mtim.tv_sec != stat_.st_mtim.tv_sec || now.st_mtim.tv_nsec != stat_.st_mtim.tv_nsec)
        return Fail(path_ + " has changed since it was read", error);
    return true;
}

}  // namespace sfm
