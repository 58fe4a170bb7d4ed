// File helpers of the cloud readers and writers: a private scratch folder for exchange files
// and positioned reads. Saves go through platform::AtomicFile.
#pragma once

#include "platform/AtomicFile.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cloudio {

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
