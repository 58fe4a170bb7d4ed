// A file written under a temporary name beside its target and renamed over it only when
// complete, so a failed or interrupted save never replaces a good file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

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

}  // namespace platform
