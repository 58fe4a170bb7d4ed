#include "section/CloudIndex.h"

#include "section/GridSort.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <cstring>
#include <cmath>
#include <limits>
#include <mutex>
#include <sys/mman.h>

namespace {

constexpr std::size_t kPointsPerCell = 64;
constexpr std::size_t kSamples = 65536;
// Coordinates beyond this are answered with every point: no margin arithmetic near overflow.
constexpr double kHuge = 1e30;

bool Usable(double v)
{
    return std::fabs(v) < kHuge;  // false for NaN and infinities too
}

}  // namespace

std::uint64_t CloudIndex::Fingerprint(const SectionCloudView& cloud)
{
    const std::size_t n = cloud.Size();
    const std::size_t samples = std::min<std::size_t>(n, 64);
    std::uint64_t hash = 1469598103934665603ull;
    for (std::size_t k = 0; k < samples; ++k) {
        const std::size_t i = samples > 1 ? k * (n - 1) / (samples - 1) : 0;
        const float xy[2] = {cloud.X(i), cloud.Y(i)};
        std::uint32_t bits[2];
        std::memcpy(bits, xy, sizeof bits);
        for (std::uint32_t b : bits)
            hash = (hash ^ b) * 1099511628211ull;
    }
    return hash;
}

bool CloudIndex::Indexes(const SectionCloudView& cloud) const
{
    return cloud_.SameState(cloud) && fingerprint_ == Fingerprint(cloud);
}

CloudIndex::Array::~Array()
{
    std::free(data_);
}

void CloudIndex::Array::Reset(std::size_t size)
{
    std::free(data_);
    data_ = nullptr;
    size_ = bytes_ = 0;
    if (size == 0)
        return;
    constexpr std::size_t kHugePage = std::size_t(2) << 20;
    const std::size_t bytes = size * sizeof(std::uint32_t);
    if (bytes >= kHugePage) {
        bytes_ = (bytes + kHugePage - 1) / kHugePage * kHugePage;
        data_ = static_cast<std::uint32_t*>(std::aligned_alloc(kHugePage, bytes_));
#ifdef MADV_HUGEPAGE
        if (data_)
            madvise(data_, bytes_, MADV_HUGEPAGE);  // advice only: ignored where unsupported
#endif
    } else {
        bytes_ = bytes;
        data_ = static_cast<std::uint32_t*>(std::malloc(bytes_));
    }
    if (!data_)
        throw std::bad_alloc();
    size_ = size;
}

CloudIndex::CloudIndex(const SectionCloudView& cloud)
    : cloud_(cloud), fingerprint_(Fingerprint(cloud))
{
    const std::size_t n = cloud.Size();
    cellStart_.Reset(2);
    cellStart_[0] = cellStart_[1] = 0;
    if (n >= std::numeric_limits<std::uint32_t>::max())
        return;
    usable_ = true;

    // The grid's extent comes from a sample of the cloud: a pass less. Points beyond it fall
    // into the border cells, whose rows and columns reach to infinity (see AddSegment).
    struct Bounds {
        float minX, minY, maxX, maxY;
    };
    auto extent = [&cloud](std::size_t begin, std::size_t end, std::size_t step) {
        const float inf = std::numeric_limits<float>::infinity();
        Bounds b{inf, inf, -inf, -inf};
        for (std::size_t i = begin; i < end; i += step) {
            const float x = cloud.X(i), y = cloud.Y(i);
            if (!std::isfinite(x) || !std::isfinite(y))
                continue;
            b.minX = std::min(b.minX, x);
            b.maxX = std::max(b.maxX, x);
            b.minY = std::min(b.minY, y);
            b.maxY = std::max(b.maxY, y);
        }
        return b;
    };
    Bounds all = extent(0, n, std::max<std::size_t>(1, n / kSamples));
    if (!(all.minX < all.maxX && all.minY < all.maxY))
        all = extent(0, n, 1);  // a thin or unlucky sample: look at every point
    if (!(all.minX <= all.maxX))
        return;  // no finite point
    minX_ = all.minX;
    maxX_ = all.maxX;
    minY_ = all.minY;
    maxY_ = all.maxY;
    const double w = maxX_ - minX_, h = maxY_ - minY_;
    const double target = double(std::max<std::size_t>(1, n / kPointsPerCell));
    double nx = 1.0, ny = 1.0;
    if (w > 0 && h > 0) {
        const double side = std::sqrt(w * h / target);
        nx = std::clamp(std::round(w / side), 1.0, target);
        ny = std::clamp(std::round(h / side), 1.0, std::max(1.0, std::floor(2.0 * target / nx)));
    } else if (w > 0) {
        nx = target;
    } else if (h > 0) {
        ny = target;
    }
    columns_ = static_cast<std::uint32_t>(nx);
    rows_ = static_cast<std::uint32_t>(ny);
    invX_ = w > 0 ? nx / w : 0.0;
    invY_ = h > 0 ? ny / h : 0.0;
    cellH_ = h / ny;

    // Each cell lists its points in cloud order.
    const std::size_t cells = std::size_t(columns_) * rows_;
    const std::size_t columns = columns_;
    cellStart_.Reset(cells + 1);
    SortByCell(
        n, cells,
        [&](std::size_t i) {
            const float x = cloud.X(i), y = cloud.Y(i);
            if (!std::isfinite(x) || !std::isfinite(y))
                return cells;
            return std::size_t(Row(y)) * columns + Column(x);
        },
        cellStart_.data(),
        [this](std::size_t total) {
            order_.Reset(total);
            return order_.data();
        });
}

std::size_t CloudIndex::MemoryBytes() const
{
    return sizeof(*this) + cellStart_.Bytes() + order_.Bytes();
}

std::uint32_t CloudIndex::Column(double x) const
{
    return GridCell(x, minX_, invX_, columns_);
}

std::uint32_t CloudIndex::Row(double y) const
{
    return GridCell(y, minY_, invY_, rows_);
}

void CloudIndex::AddRow(std::uint32_t row, std::uint32_t c0, std::uint32_t c1,
                        std::vector<Stretch>& stretches) const
{
    const std::size_t first = std::size_t(row) * columns_;
    const std::uint32_t begin = cellStart_[first + c0];
    const std::uint32_t end = cellStart_[first + c1 + 1];
    if (begin < end)
        stretches.push_back(Stretch{begin, end});
}

void CloudIndex::AddSegment(double ax, double ay, double bx, double by, double reach,
                            std::vector<Stretch>& stretches) const
{
    if (!usable_ || order_.size() == 0 || reach < 0)
        return;
    if (!Usable(ax) || !Usable(ay) || !Usable(bx) || !Usable(by) || !Usable(reach)) {
        stretches.push_back(Stretch{0, static_cast<std::uint32_t>(order_.size())});
        return;
    }
    const double yLow = std::min(ay, by) - reach;
    const double yHigh = std::max(ay, by) + reach;
    const double dx = bx - ax, dy = by - ay;
    // Rounding of the band edges and of the interpolation below, far above double's epsilon.
    const double bandMargin = 1e-12 * (std::fabs(minY_) + std::fabs(maxY_) + cellH_);
    const double xMargin = 1e-12 * (std::fabs(ax) + std::fabs(bx) + std::fabs(dx) + reach);
    const std::uint32_t r0 = Row(yLow), r1 = Row(yHigh);
    for (std::uint32_t r = r0; r <= r1; ++r) {
        // The y values of this row's points, clipped to the segment's reach.
        // The first and last rows also hold every point beyond the grid's extent.
        double y0 = yLow, y1 = yHigh;
        if (r > 0)
            y0 = std::max(yLow, minY_ + r * cellH_ - bandMargin);
        if (r + 1 < rows_)
            y1 = std::min(yHigh, minY_ + (r + 1.0) * cellH_ + bandMargin);
        // The part of the segment within reach of the band, widened by the reach.
        double xFrom = std::min(ax, bx), xTo = std::max(ax, bx);
        if (dy != 0.0) {
            // Widened first in y, so rounding cannot narrow the range however flat the segment.
            const double yMargin =
                1e-12 * (std::fabs(y0) + std::fabs(y1) + reach + std::fabs(ay) + std::fabs(by));
            double t0 = (y0 - reach - yMargin - ay) / dy;
            double t1 = (y1 + reach + yMargin - ay) / dy;
            if (t0 > t1)
                std::swap(t0, t1);
            t0 = std::clamp(t0, 0.0, 1.0);
            t1 = std::clamp(t1, 0.0, 1.0);
            const double xa = ax + t0 * dx, xb = ax + t1 * dx;
            xFrom = std::min(xa, xb);
            xTo = std::max(xa, xb);
        }
        AddRow(r, Column(xFrom - reach - xMargin), Column(xTo + reach + xMargin), stretches);
    }
}

void CloudIndex::Gather(std::vector<Stretch>& stretches, std::vector<std::uint32_t>& indexes) const
{
    indexes.clear();
    std::sort(stretches.begin(), stretches.end(),
              [](const Stretch& a, const Stretch& b) { return a.begin < b.begin; });
    // Overlapping stretches share points: merged, every point is taken once.
    std::uint32_t taken = 0;
    for (const Stretch& s : stretches) {
        const std::uint32_t from = std::max(s.begin, taken);
        if (from < s.end) {
            indexes.insert(indexes.end(), order_.data() + from, order_.data() + s.end);
            taken = s.end;
        }
    }
    std::sort(indexes.begin(), indexes.end());
}

namespace {

std::mutex gIndexMutex;
std::shared_ptr<const CloudIndex> gIndex;

}  // namespace

std::shared_ptr<const CloudIndex> SharedCloudIndex(const SectionCloudView& cloud)
{
    std::lock_guard<std::mutex> lock(gIndexMutex);
    if (!gIndex || !gIndex->Indexes(cloud)) {
        gIndex.reset();  // free the old index before building the new one
        gIndex = std::make_shared<const CloudIndex>(cloud);
    }
    return gIndex;
}

void ReleaseSharedCloudIndex()
{
    std::lock_guard<std::mutex> lock(gIndexMutex);
    gIndex.reset();
}
