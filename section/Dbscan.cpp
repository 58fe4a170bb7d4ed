#include "section/Dbscan.h"

#include "platform/Workers.h"
#include "section/GridSort.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>
#include <memory>
#include <typeinfo>

namespace {

// Union-find whose finds and unions may run on several threads at once. A root is only ever
// hung under a smaller index, so every parent is at most its child and no cycle can form;
// a find shortens the path behind it, which only ever moves an entry to another ancestor.
class SharedForest {
public:
    explicit SharedForest(std::size_t n) : parent_(new std::atomic<std::uint32_t>[n]) {}
    void MakeRoot(std::uint32_t x) { parent_[x].store(x, std::memory_order_relaxed); }
    std::uint32_t Parent(std::uint32_t x) const { return parent_[x].load(std::memory_order_relaxed); }

    std::uint32_t Find(std::uint32_t x)
    {
        for (;;) {
            const std::uint32_t p = Parent(x);
            if (p == x)
                return x;
            const std::uint32_t g = Parent(p);
            if (g == p)
                return p;
            parent_[x].store(g, std::memory_order_relaxed);
            x = g;
        }
    }

    // Joins the trees of a and b; returns the root of the joined tree as this thread saw it.
    std::uint32_t Unite(std::uint32_t a, std::uint32_t b)
    {
        for (;;) {
            a = Find(a);
            b = Find(b);
            if (a == b)
                return a;
            if (a > b)
                std::swap(a, b);
            std::uint32_t expected = b;
            if (parent_[b].compare_exchange_weak(expected, a, std::memory_order_relaxed))
                return a;
        }
    }

private:
    std::unique_ptr<std::atomic<std::uint32_t>[]> parent_;
};

}  // namespace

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
    // A subclass answering region queries its own way (a linear scan, a log of the queries)
    // is asked in the classic order.
    const bool ownQuery = typeid(*this) != typeid(CDbscan);
    if (ownQuery || minPoints_ == 0 || linear_ || std::isnan(eps_) || eps_ < 0)
        return RunExpansion();
    for (const DbscanPoint& p : points_)
        if (p.clusterID != -1)
            return RunExpansion();
    return RunOnCores();
}

int CDbscan::RunExpansion()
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

// What the expansion comes to, point by point (with a minimum of at least 1, so that a point
// is core exactly when its neighbourhood reaches the minimum):
// - A cluster is a group of core points linked by neighbourhood; every core point of it and
//   every point near one of them is reached while it grows. Its id follows the order of its
//   first core point in the vector, the point from which the run grows it.
// - A border point (near a core point, not core itself) gets the first cluster that reaches
//   it; a later cluster takes it over only when the border point is a neighbour of the core
//   point that cluster starts from (the start relabels all its neighbours). So its label is
//   the larger of the first nearby cluster and the last cluster whose start is near it.
// - Every other point is noise, also one whose coordinates are not finite.
int CDbscan::RunOnCores()
{
    for (DbscanPoint& p : points_)
        p.clusterID = -2;
    const std::size_t m = cellOrder_.size();
    if (m == 0)
        return 1;
    const double eps = eps_;
    const std::size_t minPoints = minPoints_;
    // A few thousand points are not worth a thread each.
    const unsigned workers =
        workers_ ? workers_ : unsigned(std::clamp<std::size_t>(m / 4096, 1, platform::WorkerCount()));

    // Chunks of about equal numbers of points in cell order, cut inside cells when need be.
    const std::size_t chunkCount = std::min<std::size_t>(m, std::size_t(workers) * 32);
    auto forEachPoint = [&](const auto& visit) {
        platform::ParallelChunks(chunkCount, workers, [&](std::size_t chunk) {
            const std::uint32_t first = std::uint32_t(m * chunk / chunkCount);
            const std::uint32_t last = std::uint32_t(m * (chunk + 1) / chunkCount);
            std::size_t cell = std::size_t(std::upper_bound(cellStart_.begin(), cellStart_.end(), first) -
                                           cellStart_.begin()) - 1;
            for (; cell + 1 < cellStart_.size() && cellStart_[cell] < last; ++cell) {
                const std::uint32_t begin = std::max(first, cellStart_[cell]);
                const std::uint32_t end = std::min(last, cellStart_[cell + 1]);
                if (begin >= end)
                    continue;
                // The candidates: per row of the block, one run of cell order.
                const Block b = BlockAround(std::uint32_t(cell % columns_), std::uint32_t(cell / columns_));
                std::uint32_t runs[3][2];
                std::size_t runCount = 0;
                for (std::size_t r = b.r0; r <= b.r1; ++r, ++runCount) {
                    runs[runCount][0] = cellStart_[r * columns_ + b.c0];
                    runs[runCount][1] = cellStart_[r * columns_ + b.c1 + 1];
                }
                for (std::uint32_t k = begin; k < end; ++k)
                    visit(k, runs, runCount);
            }
        });
    };

    // Core points: neighbourhoods counted up to the minimum.
    std::vector<std::uint8_t> core(m, 0);
    forEachPoint([&](std::uint32_t k, const std::uint32_t (*runs)[2], std::size_t runCount) {
        const DbscanPoint& p = cellPoints_[k];
        std::size_t count = 0;
        for (std::size_t r = 0; r < runCount; ++r)
            for (std::uint32_t j = runs[r][0]; j < runs[r][1]; ++j)
                if (DbscanSquaredDistance(p, cellPoints_[j]) <= eps && ++count >= minPoints) {
                    core[k] = 1;
                    return;
                }
    });

    // Groups of core points: each neighbouring pair of them joined once.
    SharedForest forest(m);
    for (std::uint32_t k = 0; k < m; ++k)
        forest.MakeRoot(k);
    forEachPoint([&](std::uint32_t k, const std::uint32_t (*runs)[2], std::size_t runCount) {
        if (!core[k])
            return;
        const DbscanPoint& p = cellPoints_[k];
        std::uint32_t root = forest.Find(k);
        for (std::size_t r = 0; r < runCount; ++r)
            for (std::uint32_t j = std::max(runs[r][0], k + 1); j < runs[r][1]; ++j)
                if (core[j] && forest.Parent(j) != root && DbscanSquaredDistance(p, cellPoints_[j]) <= eps)
                    root = forest.Unite(root, j);
    });

    // Numbering: clusters in the order of their first core point in the vector.
    std::vector<std::uint32_t> rootOf(m);
    std::unique_ptr<std::atomic<std::uint32_t>[]> startOf(new std::atomic<std::uint32_t>[m]);
    for (std::uint32_t k = 0; k < m; ++k)
        startOf[k].store(std::numeric_limits<std::uint32_t>::max(), std::memory_order_relaxed);
    forEachPoint([&](std::uint32_t k, const std::uint32_t (*)[2], std::size_t) {
        if (!core[k])
            return;
        const std::uint32_t root = rootOf[k] = forest.Find(k);
        std::uint32_t start = startOf[root].load(std::memory_order_relaxed);
        while (cellOrder_[k] < start &&
               !startOf[root].compare_exchange_weak(start, cellOrder_[k], std::memory_order_relaxed)) {
        }
    });
    auto startOfRoot = [&](std::uint32_t root) { return startOf[root].load(std::memory_order_relaxed); };
    std::vector<std::pair<std::uint32_t, std::uint32_t>> starts;  // (first core point, root)
    for (std::uint32_t k = 0; k < m; ++k)
        if (core[k] && rootOf[k] == k)
            starts.emplace_back(startOfRoot(k), k);
    std::sort(starts.begin(), starts.end());
    std::vector<int> clusterOf(m, 0);
    for (std::size_t i = 0; i < starts.size(); ++i)
        clusterOf[starts[i].second] = static_cast<int>(i) + 1;

    forEachPoint([&](std::uint32_t k, const std::uint32_t (*runs)[2], std::size_t runCount) {
        int label = -2;
        if (core[k]) {
            label = clusterOf[rootOf[k]];
        } else {
            const DbscanPoint& p = cellPoints_[k];
            int first = std::numeric_limits<int>::max(), lastStart = 0;
            for (std::size_t r = 0; r < runCount; ++r)
                for (std::uint32_t j = runs[r][0]; j < runs[r][1]; ++j) {
                    if (!core[j] || !(DbscanSquaredDistance(p, cellPoints_[j]) <= eps))
                        continue;
                    const int cluster = clusterOf[rootOf[j]];
                    first = std::min(first, cluster);
                    if (startOfRoot(rootOf[j]) == cellOrder_[j])
                        lastStart = std::max(lastStart, cluster);
                }
            if (first != std::numeric_limits<int>::max())
                label = std::max(first, lastStart);
        }
        points_[cellOrder_[k]].clusterID = label;
    });
    return static_cast<int>(starts.size()) + 1;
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
    // Reads all over the points: on every core, the reads of one waiting on memory together.
    const std::size_t m = cellOrder_.size();
    cellPoints_.resize(m);
    const std::size_t parts = std::min<std::size_t>(m / 16384 + 1, 4 * platform::WorkerCount());
    platform::ParallelChunks(parts, platform::WorkerCount(), [&](std::size_t part) {
        for (std::size_t k = m * part / parts, end = m * (part + 1) / parts; k < end; ++k)
            cellPoints_[k] = points_[cellOrder_[k]];
    });
}

std::uint32_t CDbscan::Column(double x) const
{
    return GridCell(x, minX_, invCell_, columns_);
}

std::uint32_t CDbscan::Row(double y) const
{
    return GridCell(y, minY_, invCell_, rows_);
}

CDbscan::Block CDbscan::BlockAround(std::uint32_t column, std::uint32_t row) const
{
    Block b;
    b.c0 = column > 0 ? column - 1 : 0;
    b.c1 = std::min<std::size_t>(column + 1, columns_ - 1);
    b.r0 = row > 0 ? row - 1 : 0;
    b.r1 = std::min<std::size_t>(row + 1, rows_ - 1);
    return b;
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
    const Block b = BlockAround(Column(point.x), Row(point.y));
    // Each cell's hits are ascending: a run. Merging the (at most 9) runs gives vector order.
    std::vector<int> hits;
    std::size_t runEnds[10];
    std::size_t runs = 0;
    for (std::size_t r = b.r0; r <= b.r1; ++r) {
        for (std::size_t c = b.c0; c <= b.c1; ++c) {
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
