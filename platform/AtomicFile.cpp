#include "platform/AtomicFile.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <random>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace platform {

namespace {

constexpr std::string_view kPrefix = ".~tovak-";
constexpr std::size_t kRandomChars = 6;

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string RandomName()
{
    static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    thread_local std::mt19937_64 gen(
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        (static_cast<std::uint64_t>(::getpid()) << 32) ^ std::hash<std::thread::id>()(std::this_thread::get_id()));
    std::string name(kPrefix);
    for (std::size_t i = 0; i < kRandomChars; ++i)
        name += kChars[gen() % (sizeof kChars - 1)];
    return name;
}

bool IsTemporaryName(std::string_view name)
{
    return name.size() == kPrefix.size() + kRandomChars && name.substr(0, kPrefix.size()) == kPrefix;
}

bool AllDigits(std::string_view s)
{
    return !s.empty() && s.size() <= 9 && s.find_first_not_of("0123456789") == std::string_view::npos;
}

// Earlier versions named a temporary after its target: the target's name, ".~", their process
// id, "-" and a counter, and never locked it. Such a file is a leftover once that process is gone.
bool IsOldTemporaryOfAnEndedProcess(std::string_view name)
{
    const std::size_t mark = name.rfind(".~");
    if (mark == std::string_view::npos || mark == 0)
        return false;
    const std::string_view rest = name.substr(mark + 2);
    const std::size_t dash = rest.find('-');
    if (dash == std::string_view::npos || !AllDigits(rest.substr(0, dash)) || !AllDigits(rest.substr(dash + 1)))
        return false;
    const pid_t pid = static_cast<pid_t>(std::stol(std::string(rest.substr(0, dash))));
    return pid > 0 && ::kill(pid, 0) != 0 && errno == ESRCH;
}

bool SameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

}  // namespace

void AtomicFile::RemoveLeftovers(const std::string& folder)
{
    DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
    if (!dir)
        return;
    const int dfd = ::dirfd(dir);
    while (const dirent* entry = ::readdir(dir)) {
        const std::string_view name = entry->d_name;
        if (!IsTemporaryName(name) && !IsOldTemporaryOfAnEndedProcess(name))
            continue;
        const int fd = ::openat(dfd, entry->d_name, O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0)
            continue;
        // A save that runs holds its lock; one that was killed has let go of it.
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::fstatat(dfd, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 && SameFile(held, named))
            ::unlinkat(dfd, entry->d_name, 0);
        ::close(fd);
    }
    ::closedir(dir);
}

AtomicFile::AtomicFile(const std::string& path) : path_(path)
{
    const std::string folder = FolderOf(path_);
    RemoveLeftovers(folder);
    const std::string base = folder == "/" ? std::string() : folder;
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
        temp_ = base + "/" + RandomName();
        // O_EXCL with mode 0666 lets the process's umask decide a new file's permissions.
        const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) {
            if (errno == EEXIST)
                continue;
            break;
        }
        // Locked before anything is written. A cleaner that found it unlocked in the meantime
        // has removed it: start again under another name.
        while (::flock(fd, LOCK_EX) != 0 && errno == EINTR) {
        }
        struct stat held {}, named {};
        if (::fstat(fd, &held) == 0 && ::stat(temp_.c_str(), &named) == 0 && SameFile(held, named))
            fd_ = fd;
        else
            ::close(fd);
    }
}

AtomicFile::~AtomicFile()
{
    if (fd_ >= 0) {
        ::unlink(temp_.c_str());
        ::close(fd_);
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
    const int fd = fd_;
    fd_ = -1;
    bool good = true;
    struct stat target {};
    if (::stat(path_.c_str(), &target) == 0 && S_ISREG(target.st_mode))
        good = ::fchmod(fd, target.st_mode & 07777) == 0;
    // On disk before the rename, so a crash leaves the old file or the whole new one; renamed
    // while still locked, so that no cleaner takes it for a leftover.
    good = good && ::fsync(fd) == 0 && ::rename(temp_.c_str(), path_.c_str()) == 0;
    if (!good)
        ::unlink(temp_.c_str());
    ::close(fd);
    return good;
}

}  // namespace platform
