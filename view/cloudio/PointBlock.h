// A fixed-size run of points in memory of its own, given back to the system as soon as it
// is dropped. Readers parse into such blocks in parallel and then append them to the cloud
// one by one, so a load needs little more memory than the cloud itself.
#pragma once

#include "view/cloudio/CloudTypes.h"

#include <cstddef>
#include <new>
#include <vector>

namespace cloudio {

class PointBlock {
public:
    PointBlock() = default;
    explicit PointBlock(std::size_t capacity);  // throws std::bad_alloc
    ~PointBlock() { Release(); }
    PointBlock(PointBlock&& o) noexcept;
    PointBlock& operator=(PointBlock&& o) noexcept;
    PointBlock(const PointBlock&) = delete;
    PointBlock& operator=(const PointBlock&) = delete;

    void Push(const Point& p) { new (data_ + size_++) Point(p); }
    std::size_t size() const { return size_; }
    const Point* begin() const { return data_; }
    const Point* end() const { return data_ + size_; }
    void Release();

private:
    Point* data_ = nullptr;
    std::size_t size_ = 0;
    std::size_t bytes_ = 0;
};

// Appends the blocks to the cloud in order, freeing each once copied.
void AppendBlocks(Cloud& cloud, std::vector<PointBlock>& blocks);

}  // namespace cloudio
