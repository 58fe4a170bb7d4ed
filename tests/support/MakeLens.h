// A camera model for stand-in scenes, its type read from the model's name as the scene file
// spells it ("pinhole_radial_k3", ...).
#pragma once

#include "sfm/Intrinsic.h"

#include <Eigen/Core>

#include <string>
#include <vector>

namespace testing_support {

inline sfm::Intrinsic MakeLens(const std::string& model, int width, int height, double focal,
                               const Eigen::Vector2d& principalPoint, std::vector<double> distortion)
{
    sfm::Intrinsic lens;
    lens.typeName = model;
    lens.type = sfm::IntrinsicTypeFromName(model);
    lens.width = width;
    lens.height = height;
    lens.focal = focal;
    lens.principalPoint = principalPoint;
    lens.distortion = std::move(distortion);
    return lens;
}

}  // namespace testing_support
