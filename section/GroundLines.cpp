// The ground-line fit of a section: least-squares segments over groups of consecutive points
// in a frame where the section's chord is horizontal, corners and spikes repaired, then short
// and sharp vertices thinned out.
#include "section/SectionModel.h"

#include "section/Geometry.h"
#include "section/SectionValues.h"

#include <algorithm>
#include <cmath>
#include <map>

void CSectionModel::UpdateGroundLines()
{
    groundLines.clear();
    if (!separate_) {
        BuildGroundLine(sectionPoints);
        return;
    }
    // One pass into per-cluster lists (in list order) instead of a pass per cluster. Cluster
    // ids start at 1: noise and unclustered points never make a line.
    std::map<int, std::vector<SectionPoint>> clusters;
    // Only ids in 0 .. clusterCount - 1 are gathered; every other id is dropped.
    for (const SectionPoint& sp : sectionPoints)
        if (sp.cluster >= 0 && sp.cluster < clusterCount)
            clusters[sp.cluster].push_back(sp);
    // The map visits clusters by ascending id, so the lines come out in id order. A cluster of
    // four points or fewer makes no line.
    for (auto& entry : clusters)
        if (entry.second.size() > 4)
            BuildGroundLine(entry.second);
}

void CSectionModel::BuildGroundLine(std::vector<SectionPoint>& points)
{
    workingVertices.clear();
    const int sampling = RememberedSectionValues().sampling;
    if (points.empty() || sampling < 1)
        return;
    const CPoint2D first = points.front().position;
    const CPoint2D last = points.back().position;
    // theta is the angle of the chord from the first point to the last. Rotating by it about the
    // first point lays the chord along the x axis. first and last are copied before the rotation
    // re-sorts the list.
    const double theta = std::atan2(last.y - first.y, last.x - first.x);
    RotatePoints(first, theta, &points);

    const std::size_t n = points.size();
    const std::size_t group = static_cast<std::size_t>(sampling);
    double a = 0.0;
    // Points are taken in groups of `sampling` consecutive points, and the last group may be
    // shorter. For example, n=7 with sampling 3 gives groups 0-2, 3-5 and 6. The single-point
    // group has k=1, so it adds no segment.
    for (std::size_t i = 0; i < n; ++i) {
        if (i % group == 0)
            a = points[i].position.x;
        if ((i + 1) % group == 0 || i + 1 == n) {
            const double b = points[i].position.x;
            CPoint2D p1, p2;
            if (FitGroupSegment(&points, a, b, p1, p2) > 1) {
                workingVertices.push_back(p1);
                workingVertices.push_back(p2);
            }
        }
    }
    FixCorners();
    StraightenSpikes();
    // Rotating back also turns workingVertices to the original frame, so thinning below measures
    // real distances and angles.
    RotatePoints(first, -theta, &points);
    ThinPolyline(workingVertices);
    if (!workingVertices.empty())
        groundLines.push_back(workingVertices);
}

void CSectionModel::RotatePoints(const CPoint2D& pivot, double angle,
                                 std::vector<SectionPoint>* points)
{
    // The point turns by -angle about pivot, through polar form. For example, pivot (0,0), p=(1,1)
    // and angle π/4 give r=√2, phi=0, so p becomes (√2,0).
    auto rotate = [&pivot, angle](CPoint2D& p) {
        const CPoint2D d = p - pivot;
        const double r = std::hypot(d.x, d.y);
        const double phi = std::atan2(d.y, d.x) - angle;
        p.SetPoint(pivot.x + r * std::cos(phi), pivot.y + r * std::sin(phi));
    };
    std::vector<SectionPoint>& list = points ? *points : sectionPoints;
    for (SectionPoint& sp : list)
        rotate(sp.position);
    // The lower_bound/upper_bound in FitGroupSegment rely on this station order.
    std::stable_sort(list.begin(), list.end(), [](const SectionPoint& a, const SectionPoint& b) {
        return StationLess(a.position.x, b.position.x);
    });
    UpdateBounds();
    for (CPoint2D& v : workingVertices)
        rotate(v);
}

int CSectionModel::FitGroupSegment(const std::vector<SectionPoint>* points, double a, double b,
                                   CPoint2D& first, CPoint2D& second)
{
    const std::vector<SectionPoint>& list = points ? *points : sectionPoints;
    // This also rejects NaN bounds.
    if (!(a <= b))
        return 0;  // no station lies in the range
    // The list is sorted by station: the group is one stretch of it.
    auto from = std::lower_bound(list.begin(), list.end(), a,
                                 [](const SectionPoint& p, double v) {
                                     return StationLess(p.position.x, v);
                                 });
    auto to = std::upper_bound(from, list.end(), b, [](double v, const SectionPoint& p) {
        return StationLess(v, p.position.x);
    });
    const int k = static_cast<int>(to - from);
    // With one point only `first` is written, and the caller ignores it because it requires k > 1.
    if (k == 1) {
        first = CPoint2D(from->position.x, from->position.y);
    } else if (k > 1) {
        std::vector<double> xs, ys;
        xs.reserve(k);
        ys.reserve(k);
        for (auto it = from; it != to; ++it) {
            xs.push_back(it->position.x);
            ys.push_back(it->position.y);
        }
        lineFit.Fit(xs, ys, k);
        // The segment's ends are the fitted line evaluated at the group's first and last stations.
        first = CPoint2D(a, lineFit.Evaluate(a));
        second = CPoint2D(b, lineFit.Evaluate(b));
    }
    return k;
}

void CSectionModel::FixCorners()
{
    std::vector<CPoint2D>& v = workingVertices;
    // Compares each edge with the edge after next, stepping one vertex at a time. When the lines
    // cross strictly inside one segment only, that segment's inner end moves to the crossing.
    // Moved vertices feed the later iterations.
    for (std::size_t i = 2; i + 1 < v.size(); ++i) {
        CPoint2D x;
        const int r = IntersectLines(0.0, v[i - 2], v[i - 1], v[i], v[i + 1], x);
        if (r == 1)
            v[i - 1] = x;
        else if (r == 2)
            v[i] = x;
    }
}

void CSectionModel::StraightenSpikes()
{
    std::vector<CPoint2D>& v = workingVertices;
    // A vertical edge gives an infinite slope.
    auto slope = [](const CPoint2D& p, const CPoint2D& q) { return (q.y - p.y) / (q.x - p.x); };
    for (std::size_t i = 0; i + 3 < v.size(); ++i) {
        const double k0 = slope(v[i], v[i + 1]);
        const double k1 = slope(v[i + 1], v[i + 2]);
        const double k2 = slope(v[i + 2], v[i + 3]);
        // A zig-zag: the middle edge falls where both outer edges rise, or the reverse.
        if (std::signbit(k0) == std::signbit(k1) || std::signbit(k0) != std::signbit(k2))
            continue;
        if (!(std::fabs(k0) > 1 && std::fabs(k1) > 2 && std::fabs(k2) > 1))
            continue;
        const double y1 = v[i + 1].y;
        const double y2 = v[i + 2].y;
        const double c0 = v[i].y - k0 * v[i].x;
        const double c2 = v[i + 2].y - k2 * v[i + 2].x;
        // The middle vertices swap heights, each sliding along its outer edge.
        v[i + 1] = CPoint2D((y2 - c0) / k0, y2);
        v[i + 2] = CPoint2D((y1 - c2) / k2, y1);
    }
}

void CSectionModel::ThinPolyline(std::vector<CPoint2D>& vertices) const
{
    if (vertices.empty())
        return;
    std::vector<CPoint2D> kept{vertices.front()};
    // Each vertex is compared with the last one kept, not with its original neighbour.
    for (std::size_t i = 1; i < vertices.size(); ++i)
        if (Distance2D(vertices[i], kept.back()) > 0.05)
            kept.push_back(vertices[i]);

    const double turn = 6.2831853;
    // tau is 25 degrees in radians, about 0.436.
    const double tau = turn * 25 / 360;
    for (;;) {
        if (kept.size() < 3) {
            vertices = kept;
            return;
        }
        std::vector<CPoint2D> next{kept.front()};
        for (std::size_t j = 1; j + 1 < kept.size(); ++j) {
            const CPoint2D& a = kept[j - 1];
            const CPoint2D& b = kept[j];
            const CPoint2D& c = kept[j + 1];
            const double theta1 = std::atan2(b.y - a.y, b.x - a.x);
            const double theta2 = std::atan2(b.y - c.y, b.x - c.x);
            // Both directions point into b, so delta near 0 (or near a full turn) means the edges
            // fold back. For example, a=(0,0), b=(1,0), c=(0,0.1) gives delta≈0.0997, so b is
            // dropped.
            const double delta = std::fabs(theta2 - theta1);
            // The two edges at b meet at less than 25 degrees: a spike.
            if (!(delta < tau || delta > turn - tau))
                next.push_back(b);
        }
        next.push_back(kept.back());
        // Passes repeat until none drops a vertex. The two end vertices are always kept.
        const bool dropped = next.size() < kept.size();
        kept = std::move(next);
        if (!dropped) {
            vertices = kept;
            return;
        }
    }
}
