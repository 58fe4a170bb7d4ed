#include "section/Dbscan.h"

#include "section/GridSort.h"

#include <algorithm>
#include <cmath>
#include <limits>

double DbscanSquaredDistance(const DbscanPoint& a, const DbscanPoint& b)
{
    const float dx = a.x - b.x;
    const float dy = a.y - b.y;
    const float dz = a.z - b.z;
    const float sum = dx * dx + dy * dy + dz * dz;
    return sum;
}

CDbscan::CDbscan(int minPoints, float eps, std::vector<DbscanPoint> points)
    : points_(std::move(points)),
      pointCount_(static_cast<unsigned int>(points_.size())),
      minPoints_(static_cast<unsigned int>(minPoints)),
      eps_(eps)
{
    BuildGrid();
}

int CDbscan::Run()
{
    int clusterId = 1;
    for (std::size_t i = 0; i < points_.size(); ++i) {
        if (points_[i].clusterID != -1)
            continue;
        if (Expand(i, clusterId) != -3)
            ++clusterId;
    }
    return clusterId;
}

int CDbscan::ExpandCluster(DbscanPoint point, int clusterId)
{
    // The entry a run would expand: the first unclassified one at exactly these coordinates.
    for (std::size_t i = 0; i < points_.size(); ++i) {
        const DbscanPoint& p = points_[i];
        if (p.clusterID == -1 && p.x == point.x && p.y == point.y && p.z == point.z)
            return Expand(i, clusterId);
    }
    return Expand(points_.size(), clusterId, &point);
}

int CDbscan::Expand(std::size_t index, int clusterId, const DbscanPoint* outside)
{
    const DbscanPoint point = outside ? *outside : points_[index];
    std::vector<int> seeds = RegionQuery(point);
    if (seeds.size() < minPoints_) {
        if (index < points_.size())
            points_[index].clusterID = -2;
        return -3;
    }
    for (int s : seeds)
        points_[s].clusterID = clusterId;
    for (std::size_t i = seeds.size(); i-- > 0;) {
        const DbscanPoint& s = points_[seeds[i]];
        if (s.x == point.x && s.y == point.y && s.z == point.z) {
            seeds.erase(seeds.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    // The list grows while it is walked: points first reached here are expanded in turn.
    for (std::size_t i = 0; i < seeds.size(); ++i) {
        const std::vector<int> neighbours = RegionQuery(points_[seeds[i]]);
        if (neighbours.size() < minPoints_)
            continue;
        for (int n : neighbours) {
            DbscanPoint& q = points_[n];
            if (q.clusterID == -1 || q.clusterID == -2) {
                if (q.clusterID == -1)
                    seeds.push_back(n);
                q.clusterID = clusterId;
            }
        }
    }
    return 0;
}

void CDbscan::BuildGrid()
{
    cellStart_.assign(2, 0);
    if (std::isnan(eps_) || eps_ < 0)
        return;  // no squared distance is ever <= eps
    if (std::isinf(eps_)) {
        linear_ = true;
        return;
    }
    // Points with a non-finite coordinate have no neighbours at a finite eps: not in the grid.
    double minX = std::numeric_limits<double>::infinity(), minY = minX;
    double maxX = -minX, maxY = -minX;
    std::size_t finite = 0;
    for (const DbscanPoint& p : points_) {
        if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
            continue;
        minX = std::min(minX, double(p.x));
        maxX = std::max(maxX, double(p.x));
        minY = std::min(minY, double(p.y));
        maxY = std::max(maxY, double(p.y));
        ++finite;
    }
    if (finite == 0)
        return;
    // Two points whose single-precision squared distance is <= eps lie less than this apart in x
    // and in y: the factor covers rounding of differences and squares, the addend squares that
    // underflow to zero. So neighbours are at most one cell apart in each direction.
    double cell = std::sqrt(double(eps_)) * 1.0001 + 1e-22;
    const double limit = 4.0 * double(finite) + 64.0;
    double nx = 1.0, ny = 1.0;
    for (;;) {
        nx = std::floor((maxX - minX) / cell) + 1.0;
        ny = std::floor((maxY - minY) / cell) + 1.0;
        if (nx * ny <= limit)
            break;
        cell *= 2.0;  // wider cells still hold every neighbour; this only bounds the memory
    }
    minX_ = minX;
    minY_ = minY;
    invCell_ = 1.0 / cell;
    columns_ = static_cast<std::uint32_t>(nx);
    rows_ = static_cast<std::uint32_t>(ny);

    const std::size_t cells = std::size_t(columns_) * rows_;
    cellStart_.assign(cells + 1, 0);
    SortByCell(
        points_.size(), cells,
        [&](std::size_t i) {
            const DbscanPoint& p = points_[i];
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.z))
                return cells;
            return std::size_t(Row(p.y)) * columns_ + Column(p.x);
        },
        cellStart_.data(),
        [this](std::size_t total) {
            cellOrder_.resize(total);
            return cellOrder_.data();
        });
    cellPoints_.reserve(cellOrder_.size());
    for (std::uint32_t i : cellOrder_)
        cellPoints_.push_back(points_[i]);
}

std::uint32_t CDbscan::Column(double x) const
{
    return GridCell(x, minX_, invCell_, columns_);
}

std::uint32_t CDbscan::Row(double y) const
{
    return GridCell(y, minY_, invCell_, rows_);
}

std::vector<int> CDbscan::RegionQuery(const DbscanPoint& point) const
{
    std::vector<int> result;
    if (std::isnan(eps_) || eps_ < 0)
        return result;
    const double eps = eps_;
    if (linear_) {
        for (std::size_t i = 0; i < points_.size(); ++i)
            if (DbscanSquaredDistance(point, points_[i]) <= eps)
                result.push_back(static_cast<int>(i));
        return result;
    }
    if (cellOrder_.empty() || !std::isfinite(point.x) || !std::isfinite(point.y) ||
        !std::isfinite(point.z))
        return result;
    const std::uint32_t column = Column(point.x);
    const std::uint32_t row = Row(point.y);
    const std::size_t c0 = column > 0 ? column - 1 : 0;
    const std::size_t c1 = std::min<std::size_t>(column + 1, columns_ - 1);
    const std::size_t r0 = row > 0 ? row - 1 : 0;
    const std::size_t r1 = std::min<std::size_t>(row + 1, rows_ - 1);
    // Each cell's hits are ascending: a run. Merging the (at most 9) runs gives vector order.
    std::vector<int> hits;
    std::size_t runEnds[10];
    std::size_t runs = 0;
    for (std::size_t r = r0; r <= r1; ++r) {
        for (std::size_t c = c0; c <= c1; ++c) {
            const std::uint32_t begin = cellStart_[r * columns_ + c];
            const std::uint32_t end = cellStart_[r * columns_ + c + 1];
            for (std::uint32_t k = begin; k < end; ++k)
                if (DbscanSquaredDistance(point, cellPoints_[k]) <= eps)
                    hits.push_back(static_cast<int>(cellOrder_[k]));
            if (runs == 0 || hits.size() > runEnds[runs - 1])
                runEnds[runs++] = hits.size();
        }
    }
    result.resize(hits.size());
    while (runs > 1) {
        std::size_t merged = 0, from = 0;
        for (std::size_t i = 0; i < runs; i += 2) {
            const std::size_t mid = runEnds[i];
            const std::size_t to = i + 1 < runs ? runEnds[i + 1] : mid;
            std::merge(hits.begin() + from, hits.begin() + mid, hits.begin() + mid,
                       hits.begin() + to, result.begin() + from);
            runEnds[merged++] = to;
            from = to;
        }
        runs = merged;
        hits.swap(result);
    }
    hits.swap(result);
    return result;
}
