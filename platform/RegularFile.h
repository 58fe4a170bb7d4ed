// Reading a file that must be a regular one. A named pipe, a device or a folder under the
// expected name is refused at once: opening a pipe waits for a writer, and reading one or a
// device may never end.
#pragma once

#include <cstdint>
#include <string>

namespace platform {

// The whole file; false when it is no regular file, cannot be read, or holds more than
// `limit` bytes (bytes is then empty).
bool ReadRegularFile(const std::string& path, std::uint64_t limit, std::string* bytes);

// The first `count` bytes of the file, fewer when it is shorter; false as above.
bool ReadRegularFileStart(const std::string& path, std::uint64_t count, std::string* bytes);

}  // namespace platform
