/*
 * Fixed-capacity point buffers backed by anonymous memory mappings rather than the heap. A block
 * is sized once by its constructor, filled by Push, read through begin/end, and unmapped by
 * Release, the destructor or a move-assignment over it. AppendBlocks drains a vector of blocks
 * into a cloud in order and unmaps each block right after its points are copied, so at most one
 * block's copy overlaps the grown cloud.
 */
#include "view/cloudio/PointBlock.h"

#include "view/cloudio/HugePages.h"

#include <new>
#include <sys/mman.h>
#include <utility>

namespace cloudio {

PointBlock::PointBlock(std::size_t capacity)
{
    // A zero capacity maps nothing and leaves data_ null, so Release later has nothing to unmap.
    if (capacity == 0)
        return;
    bytes_ = capacity * sizeof(Point);
    // mmap rather than malloc: freed blocks go straight back to the system instead of
    // lingering in the heap while the cloud they were copied into grows.
    void* p = mmap(nullptr, bytes_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) {
        bytes_ = 0;
        throw std::bad_alloc();
    }
    data_ = static_cast<Point*>(p);
    AdviseHugePages(p, bytes_);
}

// The source is left empty, so its destructor does not unmap the memory now owned here.
PointBlock::PointBlock(PointBlock&& o) noexcept
    : data_(std::exchange(o.data_, nullptr)), size_(std::exchange(o.size_, 0)), bytes_(std::exchange(o.bytes_, 0))
{
}

PointBlock& PointBlock::operator=(PointBlock&& o) noexcept
{
    // Without the self check, Release would unmap the very memory about to be kept.
    if (this != &o) {
        Release();
        data_ = std::exchange(o.data_, nullptr);
        size_ = std::exchange(o.size_, 0);
        bytes_ = std::exchange(o.bytes_, 0);
    }
    return *this;
}

void PointBlock::Release()
{
    if (data_)
        munmap(data_, bytes_);
    // The fields are reset so that a second Release, or the destructor after one, does nothing.
    data_ = nullptr;
    size_ = 0;
    bytes_ = 0;
}

void AppendBlocks(Cloud& cloud, std::vector<PointBlock>& blocks)
{
    // The final count, existing points plus every block, is passed to ReserveHuge before any
    // copying.
    std::size_t total = cloud.points.size();
    for (const PointBlock& b : blocks)
        total += b.size();
    ReserveHuge(cloud.points, total);
    for (PointBlock& b : blocks) {
        cloud.points.insert(cloud.points.end(), b.begin(), b.end());
        b.Release();
    }
    blocks.clear();
    // The result is an unorganised cloud: one row as wide as the point count.
    cloud.width = static_cast<std::uint32_t>(cloud.points.size());
    cloud.height = 1;
    cloud.is_dense = true;
}

}  // namespace cloudio
