// Two point sets compared as seen from above: the test that tells a layout entered or
// reconstructed mirror-wise (X and Y swapped: only a reflection matches it) from a shape whose
// heights disagree. The registration steps run it on GCPs and on camera positions.
#pragma once

#include <Eigen/Core>

#include <vector>

namespace sfm {

// The points' coordinates in the plane perpendicular to up, about their mean, in a frame that
// turns anticlockwise about up (seen from up).
std::vector<Eigen::Vector2d> PlanView(const std::vector<Eigen::Vector3d>& points, const Eigen::Vector3d& up);

// The normal of the points' best plane, turned to the side of toward (a direction, or a point
// minus the points' mean); zero for fewer than three points.
Eigen::Vector3d PlaneNormal(const std::vector<Eigen::Vector3d>& points, const Eigen::Vector3d& toward);

struct PlanFit {
    // The best plane similarity from one plan onto the other that turns, and the best that
    // mirrors: their residuals (RMS and largest) in the second plan's units.
    double turnedRms = 0.0, turnedWorst = 0.0;
    double mirroredRms = 0.0, mirroredWorst = 0.0;

    // Only the mirror image matches (within limit), and better than the turned one.
    bool NeedsMirror(double limit) const { return mirroredWorst <= limit && mirroredRms < turnedRms; }
};

// from[i] and to[i] are the same point; at least two pairs.
PlanFit FitPlan(const std::vector<Eigen::Vector2d>& from, const std::vector<Eigen::Vector2d>& to);

}  // namespace sfm
