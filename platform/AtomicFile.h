// A file written under a temporary name beside its target and renamed over it only when
// complete, so a failed or interrupted save never replaces a good file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

// Writes to a fresh file beside the target and renames it over the target on Commit; a
// writer that is destroyed without a successful Commit leaves the target untouched. The
// temporary name is short (a target whose name is near the system's limit still saves) and
// held locked while written, so temporaries that a killed save left are told from those of
// saves still running and removed by the next save into the folder. The target keeps its
// permissions: a read-only file stays read-only.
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

    // Removes the temporaries in folder that no running save holds: those of saves that were
    // killed or died.
    static void RemoveLeftovers(const std::string& folder);

private:
    std::string path_;
    std::string temp_;
    int fd_ = -1;
    bool failed_ = false;
};

}  // namespace platform
