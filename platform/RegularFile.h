// Reading a file that must be a regular one. A named pipe, a device or a folder under the
// expected name is refused at once: opening a pipe waits for a writer, and reading one or a
// device may never end.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// A file opened for reading, or refused with the reason, and closed with the object.
class RegularFileInput {
public:
    enum class Refusal { None, Missing, CannotOpen, Folder, NotAFile };

    explicit RegularFileInput(const std::string& path);
    ~RegularFileInput();
    RegularFileInput(const RegularFileInput&) = delete;
    RegularFileInput& operator=(const RegularFileInput&) = delete;

    bool ok() const { return refusal_ == Refusal::None; }
    // The descriptor; -1 when refused.
    int fd() const { return ok() ? fd_ : -1; }
    Refusal refusal() const { return refusal_; }
    // errno of a file that could not be opened.
    int error() const { return error_; }
    // The size when it was opened.
    std::uint64_t size() const { return size_; }

private:
    int fd_ = -1;
    Refusal refusal_ = Refusal::None;
    int error_ = 0;
    std::uint64_t size_ = 0;
};

// The whole file; false when it is no regular file, cannot be read, or holds more than
// `limit` bytes (bytes is then empty).
bool ReadRegularFile(const std::string& path, std::uint64_t limit, std::string* bytes);

// The first `count` bytes of the file, fewer when it is shorter; false as above.
bool ReadRegularFileStart(const std::string& path, std::uint64_t count, std::string* bytes);

}  // namespace platform
