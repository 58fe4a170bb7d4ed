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

// The points' mean; zero for none.
Eigen::Vector3d Mean(const std::vector<Eigen::Vector3d>& points);

// The largest distance between two of the points.
double LargestDistance(const std::vector<Eigen::Vector3d>& points);

// The least-squares similarity (Umeyama) taking from[i] onto to[i] for the pairs in use; with
// mirror the best mirror image (its rotation turns one axis over). False when the fit is no
// number or has no positive scale (points that all coincide).
bool FitLeastSquares(const std::vector<Eigen::Vector3d>& from, const std::vector<Eigen::Vector3d>& to,
                     const std::vector<std::size_t>& use, bool mirror, Similarity* out);

// The singular values of the points in use about their mean: their spread along their main
// axes, largest first.
Eigen::Vector3d Spread(const std::vector<Eigen::Vector3d>& points, const std::vector<std::size_t>& use);

// The points in use lie on one line (or are no numbers), which leaves the rotation about that
// line open: their spread across it is within a thousandth of their spread along it.
bool OnOneLine(const std::vector<Eigen::Vector3d>& points, const std::vector<std::size_t>& use);

}  // namespace sfm
