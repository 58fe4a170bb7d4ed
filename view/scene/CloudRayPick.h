// The cloud point a pick ray meets, chosen as VTK's point picker chooses it, tested straight on
// the loaded cloud. With the cloud's chunks (CloudChunks) only the chunks the ray passes near
// are read, so a pick costs about the same on a cloud of a hundred million points as on one of
// a million; the answer is the one a scan of every point gives. Plain C++ over the cloud.
#pragma once

#include "view/scene/CloudChunks.h"
#include "view/scene/Scene.h"

#include <cstddef>
#include <limits>

namespace scene {

struct RayPick {
    static constexpr std::size_t kNone = std::numeric_limits<std::size_t>::max();
    std::size_t index = kNone;  // in the cloud; kNone when no point is within the tolerance
    double t = 0;               // where along the segment from p1 (0) to p2 (1)
};

// Among the points whose projection on the segment p1-p2 lies within it and whose largest
// coordinate distance to that projection is at most tol, the one closest to the segment; of
// equally close ones the nearer to p1, then the first in the cloud. chunks, when given, must
// hold every point of the cloud (BuildCloudChunks of this cloud); null scans every point.
RayPick PickAlongRay(const SceneCloud& cloud, const double p1[3], const double p2[3], double tol,
                     const CloudChunks* chunks);

}  // namespace scene
