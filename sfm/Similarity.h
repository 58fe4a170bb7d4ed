// A similarity transform (scale, rotation, translation), as the registration steps fit it and
// SfmData::ApplySimilarity applies it to a scene.
#pragma once

#include <Eigen/Core>

#include <cstddef>
#include <vector>

namespace sfm {

struct Similarity {
    double scale = 1.0;
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    Eigen::Vector3d translation = Eigen::Vector3d::Zero();

    Eigen::Vector3d Apply(const Eigen::Vector3d& p) const { return scale * (rotation * p) + translation; }
};

// The least-squares similarity (Umeyama) taking from[i] onto to[i] for the pairs in use; with
// mirror the best mirror image (its rotation turns one axis over). False when the fit is no
// number or has no positive scale (points that all coincide).
bool FitLeastSquares(const std::vector<Eigen::Vector3d>& from, const std::vector<Eigen::Vector3d>& to,
                     const std::vector<std::size_t>& use, bool mirror, Similarity* out);

}  // namespace sfm
