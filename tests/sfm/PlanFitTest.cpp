/*
 * Tests three plan-fitting helpers. PlanView flattens 3-D points to 2-D as seen along a given up
 * direction. FitPlan fits one 2-D layout onto another, both turned and mirrored, and reports the
 * worst residual of each fit. PlaneNormal gives a unit normal of a point set, facing a chosen
 * side. The tests fix the handedness, the mirror decision against a distance limit and the results
 * for degenerate input.
 */
#include "sfm/PlanFit.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

TEST(PlanFit, PlanViewTurnsAnticlockwiseSeenFromUp)
{
    // East then north: a quarter turn anticlockwise seen from above, clockwise from below.
    const std::vector<Eigen::Vector3d> points{{1, 0, 5}, {0, 1, 5}, {0, 0, 5}};
    for (double up : {1.0, -1.0}) {
        // The up vector has length 3, yet the test expects unit spacing in the plan, so the plan
        // must not scale with the up vector's length; the shared height of 5 drops out.
        const std::vector<Eigen::Vector2d> plan = sfm::PlanView(points, Eigen::Vector3d(0, 0, 3 * up));
        ASSERT_EQ(plan.size(), 3u);
        const Eigen::Vector2d a = plan[0] - plan[2], b = plan[1] - plan[2];
        // For up = +1, a = (1,0) and b = (0,1) give a cross product of +1; seen from below, the
        // same points must give −1.
        EXPECT_NEAR(a.x() * b.y() - a.y() * b.x(), up, 1e-12) << up;
        EXPECT_NEAR(a.norm(), 1.0, 1e-12);
    }
}

TEST(PlanFit, OnlyALayoutThatNeedsItsMirrorImageIsMirrored)
{
    const std::vector<Eigen::Vector2d> layout{{0, 0}, {40, 3}, {38, 30}, {-2, 28}, {20, 14}};
    auto similar = [&](bool mirror, double noise) {
        std::mt19937 rng(3);
        std::normal_distribution<double> n(0, noise);
        const Eigen::Rotation2Dd turn(2.2);
        std::vector<Eigen::Vector2d> out;
        for (const Eigen::Vector2d& p : layout) {
            // Swapping X and Y is a reflection across the diagonal, which no turn, scale and shift
            // can reproduce.
            const Eigen::Vector2d q = mirror ? Eigen::Vector2d(p.y(), p.x()) : p;
            // Scale 2.5, a turn of 2.2 radians and a far offset; the fixed seed gives each call
            // the same noise.
            out.push_back(2.5 * (turn * q) + Eigen::Vector2d(-35120, 12044) + Eigen::Vector2d(n(rng), n(rng)));
        }
        return out;
    };
    // 0.01 × 2.5 × 50 = 1.25, the limit that every NeedsMirror call below is given.
    const double limit = 0.01 * 2.5 * 50;  // 1 % of the spread
    const struct {
        const char* name;
        bool mirror;
        double noise;
        bool needsMirror;
    } cases[] = {{"turned", false, 0.0, false},
                 {"turned, noisy", false, 0.1, false},
                 {"X and Y swapped", true, 0.0, true},
                 {"X and Y swapped, noisy", true, 0.1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const sfm::PlanFit fit = sfm::FitPlan(layout, similar(c.mirror, c.noise));
        EXPECT_EQ(fit.NeedsMirror(limit), c.needsMirror);
        const double matching = c.mirror ? fit.mirroredWorst : fit.turnedWorst;
        const double other = c.mirror ? fit.turnedWorst : fit.mirroredWorst;
        // The right kind of fit stays within four noise deviations, and the wrong kind misses by
        // more than 10 × 1.25 = 12.5.
        EXPECT_LT(matching, 4 * c.noise + 1e-9);
        EXPECT_GT(other, 10 * limit);
    }
    // A mirror image that fits only roughly is no answer either.
    EXPECT_FALSE(sfm::FitPlan(layout, similar(true, 3.0)).NeedsMirror(limit));
    // Points all in one place match nothing.
    const sfm::PlanFit none = sfm::FitPlan(std::vector<Eigen::Vector2d>(3, Eigen::Vector2d(1, 1)), layout);
    EXPECT_FALSE(none.NeedsMirror(1e9));
    EXPECT_FALSE(sfm::FitPlan({}, {}).NeedsMirror(1e9));
}

TEST(PlanFit, PlaneNormalFacesTheGivenSide)
{
    // These points lie on the plane z = x/10, so the normal is perpendicular to (10,0,1) and,
    // along Z, is about 0.995 in size.
    const std::vector<Eigen::Vector3d> tilted{{0, 0, 0}, {10, 0, 1}, {0, 10, 0}, {10, 10, 1}};
    for (const Eigen::Vector3d& toward : {Eigen::Vector3d(0, 0, 1), Eigen::Vector3d(0, 0, -1)}) {
        const Eigen::Vector3d n = sfm::PlaneNormal(tilted, toward);
        EXPECT_NEAR(n.norm(), 1.0, 1e-12);
        EXPECT_GT(n.dot(toward), 0.9);
        EXPECT_NEAR(n.dot(Eigen::Vector3d(10, 0, 1)), 0.0, 1e-9);
    }
    // Two points span no plane, so the zero vector is expected.
    EXPECT_EQ(sfm::PlaneNormal({{0, 0, 0}, {1, 0, 0}}, Eigen::Vector3d::UnitZ()), Eigen::Vector3d::Zero());
}

}  // namespace
