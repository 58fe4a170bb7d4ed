// Density-based clustering (DBSCAN) of section points in the (station, height) plane.
//
// Labels follow the classic expansion order exactly (a border point reached later moves to
// the later cluster); only the neighbourhood search differs from a linear scan: a grid over
// x and y whose cells are a little wider than the radius, so a region query looks at the
// 3 x 3 neighbouring cells and still returns the indexes in vector order.
//
// Run finds the same labels on every core: core points, their connected groups and the border
// points' clusters are each worked out point by point, then numbered as the expansion would.
#pragma once

#include <cstdint>
#include <vector>

struct DbscanPoint {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    int clusterID = -1;  // -1 unclassified (required on input), -2 noise, 1.. cluster number
};

// (a.x - b.x)^2 + (a.y - b.y)^2 + (a.z - b.z)^2 in single precision, summed in this order,
// widened to double.
double DbscanSquaredDistance(const DbscanPoint& a, const DbscanPoint& b);

class CDbscan {
public:
    // eps is compared with the squared distance: a radius r needs eps = r * r.
    CDbscan(int minPoints, float eps, std::vector<DbscanPoint> points);
    virtual ~CDbscan() = default;

    // Clusters every point; returns the number of clusters plus 1. The labels are those of
    // RunExpansion; a subclass with a region query of its own gets RunExpansion itself.
    int Run();
    // The classic algorithm on one thread: a cluster grown through RegionQuery from each
    // unclassified point in vector order.
    int RunExpansion();
    // Threads Run may use; 0 (the default) takes every core the process may run on.
    void SetWorkers(unsigned workers) { workers_ = workers; }
    // 0 when `point` is a core point and a cluster was grown from it, -3 otherwise.
    int ExpandCluster(DbscanPoint point, int clusterId);
    // Indexes, ascending, of every point whose squared distance to `point` is <= eps.
    virtual std::vector<int> RegionQuery(const DbscanPoint& point) const;

    // The points in input order, carrying their clusterID after Run.
    const std::vector<DbscanPoint>& Points() const { return points_; }
    unsigned int PointCount() const { return pointCount_; }
    unsigned int MinPoints() const { return minPoints_; }
    float Eps() const { return eps_; }

protected:
    std::vector<DbscanPoint> points_;

private:
    // Expands points_[index], or *outside when the point is none of the vector's entries.
    int Expand(std::size_t index, int clusterId, const DbscanPoint* outside = nullptr);
    // Run on every core; needs the grid, a minimum of at least 1 and unclassified input.
    int RunOnCores();
    void BuildGrid();
    // The cells a neighbour of a point in the given cell can lie in: columns c0 .. c1 of rows
    // r0 .. r1, the 3 x 3 block around it cut at the grid's edges.
    struct Block {
        std::size_t c0, c1, r0, r1;
    };
    Block BlockAround(std::uint32_t column, std::uint32_t row) const;
    std::uint32_t Column(double x) const;
    std::uint32_t Row(double y) const;

    unsigned int pointCount_;
    unsigned int minPoints_;
    float eps_;
    unsigned workers_ = 0;

    // Grid over the points with finite coordinates (the others have no neighbours at a
    // finite eps). Cell c holds cellOrder_[cellStart_[c] .. cellStart_[c + 1]), ascending.
    bool linear_ = false;  // infinite eps: every point is a candidate
    double minX_ = 0.0, minY_ = 0.0, invCell_ = 0.0;
    std::uint32_t columns_ = 1, rows_ = 1;
    std::vector<std::uint32_t> cellStart_;
    std::vector<std::uint32_t> cellOrder_;
    // The points in cell order, so a query reads its candidates from contiguous memory.
    std::vector<DbscanPoint> cellPoints_;
};
