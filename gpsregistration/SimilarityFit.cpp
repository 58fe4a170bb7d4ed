#include "gpsregistration/SimilarityFit.h"

#include "sfm/PlanFit.h"

#include <algorithm>
#include <cmath>
#include <random>

namespace {

// A mirror image must fit the plan this much better than the turned layout to count, and the
// cameras must look down or up by this much on the mean (the sine of 17 degrees) to tell which
// side is up.
constexpr double kMirrorPreference = 0.5;
constexpr double kLookingDown = 0.3;
// Height errors this many times the plan's error, and above this share of the cameras' spread
// (below it, exact positions leave only rounding), say that the shape is bent.
constexpr double kHeightDisagreement = 3.0;
constexpr double kHeightNoiseShare = 1e-3;

const char* const kNoFit = "カメラの位置に合う相似変換 (縮尺・回転・移動) が求まりません。";

std::vector<double> SquaredResiduals(const Similarity& t, const std::vector<Eigen::Vector3d>& from,
                                     const std::vector<Eigen::Vector3d>& to)
{
    std::vector<double> r(from.size());
    for (std::size_t i = 0; i < from.size(); ++i)
        r[i] = (t.Apply(from[i]) - to[i]).squaredNorm();
    return r;
}

double Median(std::vector<double> v)
{
    auto mid = v.begin() + std::ptrdiff_t(v.size() / 2);
    std::nth_element(v.begin(), mid, v.end());
    return *mid;
}

// The root mean square distance of the points from their main line.
double AcrossSpread(const std::vector<Eigen::Vector3d>& pts, const std::vector<std::size_t>& use)
{
    const Eigen::Vector3d s = sfm::Spread(pts, use);
    return std::sqrt((s(1) * s(1) + s(2) * s(2)) / double(use.size()));
}

// Pairs within 2.5 robust standard deviations (from the median residual) of the transform.
std::vector<std::size_t> Inliers(const std::vector<double>& r2)
{
    const std::size_t n = r2.size();
    const double sigma = 1.4826 * (1.0 + 5.0 / double(n > 3 ? n - 3 : 1)) * std::sqrt(std::max(Median(r2), 0.0));
    const double limit = std::max(2.5 * sigma, 1e-6);
    std::vector<std::size_t> inliers;
    for (std::size_t i = 0; i < n; ++i)
        if (std::sqrt(r2[i]) <= limit)
            inliers.push_back(i);
    return inliers;
}

}  // namespace

SimilarityFit FitSimilarityRobust(const std::vector<Eigen::Vector3d>& from, const std::vector<Eigen::Vector3d>& to)
{
    SimilarityFit fit;
    const std::size_t n = std::min(from.size(), to.size());
    if (n < 3) {
        fit.error = "GPS 位置のあるカメラが " + std::to_string(n) + " 台しかありません。3 台以上が必要です。";
        return fit;
    }
    std::vector<std::size_t> all(n);
    for (std::size_t i = 0; i < n; ++i)
        all[i] = i;
    if (sfm::OnOneLine(to, all) || sfm::OnOneLine(from, all)) {
        fit.error = "カメラが一直線上に並んでいるため、その線のまわりの回転を決められません。";
        return fit;
    }

    // Least median of squares over triples: every triple for small sets, a fixed pseudo-random
    // choice of them otherwise, so that a run gives the same result every time.
    Similarity best;
    double bestMedian = -1.0;
    auto tryTriple = [&](std::size_t a, std::size_t b, std::size_t c) {
        Similarity t;
        if (!sfm::FitLeastSquares(from, to, {a, b, c}, false, &t))
            return;
        const double m = Median(SquaredResiduals(t, from, to));
        if (bestMedian < 0.0 || m < bestMedian) {
            bestMedian = m;
            best = t;
        }
    };
    constexpr std::size_t kTriples = 3000;
    if (n * (n - 1) * (n - 2) / 6 <= kTriples) {
        for (std::size_t a = 0; a < n; ++a)
            for (std::size_t b = a + 1; b < n; ++b)
                for (std::size_t c = b + 1; c < n; ++c)
                    tryTriple(a, b, c);
    } else {
        std::mt19937 random(12345u);
        std::uniform_int_distribution<std::size_t> pick(0, n - 1);
        for (std::size_t k = 0; k < kTriples; ++k) {
            std::size_t a = pick(random), b = pick(random), c = pick(random);
            if (a != b && b != c && a != c)
                tryTriple(a, b, c);
        }
    }
    if (bestMedian < 0.0 && !sfm::FitLeastSquares(from, to, all, false, &best)) {
        fit.error = kNoFit;
        return fit;
    }

    // The inliers of the best triple, a least-squares fit on them, and once more on the
    // inliers of that fit.
    Similarity current = best;
    for (int round = 0; round < 2; ++round) {
        const std::vector<std::size_t> inliers = Inliers(SquaredResiduals(current, from, to));
        if (inliers.size() < 3 || sfm::OnOneLine(to, inliers)) {
            fit.error = "互いに合う GPS 位置が 3 つ未満か、一直線上にしかありません。";
            return fit;
        }
        if (!sfm::FitLeastSquares(from, to, inliers, false, &current)) {
            fit.error = kNoFit;
            return fit;
        }
    }

    const std::vector<double> r2 = SquaredResiduals(current, from, to);
    fit.inliers.assign(n, false);
    double sum = 0.0;
    for (std::size_t i : Inliers(r2)) {
        fit.inliers[i] = true;
        ++fit.inlierCount;
        sum += r2[i];
        fit.maxError = std::max(fit.maxError, std::sqrt(r2[i]));
    }
    fit.rmsError = std::sqrt(sum / double(std::max<std::size_t>(fit.inlierCount, 1)));
    // The rotation about the cameras' main line rests on their spread across it; a spread
    // within the GPS noise would tilt the whole site by chance.
    std::vector<std::size_t> used;
    for (std::size_t i = 0; i < n; ++i)
        if (fit.inliers[i])
            used.push_back(i);
    if (AcrossSpread(to, used) < 3.0 * fit.rmsError) {
        fit.error = "カメラが一直線に近く、線からの広がりが GPS の誤差の 3 倍に満たないため、"
                    "その線のまわりの回転を決められません。";
        return fit;
    }
    fit.transform = current;
    fit.ok = true;
    return fit;
}

FitShape CheckFitShape(const std::vector<Eigen::Vector3d>& from, const std::vector<Eigen::Vector3d>& to,
                       const SimilarityFit& fit, const Eigen::Vector3d& lookingDown, const Eigen::Vector3d& frameUp)
{
    FitShape shape;
    std::vector<Eigen::Vector3d> a, b;
    for (std::size_t i = 0; i < fit.inliers.size() && i < from.size() && i < to.size(); ++i)
        if (fit.inliers[i]) {
            a.push_back(from[i]);
            b.push_back(to[i]);
        }
    if (a.size() < 3)
        return shape;
    // A mirror image only when it matches the plan clearly better: GPS noise leaves both fits
    // some error. Cameras near one plane match their mirror image in 3D too, turned upside
    // down: the scene is seen from the side its cameras look from.
    Eigen::Vector3d sceneUp = fit.transform.rotation.transpose() * frameUp.normalized();
    const double down = -sceneUp.dot(lookingDown);
    if (std::abs(down) > kLookingDown) {
        if (down < 0)
            sceneUp = -sceneUp;
        const sfm::PlanFit plan = sfm::FitPlan(sfm::PlanView(a, sceneUp), sfm::PlanView(b, frameUp));
        shape.mirrored = plan.mirroredRms < kMirrorPreference * plan.turnedRms;
    }

    const Eigen::Vector3d up = frameUp.normalized();
    double across = 0.0, along = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const Eigen::Vector3d r = b[i] - fit.transform.Apply(a[i]);
        along += r.dot(up) * r.dot(up);
        across += (r - up * r.dot(up)).squaredNorm();
    }
    shape.horizontalRms = std::sqrt(across / double(a.size()));
    shape.verticalRms = std::sqrt(along / double(a.size()));
    shape.heightsDisagree = shape.verticalRms > kHeightDisagreement * shape.horizontalRms &&
                            shape.verticalRms > kHeightNoiseShare * sfm::LargestDistance(b);
    return shape;
}
