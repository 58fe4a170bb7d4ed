// The geometry of the GCP merge: a GCP triangulated from its marks in the photos with the
// scene's cameras, and the similarity (scale, rotation, translation) that takes the
// triangulated GCPs onto their surveyed positions, with the checks that keep a wrong fit
// from reaching the scene.
#pragma once

#include "sfm/Intrinsic.h"
#include "sfm/Similarity.h"

#include <Eigen/Core>

#include <string>
#include <vector>

namespace gcpmarge {

// One mark of a GCP: the camera that saw it and where, in pixels.
struct Sight {
    const sfm::Intrinsic* intrinsic = nullptr;
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();  // world to camera
    Eigen::Vector3d center = Eigen::Vector3d::Zero();
    Eigen::Vector2d pixel = Eigen::Vector2d::Zero();
};

struct Triangulation {
    bool ok = false;
    std::string why;  // when not ok
    Eigen::Vector3d X = Eigen::Vector3d::Zero();
    double rmsPixels = 0.0;  // reprojection error over the sights
};

// Rays closest to one point, refined on the reprojection error. Needs two sights whose rays
// meet at an angle of at least kMinRayAngleDeg, and the point in front of every camera.
constexpr double kMinRayAngleDeg = 1.0;
Triangulation Triangulate(const std::vector<Sight>& sights);

using sfm::Similarity;

enum class FitOutcome { Ok, TooFew, Collinear, Mirrored, Distorted, ResidualTooLarge };

// The largest residual a fit may leave, as a share of the largest distance between two GCPs:
// a surveyed GCP off by more is a wrong coordinate or a GCP marked in the wrong place.
constexpr double kResidualLimitShare = 0.01;

struct Fit {
    FitOutcome outcome = FitOutcome::TooFew;
    Similarity similarity;
    std::vector<Eigen::Vector3d> residuals;    // surveyed minus fitted, per GCP
    // Surveyed minus where the fit made without that GCP puts it, per GCP: how well the other
    // GCPs predict it; not a number when the others lie on one line. Empty with fewer than
    // four GCPs.
    std::vector<Eigen::Vector3d> leaveOneOut;
    double limit = 0.0;                        // the residual limit of this set of GCPs
};

// scene[i] and surveyed[i] are the same GCP; cameras are the centres (in the scene) of the
// cameras that saw them. Surveyed Z is height. Seen from above (the scene from its cameras'
// side), a layout that only its mirror image matches was entered mirrored: Mirrored. One
// whose plan matches but whose heights leave residuals over the limit has a distorted shape
// (or wrong heights): Distorted. Without cameras the mirror test falls back to the GCPs alone.
Fit FitSimilarity(const std::vector<Eigen::Vector3d>& scene, const std::vector<Eigen::Vector3d>& surveyed,
                  const std::vector<Eigen::Vector3d>& cameras);

// A GCP the others do not confirm: its index and its leave-one-out error among the GCPs not
// named before it.
struct Unconfirmed {
    std::size_t index;
    double error;
};

// The GCP whose leave-one-out error is the largest, when that exceeds limit; then the same
// among the rest without it, while four or more remain. A GCP that is off also pulls the
// fits made without each of its neighbours, whose leave-one-out errors grow with it: set
// aside, it no longer casts doubt on them.
std::vector<Unconfirmed> FindUnconfirmed(const std::vector<Eigen::Vector3d>& scene,
                                          const std::vector<Eigen::Vector3d>& surveyed, double limit);

}  // namespace gcpmarge
