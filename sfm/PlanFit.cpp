/*
 * Gives points' coordinates in the plane across an up direction, the normal of their best-fit
 * plane, and least-squares plane similarities between two plans. FitPlan solves the fit once
 * through the SVD of the cross-covariance and scores two variants, the best turn and the best
 * mirror image. It returns both residuals so callers can compare them through NeedsMirror.
 */
#include "sfm/PlanFit.h"

#include "sfm/Similarity.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace sfm {
namespace {

Eigen::Vector2d Mean(const std::vector<Eigen::Vector2d>& points)
{
    Eigen::Vector2d m = Eigen::Vector2d::Zero();
    for (const auto& p : points)
        m += p;
    // An empty set gives the zero vector instead of dividing by zero.
    return points.empty() ? m : Eigen::Vector2d(m / static_cast<double>(points.size()));
}

}  // namespace

std::vector<Eigen::Vector2d> PlanView(const std::vector<Eigen::Vector3d>& points, const Eigen::Vector3d& up)
{
    const Eigen::Vector3d n = up.normalized(), mean = Mean(points), e1 = n.unitOrthogonal();
    // e1, e2 and n form a right-handed frame, so turning from e1 to e2 is anticlockwise as seen
    // from up.
    const Eigen::Vector3d e2 = n.cross(e1);
    std::vector<Eigen::Vector2d> plan;
    for (const auto& p : points)
        plan.emplace_back(e1.dot(p - mean), e2.dot(p - mean));
    return plan;
}

Eigen::Vector3d PlaneNormal(const std::vector<Eigen::Vector3d>& points, const Eigen::Vector3d& toward)
{
    if (points.size() < 3)
        return Eigen::Vector3d::Zero();
    const Eigen::Vector3d mean = Mean(points);
    Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
    for (const auto& p : points)
        scatter += (p - mean) * (p - mean).transpose();
    // Eigenvalues come in increasing order: the first vector is across the points' plane.
    Eigen::Vector3d n = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(scatter).eigenvectors().col(0);
    // The eigenvector's sign is arbitrary, so it is flipped to face toward; it is left as it is
    // when perpendicular to toward.
    return n.dot(toward) < 0 ? Eigen::Vector3d(-n) : n;
}

PlanFit FitPlan(const std::vector<Eigen::Vector2d>& from, const std::vector<Eigen::Vector2d>& to)
{
    PlanFit fit;
    // Pairs beyond the shorter list are left out of the fit.
    const std::size_t n = std::min(from.size(), to.size());
    const Eigen::Vector2d mp = Mean(from), mq = Mean(to);
    Eigen::Matrix2d cov = Eigen::Matrix2d::Zero();
    double varP = 0.0;
    for (std::size_t i = 0; i < n; ++i) {
        cov += (to[i] - mq) * (from[i] - mp).transpose();
        varP += (from[i] - mp).squaredNorm();
    }
    // Fewer than two pairs, or every from point at its mean (varP zero or NaN), leave nothing to
    // fit. Every residual is infinite, so NeedsMirror is false.
    if (n < 2 || !(varP > 0)) {
        fit.turnedRms = fit.turnedWorst = fit.mirroredRms = fit.mirroredWorst = HUGE_VAL;
        return fit;
    }
    // Least squares (Umeyama) in the plane: the SVD of the cross-covariance gives the best turn
    // and the best mirror image (the same with the second axis turned over).
    Eigen::JacobiSVD<Eigen::Matrix2d> svd(cov, Eigen::ComputeFullU | Eigen::ComputeFullV);
    // det corrects the sign of the second axis. r is then a rotation (determinant +1) when
    // secondAxis is det, and a reflection when it is -det.
    const double det = svd.matrixU().determinant() * svd.matrixV().determinant() < 0 ? -1.0 : 1.0;
    auto residuals = [&](double secondAxis, double* rms, double* worst) {
        const Eigen::Vector2d d(1.0, secondAxis);
        const Eigen::Matrix2d r = svd.matrixU() * d.asDiagonal() * svd.matrixV().transpose();
        // The scale is the singular values, signed as in d, over the spread of from. Example: with
        // to equal to from, r is the identity, scale is 1 and the turned residuals are zero.
        const double scale = svd.singularValues().dot(d) / varP;
        double sum = 0.0;
        *worst = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double e = (to[i] - mq - scale * (r * (from[i] - mp))).norm();
            sum += e * e;
            *worst = std::max(*worst, e);
        }
        *rms = std::sqrt(sum / static_cast<double>(n));
        // This test runs after the loop, so a zero or negative scale overrides the residuals just
        // computed.
        if (!(scale > 0))
            *rms = *worst = HUGE_VAL;  // a plan shrunk to its mean matches nothing
    };
    residuals(det, &fit.turnedRms, &fit.turnedWorst);
    residuals(-det, &fit.mirroredRms, &fit.mirroredWorst);
    return fit;
}

}  // namespace sfm
