#include "section/CloudIndex.h"

#include <algorithm>
#include <cstring>
#include <cmath>
#include <limits>
#include <mutex>

namespace {

constexpr std::size_t kPointsPerCell = 16;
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

CloudIndex::CloudIndex(const SectionCloudView& cloud)
    : cloud_(cloud), fingerprint_(Fingerprint(cloud))
{
    const std::size_t n = cloud.Size();
    cellStart_.assign(2, 0);
    if (n >= std::numeric_limits<std::uint32_t>::max())
        return;
    usable_ = true;

    minX_ = minY_ = std::numeric_limits<double>::infinity();
    maxX_ = maxY_ = -minX_;
    std::size_t finite = 0;
    for (std::size_t i = 0; i < n; ++i) {
        const float x = cloud.X(i), y = cloud.Y(i);
        if (!std::isfinite(x) || !std::isfinite(y))
            continue;
        minX_ = std::min(minX_, double(x));
        maxX_ = std::max(maxX_, double(x));
        minY_ = std::min(minY_, double(y));
        maxY_ = std::max(maxY_, double(y));
        ++finite;
    }
    if (finite == 0) {
        minX_ = minY_ = maxX_ = maxY_ = 0.0;
        return;
    }

    const double w = maxX_ - minX_, h = maxY_ - minY_;
    const double target = double(std::max<std::size_t>(1, finite / kPointsPerCell));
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

    const std::size_t cells = std::size_t(columns_) * rows_;
    cellStart_.assign(cells + 1, 0);
    order_.resize(finite);
    for (std::size_t i = 0; i < n; ++i) {
        const float x = cloud.X(i), y = cloud.Y(i);
        if (std::isfinite(x) && std::isfinite(y))
            ++cellStart_[std::size_t(Row(y)) * columns_ + Column(x) + 1];
    }
    for (std::size_t c = 0; c < cells; ++c)
        cellStart_[c + 1] += cellStart_[c];
    // Filling in cloud order keeps each cell's points in cloud order.
    for (std::size_t i = 0; i < n; ++i) {
        const float x = cloud.X(i), y = cloud.Y(i);
        if (std::isfinite(x) && std::isfinite(y))
            order_[cellStart_[std::size_t(Row(y)) * columns_ + Column(x)]++] =
                static_cast<std::uint32_t>(i);
    }
    for (std::size_t c = cells; c > 0; --c)
        cellStart_[c] = cellStart_[c - 1];
    cellStart_[0] = 0;
}

std::size_t CloudIndex::MemoryBytes() const
{
    return sizeof(*this) + cellStart_.capacity() * sizeof(std::uint32_t) +
           order_.capacity() * sizeof(std::uint32_t);
}

std::uint32_t CloudIndex::Column(double x) const
{
    const double v = (x - minX_) * invX_;
    if (!(v > 0.0))
        return 0;
    if (v >= double(columns_ - 1))
        return columns_ - 1;
    return static_cast<std::uint32_t>(v);
}

std::uint32_t CloudIndex::Row(double y) const
{
    const double v = (y - minY_) * invY_;
    if (!(v > 0.0))
        return 0;
    if (v >= double(rows_ - 1))
        return rows_ - 1;
    return static_cast<std::uint32_t>(v);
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
    if (!usable_ || order_.empty() || reach < 0)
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
        double y0 = yLow, y1 = yHigh;
        if (rows_ > 1) {
            y0 = std::max(yLow, minY_ + r * cellH_ - bandMargin);
            y1 = std::min(yHigh, minY_ + (r + 1.0) * cellH_ + bandMargin);
        }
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
            indexes.insert(indexes.end(), order_.begin() + from, order_.begin() + s.end);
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
