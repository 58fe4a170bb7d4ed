// The similarity from the reconstruction's camera centres to their GPS positions.
#include "gpsregistration/SimilarityFit.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <vector>

namespace {

struct Pairs {
    Similarity truth;
    std::vector<Eigen::Vector3d> from, to;
};

// A flight of 3 x 4 cameras over a slope in an arbitrary reconstruction frame, and the same
// cameras in zone coordinates far from the origin.
Pairs Flight()
{
    Pairs p;
    p.truth.scale = 4.36;
    p.truth.rotation = Eigen::AngleAxisd(0.7, Eigen::Vector3d(0.2, -0.5, 1.0).normalized()).toRotationMatrix();
    p.truth.translation = Eigen::Vector3d(-5993.2, -35384.7, 61.9);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 4; ++c) {
            Eigen::Vector3d a(c * 1.0, r * 0.8, 0.05 * c * r + 0.1 * r);
            p.from.push_back(a);
            p.to.push_back(p.truth.Apply(a));
        }
    return p;
}

void ExpectSame(const Similarity& a, const Similarity& b, double tol)
{
    EXPECT_NEAR(a.scale, b.scale, tol);
    EXPECT_TRUE(a.rotation.isApprox(b.rotation, tol)) << a.rotation;
    EXPECT_LT((a.translation - b.translation).norm(), tol * 100);
}

TEST(SimilarityFitTest, RecoversTheTransformAndSetsABadGpsFixAside)
{
    Pairs p = Flight();
    SimilarityFit exact = FitSimilarityRobust(p.from, p.to);
    ASSERT_TRUE(exact.ok) << exact.error;
    ExpectSame(exact.transform, p.truth, 1e-7);
    EXPECT_EQ(exact.inlierCount, p.from.size());
    EXPECT_LT(exact.rmsError, 1e-6);

    // Centimetre noise everywhere and one fix 12 m off: the fit keeps to the good ones.
    const double noise[] = {0.01, -0.02, 0.015, 0.0, -0.01, 0.02, -0.015, 0.01, 0.005, -0.005, 0.02, -0.02};
    for (std::size_t i = 0; i < p.to.size(); ++i)
        p.to[i] += Eigen::Vector3d(noise[i], -noise[(i + 5) % 12], noise[(i + 3) % 12]);
    p.to[7] += Eigen::Vector3d(9.0, -8.0, 0.0);
    SimilarityFit robust = FitSimilarityRobust(p.from, p.to);
    ASSERT_TRUE(robust.ok) << robust.error;
    EXPECT_FALSE(robust.inliers[7]);
    EXPECT_GE(robust.inlierCount, 9u);
    EXPECT_LT(robust.rmsError, 0.05);
    for (std::size_t i = 0; i < p.from.size(); ++i)
        EXPECT_LT((robust.transform.Apply(p.from[i]) - p.truth.Apply(p.from[i])).norm(), 0.05) << i;
}

TEST(SimilarityFitTest, TooFewOrCollinearPositionsGiveNoFit)
{
    Pairs p = Flight();
    p.from.resize(2);
    p.to.resize(2);
    SimilarityFit two = FitSimilarityRobust(p.from, p.to);
    EXPECT_FALSE(two.ok);
    EXPECT_NE(two.error.find("2 台しかありません。3 台以上が必要です"), std::string::npos) << two.error;

    // One straight flight line leaves the roll about it open.
    std::vector<Eigen::Vector3d> from, to;
    for (int i = 0; i < 6; ++i) {
        from.emplace_back(i, 0.0, 0.0);
        to.push_back(Flight().truth.Apply(from.back()));
    }
    SimilarityFit line = FitSimilarityRobust(from, to);
    EXPECT_FALSE(line.ok);
    EXPECT_NE(line.error.find("一直線上に並んでいる"), std::string::npos) << line.error;

    // A strip whose cameras leave the line by a few centimetres, with GPS fixes half a metre
    // off across it: the tilt about the strip would be the noise's.
    from.clear();
    to.clear();
    for (int i = 0; i < 12; ++i) {
        from.emplace_back(i, 0.02 * (i % 3), 0.0);
        const double noise = (i % 2 ? 0.5 : -0.5) * (i % 3 ? 1.0 : 0.6);
        to.push_back(Flight().truth.Apply(from.back()) + Eigen::Vector3d(0.0, noise, -noise));
    }
    SimilarityFit strip = FitSimilarityRobust(from, to);
    EXPECT_FALSE(strip.ok);
    EXPECT_NE(strip.error.find("GPS の誤差の 3 倍に満たない"), std::string::npos) << strip.error;
}

}  // namespace

namespace {

TEST(SimilarityFitTest, AMirroredFlightIsToldOnlyWhenTheCamerasShowWhichSideIsUp)
{
    // The flight's GPS positions mirrored east to west: the near-planar layout fits turned
    // upside down. In the flight's frame the cameras look along -z (down the slope's normal).
    Pairs p = Flight();
    const Eigen::Vector3d up = Eigen::Vector3d::UnitZ();
    for (Eigen::Vector3d& q : p.to)
        q.x() = -q.x();
    const SimilarityFit fit = FitSimilarityRobust(p.from, p.to);
    ASSERT_TRUE(fit.ok) << fit.error;
    const Eigen::Vector3d down = -(p.truth.rotation.transpose() * up);
    const struct {
        const char* name;
        Eigen::Vector3d lookingDown;
        bool mirrored;
    } cases[] = {
        {"looking down", down, true},
        {"looking across", down.unitOrthogonal(), false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CheckFitShape(p.from, p.to, fit, c.lookingDown, up).mirrored, c.mirrored) << c.name;
    // Unmirrored, none of them is.
    const Pairs plain = Flight();
    const SimilarityFit right = FitSimilarityRobust(plain.from, plain.to);
    for (const auto& c : cases)
        EXPECT_FALSE(CheckFitShape(plain.from, plain.to, right, c.lookingDown, up).mirrored) << c.name;
}

}  // namespace
