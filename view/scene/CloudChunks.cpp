#include "view/scene/CloudChunks.h"

#include "view/cloudio/ParallelFor.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <random>

namespace scene {

namespace {

// A grid of at most 64 cells a side: cells numbered in Morton order, so that cells near in
// number are near in space and a run of them makes a compact chunk.
constexpr int kMaxGridBits = 6;
// A cell of more points than this is gridded again within its own bounds (a few far points
// can stretch the cloud's box so far that nearly all points share one cell).
constexpr int kMaxDepth = 4;

struct Box {
    double lo[3], hi[3];
};

// A run of positions whose points lie in box.
struct Leaf {
    std::size_t first, count;
    Box box;
};

std::uint32_t Spread(std::uint32_t v)
{
    std::uint32_t r = 0;
    for (int b = 0; b < kMaxGridBits; ++b)
        r |= ((v >> b) & 1u) << (3 * b);
    return r;
}

struct Grid {
    double lo[3];
    double step;
    int cells[3];
    int bits;

    int Cell(int axis, float v) const
    {
        const double c = std::floor((static_cast<double>(v) - lo[axis]) / step);
        // Rounding and a non-finite value land in a border cell.
        if (!(c >= 0.0))
            return 0;
        return c >= cells[axis] ? cells[axis] - 1 : static_cast<int>(c);
    }
    std::uint32_t Key(const pcl::PointXYZRGB& p) const
    {
        return Spread(static_cast<std::uint32_t>(Cell(0, p.x))) | Spread(static_cast<std::uint32_t>(Cell(1, p.y))) << 1 |
               Spread(static_cast<std::uint32_t>(Cell(2, p.z))) << 2;
    }
    Box CellBox(std::uint32_t key, const Box& within) const
    {
        Box b;
        for (int axis = 0; axis < 3; ++axis) {
            std::uint32_t c = 0;
            for (int bit = 0; bit < kMaxGridBits; ++bit)
                c |= ((key >> (3 * bit + axis)) & 1u) << bit;
            b.lo[axis] = std::max(within.lo[axis], lo[axis] + step * c);
            b.hi[axis] = std::min(within.hi[axis], lo[axis] + step * (c + 1));
        }
        return b;
    }
};

class Builder {
public:
    // target >= 1.
    Builder(const SceneCloud& cloud, std::size_t target, std::vector<std::uint32_t>& order)
        : pts_(cloud.points), target_(target), order_(order)
    {
    }

    // Sorts positions [first, first + count) of the order by cell and emits their leaves;
    // identity: the positions hold the points first.. in the cloud's order (not yet written).
    void Sort(std::size_t first, std::size_t count, bool identity, int depth)
    {
        const auto pointAt = [&](std::size_t j) -> const pcl::PointXYZRGB& {
            return pts_[identity ? first + j : order_[first + j]];
        };
        const Box box = Bounds(count, pointAt);
        double extent = 0;
        for (int axis = 0; axis < 3; ++axis)
            extent = std::max(extent, box.hi[axis] - box.lo[axis]);
        if (count <= target_ || depth >= kMaxDepth || !(extent > 0)) {
            if (identity)
                std::iota(order_.begin() + static_cast<std::ptrdiff_t>(first),
                          order_.begin() + static_cast<std::ptrdiff_t>(first + count), static_cast<std::uint32_t>(first));
            // Also one spot holding more points than a chunk may: cut below.
            leaves_.push_back(Leaf{first, count, box});
            return;
        }
        // Cells for about target points each on a surface (a survey's cloud is one): count /
        // target cells over the two larger extents.
        Grid grid;
        const double wanted = std::sqrt(static_cast<double>(count) / static_cast<double>(target_));
        grid.bits = std::clamp(static_cast<int>(std::ceil(std::log2(std::max(2.0, wanted)))), 1, kMaxGridBits);
        grid.step = extent / static_cast<double>(1 << grid.bits);
        for (int axis = 0; axis < 3; ++axis) {
            grid.lo[axis] = box.lo[axis];
            grid.cells[axis] =
                std::clamp(static_cast<int>(std::floor((box.hi[axis] - box.lo[axis]) / grid.step)) + 1, 1, 1 << grid.bits);
        }
        const std::size_t bins = std::size_t(1) << (3 * grid.bits);
        // Per part of the range: how many of its points fall in each cell, then where its
        // points of each cell go. Parts keep their order, so the sort is stable.
        const std::size_t parts = cloudio::WorkerCount();
        std::vector<std::uint32_t> counts(parts * bins, 0);
        constexpr std::size_t kMinPerPart = 1 << 16;
        cloudio::ParallelRanges(count, kMinPerPart, [&](std::size_t part, std::size_t b, std::size_t e) {
            std::uint32_t* c = counts.data() + part * bins;
            for (std::size_t j = b; j < e; ++j)
                ++c[grid.Key(pointAt(j))];
        });
        std::vector<std::size_t> cellFirst(bins + 1, 0);
        {
            std::size_t at = 0;
            for (std::size_t k = 0; k < bins; ++k) {
                cellFirst[k] = at;
                for (std::size_t p = 0; p < parts; ++p) {
                    const std::uint32_t n = counts[p * bins + k];
                    counts[p * bins + k] = static_cast<std::uint32_t>(at - cellFirst[k]);
                    at += n;
                }
            }
            cellFirst[bins] = at;
        }
        // The first sort reads the points in their own order and writes the order straight;
        // a later one reads the order and needs a copy for its range.
        std::vector<std::uint32_t> sorted(identity ? 0 : count);
        std::uint32_t* const to = identity ? order_.data() + first : sorted.data();
        cloudio::ParallelRanges(count, kMinPerPart, [&](std::size_t part, std::size_t b, std::size_t e) {
            std::uint32_t* next = counts.data() + part * bins;
            for (std::size_t j = b; j < e; ++j) {
                const std::uint32_t k = grid.Key(pointAt(j));
                to[cellFirst[k] + next[k]++] = identity ? static_cast<std::uint32_t>(first + j) : order_[first + j];
            }
        });
        if (!identity)
            std::copy(sorted.begin(), sorted.end(), order_.begin() + static_cast<std::ptrdiff_t>(first));
        sorted = std::vector<std::uint32_t>();
        counts = std::vector<std::uint32_t>();
        for (std::size_t k = 0; k < bins; ++k) {
            const std::size_t n = cellFirst[k + 1] - cellFirst[k];
            if (n == 0)
                continue;
            if (n > target_)
                Sort(first + cellFirst[k], n, false, depth + 1);
            else
                leaves_.push_back(Leaf{first + cellFirst[k], n, grid.CellBox(static_cast<std::uint32_t>(k), box)});
        }
    }

    const std::vector<Leaf>& Leaves() const { return leaves_; }

private:
    template <class At>
    Box Bounds(std::size_t count, const At& pointAt) const
    {
        std::vector<Box> parts(cloudio::WorkerCount());
        for (Box& b : parts)
            for (int axis = 0; axis < 3; ++axis) {
                b.lo[axis] = std::numeric_limits<double>::max();
                b.hi[axis] = std::numeric_limits<double>::lowest();
            }
        cloudio::ParallelRanges(count, 1 << 16, [&](std::size_t part, std::size_t b, std::size_t e) {
            float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                           std::numeric_limits<float>::max()};
            float hi[3] = {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest(),
                           std::numeric_limits<float>::lowest()};
            for (std::size_t j = b; j < e; ++j) {
                const auto& p = pointAt(j);
                lo[0] = std::min(lo[0], p.x), hi[0] = std::max(hi[0], p.x);
                lo[1] = std::min(lo[1], p.y), hi[1] = std::max(hi[1], p.y);
                lo[2] = std::min(lo[2], p.z), hi[2] = std::max(hi[2], p.z);
            }
            for (int axis = 0; axis < 3; ++axis) {
                parts[part].lo[axis] = lo[axis];
                parts[part].hi[axis] = hi[axis];
            }
        });
        Box box = parts[0];
        for (const Box& b : parts)
            for (int axis = 0; axis < 3; ++axis) {
                box.lo[axis] = std::min(box.lo[axis], b.lo[axis]);
                box.hi[axis] = std::max(box.hi[axis], b.hi[axis]);
            }
        return box;
    }

    const std::vector<pcl::PointXYZRGB, Eigen::aligned_allocator<pcl::PointXYZRGB>>& pts_;
    std::size_t target_;
    std::vector<std::uint32_t>& order_;
    std::vector<Leaf> leaves_;
};

double Diagonal(const Box& b)
{
    return std::hypot(b.hi[0] - b.lo[0], b.hi[1] - b.lo[1], b.hi[2] - b.lo[2]);
}

Box Union(const Box& a, const Box& b)
{
    Box u;
    for (int axis = 0; axis < 3; ++axis) {
        u.lo[axis] = std::min(a.lo[axis], b.lo[axis]);
        u.hi[axis] = std::max(a.hi[axis], b.hi[axis]);
    }
    return u;
}

// The box in single precision, rounded outwards.
void StoreBox(const Box& b, CloudChunk& c)
{
    for (int axis = 0; axis < 3; ++axis) {
        float lo = static_cast<float>(b.lo[axis]);
        float hi = static_cast<float>(b.hi[axis]);
        if (static_cast<double>(lo) > b.lo[axis])
            lo = std::nextafter(lo, std::numeric_limits<float>::lowest());
        if (static_cast<double>(hi) < b.hi[axis])
            hi = std::nextafter(hi, std::numeric_limits<float>::max());
        c.lo[axis] = lo;
        c.hi[axis] = hi;
    }
}

}  // namespace

CloudChunks BuildCloudChunks(const SceneCloud& cloud, std::size_t targetCount, std::size_t maxCount)
{
    CloudChunks out;
    const std::size_t n = cloud.points.size();
    if (n == 0)
        return out;
    const std::size_t target = std::max<std::size_t>(1, targetCount);
    const std::size_t most = std::max(target, maxCount);
    out.order.resize(n);
    Builder builder(cloud, target, out.order);
    builder.Sort(0, n, true, 0);

    // Runs of neighbouring leaves make a chunk of about the target count; a run ends early where
    // the next leaf lies apart (the Morton order jumps at the edges of its quadrants).
    // Leaves are cut where a buffer of the largest size ends, so none holds more than a chunk
    // may; a run stays within one buffer.
    std::vector<Leaf> leaves;
    for (const Leaf& leaf : builder.Leaves())
        for (std::size_t at = leaf.first; at < leaf.first + leaf.count;) {
            const std::size_t end = std::min(leaf.first + leaf.count, (at / most + 1) * most);
            leaves.push_back(Leaf{at, end - at, leaf.box});
            at = end;
        }
    for (std::size_t i = 0; i < leaves.size();) {
        Box box = leaves[i].box;
        std::size_t count = leaves[i].count;
        const std::size_t first = leaves[i].first;
        std::size_t j = i + 1;
        for (; j < leaves.size() && count < target && count + leaves[j].count <= most &&
               (leaves[j].first + leaves[j].count - 1) / most == first / most;
             ++j) {
            const Box joined = Union(box, leaves[j].box);
            if (Diagonal(joined) > 1.5 * (Diagonal(box) + Diagonal(leaves[j].box)))
                break;
            box = joined;
            count += leaves[j].count;
        }
        CloudChunk chunk;
        chunk.first = first;
        chunk.count = count;
        StoreBox(box, chunk);
        out.chunks.push_back(chunk);
        i = j;
    }

    // Each chunk's points in a shuffle of its own, so that every prefix samples all of it. A
    // random one: a stride through points stored row by row (a survey's dense cloud often is)
    // samples them in stripes.
    cloudio::ParallelRanges(out.chunks.size(), 16, [&](std::size_t, std::size_t b, std::size_t e) {
        for (std::size_t c = b; c < e; ++c) {
            const CloudChunk& chunk = out.chunks[c];
            auto begin = out.order.begin() + static_cast<std::ptrdiff_t>(chunk.first);
            std::mt19937 random(static_cast<std::uint32_t>(c));
            std::shuffle(begin, begin + static_cast<std::ptrdiff_t>(chunk.count), random);
        }
    });
    return out;
}

double ProjectedPixels(const CloudChunk& chunk, const ChunkView& view)
{
    const double* m = view.worldToClip;
    unsigned allOut = 0x3F;
    bool behind = false;
    double lo[2] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max()};
    double hi[2] = {std::numeric_limits<double>::lowest(), std::numeric_limits<double>::lowest()};
    for (int corner = 0; corner < 8; ++corner) {
        const double p[3] = {(corner & 1) ? chunk.hi[0] : chunk.lo[0], (corner & 2) ? chunk.hi[1] : chunk.lo[1],
                             (corner & 4) ? chunk.hi[2] : chunk.lo[2]};
        double c[4];
        for (int r = 0; r < 4; ++r)
            c[r] = m[4 * r] * p[0] + m[4 * r + 1] * p[1] + m[4 * r + 2] * p[2] + m[4 * r + 3];
        const double w = c[3];
        unsigned out = 0;
        for (int axis = 0; axis < 3; ++axis) {
            out |= (c[axis] < -w) ? 1u << (2 * axis) : 0u;
            out |= (c[axis] > w) ? 2u << (2 * axis) : 0u;
        }
        allOut &= out;
        if (!(w > 1e-12)) {
            behind = true;
            continue;
        }
        for (int axis = 0; axis < 2; ++axis) {
            lo[axis] = std::min(lo[axis], c[axis] / w);
            hi[axis] = std::max(hi[axis], c[axis] / w);
        }
    }
    if (allOut != 0)
        return 0.0;
    const double viewport = static_cast<double>(view.width) * view.height;
    if (behind)
        return viewport;
    const double dx = std::min(hi[0], 1.0) - std::max(lo[0], -1.0);
    const double dy = std::min(hi[1], 1.0) - std::max(lo[1], -1.0);
    if (!(dx >= 0.0) || !(dy >= 0.0))
        return 0.0;
    // A box seen edge on still shows its points on a line of pixels.
    return std::clamp(std::max(dx * 0.5 * view.width, 1.0) * std::max(dy * 0.5 * view.height, 1.0), 1.0, viewport);
}

std::vector<DrawRange> SampleInView(const std::vector<CloudChunk>& chunks, const ChunkView& view, std::size_t budget)
{
    std::vector<std::size_t> seen;
    std::size_t total = 0;
    for (std::size_t c = 0; c < chunks.size(); ++c)
        if (ProjectedPixels(chunks[c], view) > 0.0) {
            seen.push_back(c);
            total += chunks[c].count;
        }
    std::vector<DrawRange> ranges;
    const double share = total > budget ? static_cast<double>(budget) / static_cast<double>(total) : 1.0;
    for (std::size_t c : seen) {
        const CloudChunk& chunk = chunks[c];
        const auto n = std::min(chunk.count, static_cast<std::size_t>(std::ceil(share * static_cast<double>(chunk.count))));
        if (n > 0)
            ranges.push_back(DrawRange{chunk.first, n, c});
    }
    return ranges;
}

void DetailSchedule::Start(const std::vector<CloudChunk>& chunks, const ChunkView& view, double density,
                           std::size_t budget)
{
    chunks_ = &chunks;
    inView_.clear();
    started_ = false;
    drawn_ = 0;
    missing_ = 0;
    std::size_t wanted = 0;
    for (std::size_t c = 0; c < chunks.size(); ++c) {
        const double pixels = ProjectedPixels(chunks[c], view);
        if (pixels <= 0.0 || chunks[c].count == 0)
            continue;
        const double cover = std::ceil(density * pixels);
        const std::size_t first =
            cover >= static_cast<double>(chunks[c].count) ? chunks[c].count : static_cast<std::size_t>(cover);
        inView_.push_back(Entry{c, 0, first});
        wanted += first;
        missing_ += chunks[c].count;
    }
    if (wanted > budget) {
        const double share = static_cast<double>(budget) / static_cast<double>(wanted);
        for (Entry& e : inView_)
            e.first = std::max<std::size_t>(1, static_cast<std::size_t>(share * static_cast<double>(e.first)));
    }
}

std::vector<DrawRange> DetailSchedule::NextPass(std::size_t points)
{
    std::vector<DrawRange> ranges;
    if (!chunks_ || missing_ == 0)
        return ranges;
    const std::size_t missing = missing_;
    for (Entry& e : inView_) {
        const CloudChunk& chunk = (*chunks_)[e.chunk];
        const std::size_t left = chunk.count - e.drawn;
        if (left == 0)
            continue;
        std::size_t add;
        if (!started_)
            add = e.first;
        else if (points >= missing)
            add = left;
        else
            add = std::min(left, static_cast<std::size_t>(std::ceil(static_cast<double>(points) *
                                                                    static_cast<double>(left) / missing)));
        if (add == 0)
            continue;
        ranges.push_back(DrawRange{chunk.first + e.drawn, add, e.chunk});
        e.drawn += add;
        drawn_ += add;
        missing_ -= add;
    }
    started_ = true;
    return ranges;
}

}  // namespace scene
