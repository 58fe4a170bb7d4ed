#include "view/scene/CloudRayPick.h"

#include "view/cloudio/ParallelFor.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <algorithm>
#include <cmath>
#include <vector>

namespace scene {

namespace {

// Fewer points than this are tested on the calling thread.
constexpr std::size_t kAloneMax = std::size_t(1) << 18;

struct Best {
    double dist = std::numeric_limits<double>::max();
    double t = std::numeric_limits<double>::max();
    std::size_t index = RayPick::kNone;
    bool Beats(const Best& o) const { return dist != o.dist ? dist < o.dist : t != o.t ? t < o.t : index < o.index; }
};

struct Ray {
    double p1[3];
    double dir[3];  // p2 - p1
    double factor;  // |dir|^2
    double tol;

    // The test of VTK's point picker for one point.
    void Test(const pcl::PointXYZRGB& p, std::size_t index, Best& best) const
    {
        const double x[3] = {p.x, p.y, p.z};
        const double t = (dir[0] * (x[0] - p1[0]) + dir[1] * (x[1] - p1[1]) + dir[2] * (x[2] - p1[2])) / factor;
        if (t < 0.0 || t > 1.0)
            return;
        double dist = 0.0;
        for (int k = 0; k < 3; ++k)
            dist = std::max(dist, std::fabs(x[k] - (p1[k] + t * dir[k])));
        const Best candidate{dist, t, index};
        if (dist <= tol && candidate.Beats(best))
            best = candidate;
    }

    // Whether a point of the box can pass Test: a point that passes lies within tol of a point
    // of the segment on every axis, so the segment meets the box grown by tol. The growth is a
    // little more than tol, for the rounding of both computations.
    bool Near(const CloudChunk& c) const
    {
        double scale = tol;
        for (int k = 0; k < 3; ++k)
            scale = std::max({scale, std::fabs(p1[k]), std::fabs(dir[k]), std::fabs(static_cast<double>(c.lo[k])),
                              std::fabs(static_cast<double>(c.hi[k]))});
        const double grow = tol + 1e-9 * scale;
        double enter = 0.0, leave = 1.0;
        for (int k = 0; k < 3; ++k) {
            const double lo = c.lo[k] - grow, hi = c.hi[k] + grow;
            if (std::fabs(dir[k]) <= 1e-9 * scale) {
                // Along this axis the segment stays within the growth's margin of p1.
                if (p1[k] < lo || p1[k] > hi)
                    return false;
                continue;
            }
            double a = (lo - p1[k]) / dir[k], b = (hi - p1[k]) / dir[k];
            if (a > b)
                std::swap(a, b);
            enter = std::max(enter, a);
            leave = std::min(leave, b);
            if (enter > leave)
                return false;
        }
        return true;
    }
};

Best Better(const std::vector<Best>& parts)
{
    Best best;
    for (const Best& b : parts)
        if (b.Beats(best))
            best = b;
    return best;
}

}  // namespace

RayPick PickAlongRay(const SceneCloud& cloud, const double p1[3], const double p2[3], double tol,
                     const CloudChunks* chunks)
{
    Ray ray;
    for (int k = 0; k < 3; ++k) {
        ray.p1[k] = p1[k];
        ray.dir[k] = p2[k] - p1[k];
    }
    ray.factor = ray.dir[0] * ray.dir[0] + ray.dir[1] * ray.dir[1] + ray.dir[2] * ray.dir[2];
    ray.tol = tol;
    RayPick pick;
    if (ray.factor == 0.0)
        return pick;
    const auto& pts = cloud.points;
    std::vector<Best> parts(cloudio::WorkerCount());
    if (chunks) {
        std::vector<std::size_t> near;
        std::size_t points = 0;
        for (std::size_t c = 0; c < chunks->chunks.size(); ++c)
            if (ray.Near(chunks->chunks[c])) {
                near.push_back(c);
                points += chunks->chunks[c].count;
            }
        // The few chunks under a click are read sooner here than the cores are started.
        const std::size_t perPart = points < kAloneMax ? std::max<std::size_t>(1, near.size()) : 1;
        cloudio::ParallelRanges(near.size(), perPart, [&](std::size_t part, std::size_t b, std::size_t e) {
            Best best;
            for (std::size_t k = b; k < e; ++k) {
                const CloudChunk& c = chunks->chunks[near[k]];
                for (std::size_t j = c.first; j < c.first + c.count; ++j)
                    ray.Test(pts[chunks->order[j]], chunks->order[j], best);
            }
            parts[part] = best;
        });
    } else {
        cloudio::ParallelRanges(pts.size(), 1 << 16, [&](std::size_t part, std::size_t b, std::size_t e) {
            Best best;
            for (std::size_t i = b; i < e; ++i)
                ray.Test(pts[i], i, best);
            parts[part] = best;
        });
    }
    const Best best = Better(parts);
    pick.index = best.index;
    pick.t = best.t;
    return pick;
}

}  // namespace scene
