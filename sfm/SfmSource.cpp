/*
 * Reads the scene's text back by byte offset, either from a copy held in memory or from a file
 * kept open since it was read. FileSource::Open stores the file's stat, which Size reports and
 * Unchanged later compares against. The message helpers turn stat and errno results into the texts
 * shown to the user.
 */
#include "sfm/SfmSource.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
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
    // Comparing n against size minus offset, rather than offset plus n against size, avoids
    // overflowing the sum.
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

bool FileSource::Open(const std::string& path, const std::string& name, std::string* error)
{
    name_ = name;
    // Without O_NONBLOCK, opening a named pipe would wait for its writer before fstat could
    // refuse it; a regular file reads the same either way.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return Fail(CannotOpen(name, errno), error);
    // Once fdopen succeeds, the stream owns fd. Later failures leave file_ set, and the destructor
    // closes it.
    file_ = ::fdopen(fd, "rb");
    if (!file_) {
        ::close(fd);
        return Fail(name + " を読めません。", error);
    }
    if (::fstat(fd, &stat_) != 0)
        return Fail(name + " を読めません。", error);
    // A folder opens like a file and only fails (or seems endless) when read.
    const std::string notAFile = NotAFile(name, stat_);
    return notAFile.empty() || Fail(notAFile, error);
}

bool FileSource::Read(std::uint64_t offset, char* out, std::size_t n) const
{
    while (n > 0) {
        // pread reads at the given offset without moving the stream's position. Short reads are
        // continued, EINTR is retried, and a return of 0 (end of file) counts as failure.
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
    // The file counts as unchanged only when its size and modification time, down to the
    // nanosecond, match what Open recorded.
    if (::fstat(fileno(file_), &now) != 0 || now.st_size != stat_.st_size ||
        now.st_mtim.tv_sec != stat_.st_mtim.tv_sec || now.st_mtim.tv_nsec != stat_.st_mtim.tv_nsec)
        return Fail(name_ + " は読み込んだ後に書き換えられています。", error);
    return true;
}

std::string NotAFile(const std::string& path, const struct stat& st)
{
    if (S_ISREG(st.st_mode))
        return std::string();
    return path + (S_ISDIR(st.st_mode) ? " はフォルダーです。ファイルではありません。" : " はファイルではありません。");
}

std::string CannotOpen(const std::string& path, int error)
{
    switch (error) {
    case ENOENT: return path + " がありません。";
    case EACCES:
    case EPERM: return path + " を読む権限がありません。";
    default: return path + " を開けません。";
    }
}

}  // namespace sfm
