// File helpers of the cloud readers and writers: writing under a temporary name so that a
// failed save never replaces a good file, and a private scratch folder for exchange files.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cloudio {

// Writes to a fresh file beside the target and renames it over the target on Commit; a
// writer that is destroyed without a successful Commit leaves the target untouched.
class AtomicFile {
public:
    explicit AtomicFile(const std::string& path);
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    bool ok() const { return fd_ >= 0 && !failed_; }
    bool Write(const void* data, std::size_t size);
    bool Write(std::string_view text) { return Write(text.data(), text.size()); }
    // Overwrites bytes already written (a header completed at the end).
    bool WriteAt(const void* data, std::size_t size, std::uint64_t position);
    bool Commit();

private:
    std::string path_;
    std::string temp_;
    int fd_ = -1;
    bool failed_ = false;
};

// A new folder of this process only, removed with its content on destruction.
class ScratchFolder {
public:
    ScratchFolder();
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool ok() const { return !dir_.empty(); }
    // The folder with a trailing '/'; empty when it could not be made.
    const std::string& Path() const { return dir_; }
    std::string File(const std::string& name) const { return dir_ + name; }

private:
    std::string dir_;
};

// Reads exactly n bytes at a file position; false on a read error or a short file.
bool ReadAt(int fd, void* buffer, std::size_t n, std::uint64_t position);

// The path made absolute against the current folder (tools run in another folder).
std::string AbsolutePath(const std::string& path);

}  // namespace cloudio
