/*
 * Camera models of the reconstruction: names map to types, and each type fixes its coefficient
 * count and member name. An Intrinsic maps between camera coordinates and pixels. Project divides
 * by depth, distorts, and scales by focal plus principal point. Ray reverses that and undoes the
 * distortion iteratively with Undistort.
 */
#include "sfm/Intrinsic.h"

#include <Eigen/Dense>

#include <cmath>

namespace sfm {

IntrinsicType IntrinsicTypeFromName(const std::string& name)
{
    if (name == "pinhole")
        return IntrinsicType::Pinhole;
    if (name == "pinhole_radial_k1")
        return IntrinsicType::PinholeRadialK1;
    if (name == "pinhole_radial_k3")
        return IntrinsicType::PinholeRadialK3;
    if (name == "pinhole_brown_t2")
        return IntrinsicType::PinholeBrownT2;
    if (name == "fisheye")
        return IntrinsicType::Fisheye;
    // Any other name gives Unknown, which has no coefficients and passes points through Distort
    // unchanged.
    return IntrinsicType::Unknown;
}

const char* DistortionMemberName(IntrinsicType type)
{
    switch (type) {
    case IntrinsicType::PinholeRadialK1: return "disto_k1";
    case IntrinsicType::PinholeRadialK3: return "disto_k3";
    case IntrinsicType::PinholeBrownT2: return "disto_t2";
    case IntrinsicType::Fisheye: return "fisheye";
    default: return "";
    }
}

std::size_t DistortionCount(IntrinsicType type)
{
    switch (type) {
    case IntrinsicType::PinholeRadialK1: return 1;
    case IntrinsicType::PinholeRadialK3: return 3;
    // Three radial and two tangential terms, read as k[0..2] and k[3], k[4] in Distort.
    case IntrinsicType::PinholeBrownT2: return 5;
    case IntrinsicType::Fisheye: return 4;
    default: return 0;
    }
}

Eigen::Vector2d Intrinsic::Distort(const Eigen::Vector2d& p) const
{
    const double x = p.x(), y = p.y();
    const double r2 = x * x + y * y;
    const auto& k = distortion;
    switch (type) {
    case IntrinsicType::PinholeRadialK1:
        return p * (1.0 + k[0] * r2);
    case IntrinsicType::PinholeRadialK3:
        // Horner form of 1 + k1 r² + k2 r⁴ + k3 r⁶.
        return p * (1.0 + r2 * (k[0] + r2 * (k[1] + r2 * k[2])));
    case IntrinsicType::PinholeBrownT2: {
        const double radial = r2 * (k[0] + r2 * (k[1] + r2 * k[2]));
        const double t1 = k[3], t2 = k[4];
        return {x * (1.0 + radial) + t2 * (r2 + 2.0 * x * x) + 2.0 * t1 * x * y,
                y * (1.0 + radial) + t1 * (r2 + 2.0 * y * y) + 2.0 * t2 * x * y};
    }
    case IntrinsicType::Fisheye: {
        if (r2 < 1e-16)
            return p;
        const double r = std::sqrt(r2);
        const double theta = std::atan(r);
        const double t2 = theta * theta;
        // The point is scaled from radius r to the distorted angle θ(1 + k1 θ² + k2 θ⁴ + k3 θ⁶ +
        // k4 θ⁸).
        const double thetaD = theta * (1.0 + t2 * (k[0] + t2 * (k[1] + t2 * (k[2] + t2 * k[3]))));
        return p * (thetaD / r);
    }
    default:
        return p;
    }
}

bool Intrinsic::Undistort(const Eigen::Vector2d& distorted, Eigen::Vector2d* p) const
{
    if (type == IntrinsicType::Pinhole) {
        *p = distorted;
        return true;
    }
    // Newton's method on Distort(p) = distorted with a numerical Jacobian: a few steps reach
    // machine precision for the distortions a calibration yields.
    Eigen::Vector2d x = distorted;
    for (int it = 0; it < 50; ++it) {
        const Eigen::Vector2d f = Distort(x) - distorted;
        if (f.norm() < 1e-14)
            break;
        // The difference step grows with |x| so that it stays above rounding far from the centre.
        const double h = 1e-7 * std::max(1.0, x.norm());
        Eigen::Matrix2d J;
        J.col(0) = (Distort(x + Eigen::Vector2d(h, 0)) - Distort(x - Eigen::Vector2d(h, 0))) / (2 * h);
        J.col(1) = (Distort(x + Eigen::Vector2d(0, h)) - Distort(x - Eigen::Vector2d(0, h))) / (2 * h);
        const double det = J.determinant();
        // A singular or non-finite Jacobian leaves Newton no step, so the point is refused.
        if (!std::isfinite(det) || std::fabs(det) < 1e-12)
            return false;
        x -= J.inverse() * f;
        if (!x.allFinite())
            return false;
    }
    // After at most 50 steps the residual must be within 1e-9. Otherwise p is left untouched.
    if ((Distort(x) - distorted).norm() > 1e-9)
        return false;
    *p = x;
    return true;
}

bool Intrinsic::Project(const Eigen::Vector3d& inCamera, Eigen::Vector2d* pixel) const
{
    // Points on or behind the image plane, or with NaN depth, do not project.
    if (!(inCamera.z() > 0.0))
        return false;
    const Eigen::Vector2d d = Distort(inCamera.head<2>() / inCamera.z());
    *pixel = focal * d + principalPoint;
    return pixel->allFinite();
}

bool Intrinsic::Ray(const Eigen::Vector2d& pixel, Eigen::Vector3d* ray) const
{
    if (!Usable())
        return false;
    Eigen::Vector2d p;
    if (!Undistort((pixel - principalPoint) / focal, &p))
        return false;
    *ray = Eigen::Vector3d(p.x(), p.y(), 1.0);
    return true;
}

}  // namespace sfm
