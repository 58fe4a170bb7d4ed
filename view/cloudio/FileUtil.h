// File helpers of the cloud readers and writers: a private scratch folder for exchange files
// and positioned reads. Saves go through platform::AtomicFile.
#pragma once

#include "platform/AtomicFile.h"
#include "platform/ScratchFolder.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace cloudio {

// Reads exactly n bytes at a file position; false on a read error or a short file.
bool ReadAt(int fd, void* buffer, std::size_t n, std::uint64_t position);

// The path made absolute against the current folder (tools run in another folder).
std::string AbsolutePath(const std::string& path);

}  // namespace cloudio
