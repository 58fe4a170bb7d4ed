/*
 * Whole-cloud passes run in parallel with ParallelRanges. GetBounds gives each part its own box
 * and then merges the boxes. CenterCloud and ColorByHeight both start from those bounds and then
 * rewrite every point in place.
 */
#include "view/cloudio/CloudOps.h"

#include "view/cloudio/ParallelFor.h"

#include <array>
#include <cstdint>
#include <limits>
#include <vector>

namespace cloudio {

namespace {
// Below 65,536 points a range is not split any further, so small clouds run as a single part.
constexpr std::size_t kMinPointsPerThread = 1 << 16;
}

bool GetBounds(const Cloud& cloud, Eigen::Vector3f& min, Eigen::Vector3f& max)
{
    const std::size_t n = cloud.points.size();
    if (n == 0)
        return false;
    struct Box {
        // The box starts inverted, so the first point sets both corners, and a part that gets no
        // range leaves a box that does not change the merge.
        Eigen::Vector3f lo{Eigen::Vector3f::Constant(std::numeric_limits<float>::max())};
        Eigen::Vector3f hi{Eigen::Vector3f::Constant(std::numeric_limits<float>::lowest())};
    };
    std::vector<Box> boxes(WorkerCount());
    ParallelRanges(n, kMinPointsPerThread, [&](std::size_t part, std::size_t b, std::size_t e) {
        Box box;
        for (std::size_t i = b; i < e; ++i) {
            const Point& p = cloud.points[i];
            box.lo = box.lo.cwiseMin(Eigen::Vector3f(p.x, p.y, p.z));
            box.hi = box.hi.cwiseMax(Eigen::Vector3f(p.x, p.y, p.z));
        }
        // Each part writes only its own slot, so no locking is needed.
        boxes[part] = box;
    });
    // Starting from boxes[0] and then merging it again is harmless, because min and max give the
    // same result when repeated.
    min = boxes[0].lo;
    max = boxes[0].hi;
    for (const Box& b : boxes) {
        min = min.cwiseMin(b.lo);
        max = max.cwiseMax(b.hi);
    }
    return true;
}

Offset CenterCloud(Cloud& cloud)
{
    Eigen::Vector3f lo, hi;
    if (!GetBounds(cloud, lo, hi))
        return Offset::Zero();
    // The centre is exact in double; each point is rounded once, to the precision of its
    // centred value.
    const Offset c = (lo.cast<double>() + hi.cast<double>()) * 0.5;
    ParallelRanges(cloud.points.size(), kMinPointsPerThread, [&](std::size_t, std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) {
            Point& p = cloud.points[i];
            // c is double, so the difference is computed in double and rounded once to float.
            p.x = static_cast<float>(p.x - c.x());
            p.y = static_cast<float>(p.y - c.y());
            p.z = static_cast<float>(p.z - c.z());
        }
    });
    return c;
}

void ColorByHeight(Cloud& cloud)
{
    Eigen::Vector3f lo, hi;
    if (!GetBounds(cloud, lo, hi))
        return;
    static const std::array<std::array<float, 3>, 5> stops = {{
        {50, 255, 50}, {0, 200, 0}, {0, 153, 0}, {180, 150, 0}, {127, 0, 0}}};
    const float minZ = lo.z();
    const float range = hi.z() - lo.z();
    ParallelRanges(cloud.points.size(), kMinPointsPerThread, [&](std::size_t, std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) {
            Point& p = cloud.points[i];
            // t runs from 0 at the lowest point to 1 at the highest; with a flat cloud the range
            // is 0, so t is 0 and every point gets the first stop.
            const float t = range > 0.0f ? (p.z - minZ) / range : 0.0f;
            // The ramp has four segments. The clamp keeps t = 1 on the last segment with f = 1,
            // and the lower clamp guards the index k; for example, t = 0.6 gives k = 2, f = 0.4,
            // so red 72, green 151, blue 0.
            int k = static_cast<int>(4.0f * t);
            if (k > 3)
                k = 3;
            if (k < 0)
                k = 0;
            const float f = 4.0f * t - static_cast<float>(k);
            std::uint8_t c[3];
            for (int ch = 0; ch < 3; ++ch)
                c[ch] = static_cast<std::uint8_t>(stops[k][ch] + (stops[k + 1][ch] - stops[k][ch]) * f);
            p.r = c[0];
            p.g = c[1];
            p.b = c[2];
        }
    });
}

}  // namespace cloudio
