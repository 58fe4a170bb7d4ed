// The straightforward algorithms the fast paths must match (a scan of the whole cloud per
// collection, DBSCAN with a linear region query, the group fit rescanning its list), and
// generated clouds to compare them on. Shared by the tests and the benchmarks.
#pragma once

#include "section/Dbscan.h"
#include "section/Geometry.h"
#include "section/SectionCloud.h"
#include "section/SectionModel.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace section_reference {

// Laid out like pcl::PointXYZRGB: x, y, z, padding, then b, g, r, a, padded to 32 bytes.
struct alignas(16) CloudPoint {
    float x = 0.0f, y = 0.0f, z = 0.0f, w = 1.0f;
    std::uint8_t b = 0, g = 0, r = 0, a = 255;
    std::uint8_t reserved[12] = {};
};
static_assert(sizeof(CloudPoint) == 32, "same size as pcl::PointXYZRGB");

inline CloudPoint MakePoint(float x, float y, float z, std::uint8_t r = 0, std::uint8_t g = 0,
                            std::uint8_t b = 0)
{
    CloudPoint p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.r = r;
    p.g = g;
    p.b = b;
    return p;
}

// A rolling terrain of `count` points over a square of `side` metres: patches of 10 x 10 m
// one after another, as densified clouds come out, each patch's points in random order.
inline std::vector<CloudPoint> MakeTerrain(std::size_t count, double side, unsigned seed)
{
    std::vector<CloudPoint> cloud(count);
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const std::size_t patchesPerRow = std::max<std::size_t>(1, std::size_t(side / 10.0));
    const std::size_t patches = patchesPerRow * patchesPerRow;
    const double patch = side / double(patchesPerRow);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t p = i * patches / count;
        const double x = (double(p % patchesPerRow) + unit(rng)) * patch - side / 2;
        const double y = (double(p / patchesPerRow) + unit(rng)) * patch - side / 2;
        const double z = 3.0 * std::sin(x / 37.0) + 2.0 * std::cos(y / 23.0) + 0.03 * unit(rng);
        cloud[i] = MakePoint(float(x), float(y), float(z), std::uint8_t(i * 7), std::uint8_t(i * 13),
                             std::uint8_t(i * 29));
    }
    return cloud;
}

struct Section {
    std::vector<SectionPoint> points;
    CPoint2D min{9e32, 9e32};
    CPoint2D max{-9e32, -9e32};
};

// A section collected as written: every cloud point against every segment, a running length
// along the line, then a stable sort by station.
inline Section CollectByFullScan(const SectionCloudView& cloud, const std::vector<SectionXYZ>& line,
                                 double tol, double startOffset, double offsetZ)
{
    Section s;
    for (std::size_t i = 0; i < cloud.Size(); ++i) {
        const CPoint2D p(cloud.X(i), cloud.Y(i));
        double length = 0.0, best = 9e32, station = 0.0;
        for (std::size_t j = 0; j + 1 < line.size(); ++j) {
            const CPoint2D a(line[j].x, line[j].y), b(line[j + 1].x, line[j + 1].y);
            CPoint2D foot;
            if (PerpendicularFoot(a, b, p, foot) == 1) {
                const double d = Distance2D(p, foot);
                if (tol > d && best > d) {
                    best = d;
                    station = length + Distance2D(a, foot) - startOffset;
                }
            }
            length += Distance2D(b, a);
        }
        if (best < 9e32) {
            SectionPoint sp;
            sp.point = cloud.Point(i);
            const double height = double(sp.point.z) + offsetZ;
            sp.position = CPoint2D(station, height);
            sp.distance = best;
            s.points.push_back(sp);
            if (station < s.min.x) s.min.x = station;
            if (height < s.min.y) s.min.y = height;
            if (station > s.max.x) s.max.x = station;
            if (height > s.max.y) s.max.y = height;
        }
    }
    std::stable_sort(s.points.begin(), s.points.end(), [](const SectionPoint& a, const SectionPoint& b) {
        return StationLess(a.position.x, b.position.x);
    });
    return s;
}

// DBSCAN whose region query scans every point.
class LinearDbscan : public CDbscan {
public:
    using CDbscan::CDbscan;
    std::vector<int> RegionQuery(const DbscanPoint& point) const override
    {
        std::vector<int> result;
        for (std::size_t i = 0; i < points_.size(); ++i)
            if (DbscanSquaredDistance(point, points_[i]) <= double(Eps()))
                result.push_back(static_cast<int>(i));
        return result;
    }
};

// The group fit scanning its list from the start, stopping at the first station above b.
inline int FitGroupSegmentByScan(const std::vector<SectionPoint>& list, double a, double b,
                                 CLineFit& fit, CPoint2D& first, CPoint2D& second)
{
    std::vector<double> xs, ys;
    for (const SectionPoint& sp : list) {
        if (sp.position.x > b)
            break;
        if (a <= sp.position.x && sp.position.x <= b) {
            xs.push_back(sp.position.x);
            ys.push_back(sp.position.y);
        }
    }
    const int k = static_cast<int>(xs.size());
    if (k == 1) {
        first = CPoint2D(xs[0], ys[0]);
    } else if (k > 1) {
        fit.Fit(xs, ys, k);
        first = CPoint2D(a, fit.Evaluate(a));
        second = CPoint2D(b, fit.Evaluate(b));
    }
    return k;
}

}  // namespace section_reference
