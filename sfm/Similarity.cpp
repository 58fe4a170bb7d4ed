/*
 * Fits a similarity (scale, rotation, translation) that maps chosen points of one set onto their
 * partners in another, and measures how widely points are spread. FitLeastSquares runs Eigen's
 * umeyama on the columns picked by use, and can fit a mirror image by flipping one axis first.
 * Spread gives the singular values of the centred points, and OnOneLine compares the two largest.
 */
#include "sfm/Similarity.h"

#include <Eigen/Geometry>
#include <Eigen/SVD>

#include <algorithm>
#include <cmath>

namespace sfm {

Eigen::Vector3d Mean(const std::vector<Eigen::Vector3d>& points)
{
    Eigen::Vector3d m = Eigen::Vector3d::Zero();
    for (const auto& p : points)
        m += p;
    // An empty list gives the zero vector instead of dividing by zero.
    return points.empty() ? m : Eigen::Vector3d(m / static_cast<double>(points.size()));
}

// Every pair is compared, so the cost grows with the square of the count; fewer than two points
// give 0.
double LargestDistance(const std::vector<Eigen::Vector3d>& points)
{
    double largest = 0.0;
    for (std::size_t i = 0; i < points.size(); ++i)
        for (std::size_t j = i + 1; j < points.size(); ++j)
            largest = std::max(largest, (points[i] - points[j]).norm());
    return largest;
}

bool FitLeastSquares(const std::vector<Eigen::Vector3d>& from, const std::vector<Eigen::Vector3d>& to,
                     const std::vector<std::size_t>& use, bool mirror, Similarity* out)
{
    // Every index in use must be valid in both from and to.
    Eigen::Matrix<double, 3, Eigen::Dynamic> src(3, use.size()), dst(3, use.size());
    for (std::size_t k = 0; k < use.size(); ++k) {
        src.col(Eigen::Index(k)) = from[use[k]];
        dst.col(Eigen::Index(k)) = to[use[k]];
    }
    // The best mirror image is the best turn of the points mirrored in one axis, then mirrored.
    const Eigen::Vector3d flip(1.0, 1.0, mirror ? -1.0 : 1.0);
    src = flip.asDiagonal() * src;
    const Eigen::Matrix4d m = Eigen::umeyama(src, dst, true);
    if (!m.allFinite())
        return false;
    const Eigen::Matrix3d sr = m.topLeftCorner<3, 3>();
    // sr is scale times a rotation whose determinant is 1, so its determinant is scale cubed: a
    // scale of 2 gives 8. NaN or a non-positive value rejects the fit.
    const double scale = std::cbrt(sr.determinant());
    if (!(scale > 0.0))
        return false;
    out->scale = scale;
    // Multiplying by the flip again makes the result apply to the unmirrored from points: x maps
    // to scale * rotation * x + translation, and rotation includes the flip.
    out->rotation = sr / scale * flip.asDiagonal();
    out->translation = m.topRightCorner<3, 1>();
    return true;
}

Eigen::Vector3d Spread(const std::vector<Eigen::Vector3d>& points, const std::vector<std::size_t>& use)
{
    Eigen::Vector3d mean = Eigen::Vector3d::Zero();
    for (std::size_t i : use)
        mean += points[i];
    mean /= double(use.size());
    Eigen::Matrix<double, 3, Eigen::Dynamic> centred(3, use.size());
    for (std::size_t k = 0; k < use.size(); ++k)
        centred.col(Eigen::Index(k)) = points[use[k]] - mean;
    // Eigen returns singular values in decreasing order, so s[0] is the widest direction.
    return Eigen::JacobiSVD<Eigen::Matrix<double, 3, Eigen::Dynamic>>(centred).singularValues();
}

bool OnOneLine(const std::vector<Eigen::Vector3d>& points, const std::vector<std::size_t>& use)
{
    const Eigen::Vector3d s = Spread(points, use);
    // The points count as collinear when the second singular value is at most a thousandth of the
    // first. Points that all coincide (s[0] = 0) also count, since 0 > 0 is false.
    return !(s[1] > 1e-3 * s[0]);
}

}  // namespace sfm
