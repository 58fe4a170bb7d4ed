// Large buffers in huge pages where the system offers them (transparent huge pages in
// "madvise" mode): a cloud of tens of millions of points otherwise spends most of its load
// time faulting in 4 KiB pages one by one.
#pragma once

#include <cstddef>
#include <cstdint>
#include <sys/mman.h>

namespace cloudio {

inline void AdviseHugePages(const void* data, std::size_t bytes)
{
    constexpr std::uintptr_t kPage = 4096;
    const auto b = reinterpret_cast<std::uintptr_t>(data);
    const std::uintptr_t start = (b + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (b + bytes) & ~(kPage - 1);
    if (data && end > start)
        madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
}

// Room for n points in the vector, advised before anything touches it.
template <class Vector>
void ReserveHuge(Vector& v, std::size_t n)
{
    v.reserve(n);
    AdviseHugePages(v.data(), n * sizeof(typename Vector::value_type));
}

}  // namespace cloudio
