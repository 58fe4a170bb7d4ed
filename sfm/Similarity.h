// A similarity transform (scale, rotation, translation), as the registration steps fit it and
// SfmData::ApplySimilarity applies it to a scene.
#pragma once

#include <Eigen/Core>

namespace sfm {

struct Similarity {
    double scale = 1.0;
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    Eigen::Vector3d translation = Eigen::Vector3d::Zero();

    Eigen::Vector3d Apply(const Eigen::Vector3d& p) const { return scale * (rotation * p) + translation; }
};

}  // namespace sfm
