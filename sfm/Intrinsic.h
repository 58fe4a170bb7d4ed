// A camera's intrinsics as the reconstruction writes them: the pinhole models with the lens
// distortions of the scene file, mapping between pixels and rays in the camera frame.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <string>
#include <vector>

namespace sfm {

enum class IntrinsicType {
    Pinhole,           // "pinhole": no distortion
    PinholeRadialK1,   // "pinhole_radial_k1": disto_k1 = {k1}
    PinholeRadialK3,   // "pinhole_radial_k3": disto_k3 = {k1, k2, k3}
    PinholeBrownT2,    // "pinhole_brown_t2": disto_t2 = {k1, k2, k3, t1, t2}
    Fisheye,           // "fisheye": fisheye = {k1, k2, k3, k4}
    Unknown,           // any other model (spherical, ...): kept in the file, not used for rays
};

// The type for a model name of the file, and the name of its distortion member ("" for none).
IntrinsicType IntrinsicTypeFromName(const std::string& name);
const char* DistortionMemberName(IntrinsicType type);
std::size_t DistortionCount(IntrinsicType type);

struct Intrinsic {
    std::uint32_t id = 0;
    IntrinsicType type = IntrinsicType::Unknown;
    std::string typeName;
    int width = 0;
    int height = 0;
    double focal = 0.0;
    Eigen::Vector2d principalPoint = Eigen::Vector2d::Zero();
    std::vector<double> distortion;  // as many as DistortionCount(type)

    bool Usable() const { return type != IntrinsicType::Unknown && focal > 0.0; }

    // Distortion on the normalised image plane (z = 1), and its inverse by iteration.
    Eigen::Vector2d Distort(const Eigen::Vector2d& p) const;
    bool Undistort(const Eigen::Vector2d& distorted, Eigen::Vector2d* p) const;

    // A point in the camera frame to its pixel; false behind the camera.
    bool Project(const Eigen::Vector3d& inCamera, Eigen::Vector2d* pixel) const;
    // The ray of a pixel in the camera frame (z = 1); false when the distortion cannot be
    // inverted there.
    bool Ray(const Eigen::Vector2d& pixel, Eigen::Vector3d* ray) const;
};

}  // namespace sfm
