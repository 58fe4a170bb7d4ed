#include "gcpmarge/GcpFit.h"

#include "sfm/PlanFit.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>

namespace gcpmarge {
namespace {

constexpr double kPi = 3.14159265358979323846;

bool Reproject(const Sight& s, const Eigen::Vector3d& X, Eigen::Vector2d* px)
{
    return s.intrinsic->Project(s.rotation * (X - s.center), px);
}

// Sum of squared reprojection errors; false when a camera does not see the point.
bool Cost(const std::vector<Sight>& sights, const Eigen::Vector3d& X, double* cost)
{
    *cost = 0.0;
    for (const Sight& s : sights) {
        Eigen::Vector2d px;
        if (!Reproject(s, X, &px))
            return false;
        *cost += (px - s.pixel).squaredNorm();
    }
    return true;
}

// Per GCP in use, surveyed minus where the fit made with the others in use puts it.
std::vector<Eigen::Vector3d> LeaveOneOut(const std::vector<Eigen::Vector3d>& scene,
                                         const std::vector<Eigen::Vector3d>& surveyed, const std::vector<std::size_t>& use)
{
    std::vector<Eigen::Vector3d> errors;
    for (std::size_t i : use) {
        std::vector<std::size_t> others;
        for (std::size_t j : use)
            if (j != i)
                others.push_back(j);
        // Others on one line leave the turn about it open: they predict nothing.
        Similarity without;
        const bool predicts = !sfm::OnOneLine(surveyed, others) && !sfm::OnOneLine(scene, others) &&
                              sfm::FitLeastSquares(scene, surveyed, others, false, &without);
        errors.push_back(predicts ? Eigen::Vector3d(surveyed[i] - without.Apply(scene[i]))
                                  : Eigen::Vector3d::Constant(std::numeric_limits<double>::quiet_NaN()));
    }
    return errors;
}

}  // namespace

Triangulation Triangulate(const std::vector<Sight>& sights)
{
    Triangulation t;
    std::vector<Eigen::Vector3d> dirs;
    for (const Sight& s : sights) {
        Eigen::Vector3d ray;
        if (!s.intrinsic || !s.intrinsic->Ray(s.pixel, &ray))
            continue;
        dirs.push_back((s.rotation.transpose() * ray).normalized());
    }
    if (dirs.size() < 2 || dirs.size() != sights.size()) {
        t.why = dirs.size() < 2 ? "写真 2 枚以上の印が必要です" : "カメラの歪みを解けない印があります";
        return t;
    }
    double widest = 0.0;
    for (std::size_t i = 0; i < dirs.size(); ++i)
        for (std::size_t j = i + 1; j < dirs.size(); ++j)
            widest = std::max(widest, std::acos(std::clamp(dirs[i].dot(dirs[j]), -1.0, 1.0)));
    if (widest < kMinRayAngleDeg * kPi / 180.0) {
        t.why = "視線の交わる角度が小さすぎます";
        return t;
    }
    // The point nearest to all rays (least squares), then Gauss-Newton on the pixels.
    Eigen::Matrix3d A = Eigen::Matrix3d::Zero();
    Eigen::Vector3d b = Eigen::Vector3d::Zero();
    for (std::size_t i = 0; i < dirs.size(); ++i) {
        const Eigen::Matrix3d P = Eigen::Matrix3d::Identity() - dirs[i] * dirs[i].transpose();
        A += P;
        b += P * sights[i].center;
    }
    Eigen::Vector3d X = A.ldlt().solve(b);
    double cost = 0.0;
    if (!X.allFinite() || !Cost(sights, X, &cost)) {
        t.why = "カメラの前で交わりません";
        return t;
    }
    for (int iteration = 0; iteration < 20; ++iteration) {
        Eigen::MatrixXd J(2 * sights.size(), 3);
        Eigen::VectorXd r(2 * sights.size());
        bool seen = true;
        for (std::size_t k = 0; k < sights.size() && seen; ++k) {
            Eigen::Vector2d px;
            seen = Reproject(sights[k], X, &px);
            r.segment<2>(2 * static_cast<Eigen::Index>(k)) = px - sights[k].pixel;
            const double h = 1e-6 * std::max(1.0, (X - sights[k].center).norm());
            for (int c = 0; c < 3 && seen; ++c) {
                Eigen::Vector3d d = Eigen::Vector3d::Zero();
                d[c] = h;
                Eigen::Vector2d plus, minus;
                seen = Reproject(sights[k], X + d, &plus) && Reproject(sights[k], X - d, &minus);
                J.block<2, 1>(2 * static_cast<Eigen::Index>(k), c) = (plus - minus) / (2 * h);
            }
        }
        if (!seen)
            break;
        const Eigen::Vector3d step = (J.transpose() * J).ldlt().solve(-J.transpose() * r);
        double next = 0.0;
        if (!step.allFinite() || !Cost(sights, X + step, &next) || next >= cost)
            break;
        X += step;
        const bool small = cost - next < 1e-12 * std::max(1.0, cost);
        cost = next;
        if (small)
            break;
    }
    t.ok = true;
    t.X = X;
    t.rmsPixels = std::sqrt(cost / static_cast<double>(sights.size()));
    return t;
}

Fit FitSimilarity(const std::vector<Eigen::Vector3d>& scene, const std::vector<Eigen::Vector3d>& surveyed,
                  const std::vector<Eigen::Vector3d>& cameras)
{
    Fit fit;
    const std::size_t n = std::min(scene.size(), surveyed.size());
    if (n < 3)
        return fit;
    fit.limit = kResidualLimitShare * sfm::LargestDistance(surveyed);

    // Three GCPs on one line leave the rotation about that line open.
    std::vector<std::size_t> all(n);
    std::iota(all.begin(), all.end(), std::size_t{0});
    if (sfm::OnOneLine(surveyed, all) || sfm::OnOneLine(scene, all)) {
        fit.outcome = FitOutcome::Collinear;
        return fit;
    }

    auto worstResidual = [&](const Similarity& s, std::vector<Eigen::Vector3d>* residuals) {
        double worst = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const Eigen::Vector3d r = surveyed[i] - s.Apply(scene[i]);
            if (residuals)
                residuals->push_back(r);
            worst = std::max(worst, r.norm());
        }
        return worst;
    };
    const bool fitted = sfm::FitLeastSquares(scene, surveyed, all, false, &fit.similarity);
    const bool turnFits = worstResidual(fit.similarity, &fit.residuals) <= fit.limit && fitted;

    // Seen from above, GCPs entered mirrored (X and Y the other way round) match only their
    // mirror image; a shape bent by the reconstruction still matches in plan and fails in its
    // heights. The plan is the GCPs' layout in their own best plane, the scene's seen from its
    // cameras' side: GCPs near one plane match a mirror image in 3D as well (the ground turned
    // over, the cameras under it), so only the plan tells the two apart.
    bool mirrored = false, planFits = false;
    const Eigen::Vector3d surveyUp = sfm::PlaneNormal(surveyed, Eigen::Vector3d::UnitZ());
    if (!cameras.empty() && surveyUp.z() > 0.5) {
        const Eigen::Vector3d sceneUp = sfm::PlaneNormal(scene, sfm::Mean(cameras) - sfm::Mean(scene));
        const sfm::PlanFit plan = sfm::FitPlan(sfm::PlanView(scene, sceneUp), sfm::PlanView(surveyed, surveyUp));
        mirrored = plan.NeedsMirror(fit.limit);
        planFits = plan.turnedWorst <= fit.limit;
    } else {
        Similarity image;
        mirrored = !turnFits && sfm::FitLeastSquares(scene, surveyed, all, true, &image) &&
                   worstResidual(image, nullptr) <= fit.limit;
    }
    fit.outcome = mirrored   ? FitOutcome::Mirrored
                  : turnFits ? FitOutcome::Ok
                  : planFits ? FitOutcome::Distorted
                             : FitOutcome::ResidualTooLarge;

    if (n >= 4)
        fit.leaveOneOut = LeaveOneOut(scene, surveyed, all);
    return fit;
}

std::vector<Unconfirmed> FindUnconfirmed(const std::vector<Eigen::Vector3d>& scene,
                                          const std::vector<Eigen::Vector3d>& surveyed, double limit)
{
    std::vector<Unconfirmed> found;
    std::vector<std::size_t> use(std::min(scene.size(), surveyed.size()));
    std::iota(use.begin(), use.end(), std::size_t{0});
    while (use.size() >= 4) {
        const std::vector<Eigen::Vector3d> errors = LeaveOneOut(scene, surveyed, use);
        std::size_t worst = 0;
        double worstError = limit;  // an error that is no number is never the worst
        for (std::size_t k = 0; k < errors.size(); ++k)
            if (errors[k].norm() > worstError) {
                worst = k;
                worstError = errors[k].norm();
            }
        if (!(worstError > limit))
            break;
        found.push_back({use[worst], worstError});
        use.erase(use.begin() + static_cast<std::ptrdiff_t>(worst));
    }
    return found;
}

}  // namespace gcpmarge
