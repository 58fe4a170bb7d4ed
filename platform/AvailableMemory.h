// How much memory work may plan on, for steps that size their parallelism by it.
#pragma once

#include <cstdint>

namespace platform {

// The memory the system could give this process now without swapping (MemAvailable), or
// half the physical memory when that cannot be read.
std::uint64_t AvailableMemoryBytes();

}  // namespace platform
