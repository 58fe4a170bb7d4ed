// The least-squares similarity both registration steps fit, a turn or a mirror image when asked
// for one, and the points on one line that leave it open.
#include "sfm/Similarity.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>

#include <limits>

namespace {

// The targets are exact: to = 2.5·R·p + shift for five points not all in one plane. The fit must
// recover scale, rotation and shift to rounding.
TEST(Similarity, FitsATurnOrAMirrorImageExactly)
{
    const std::vector<Eigen::Vector3d> from{{0, 0, 0}, {40, 3, 1}, {38, 30, -2}, {-2, 28, 0.5}, {20, 14, 3}};
    // The turn has a tilt about x as well as the 2.2 rad about z, so the fit is tested off the
    // horizontal plane.
    const Eigen::Matrix3d turn =
        (Eigen::AngleAxisd(2.2, Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(0.1, Eigen::Vector3d::UnitX()))
            .toRotationMatrix();
    // Swapping x and y has determinant −1, so turn·swapXY is a mirror image, not a turn.
    const Eigen::Matrix3d swapXY = (Eigen::Matrix3d() << 0, 1, 0, 1, 0, 0, 0, 0, 1).finished();
    const Eigen::Vector3d shift(-35120.4, 12044.8, 51.3);
    const std::vector<std::size_t> all{0, 1, 2, 3, 4};
    for (bool mirror : {false, true}) {
        SCOPED_TRACE(mirror ? "mirror image" : "turn");
        const Eigen::Matrix3d rotation = mirror ? Eigen::Matrix3d(turn * swapXY) : turn;
        std::vector<Eigen::Vector3d> to;
        for (const Eigen::Vector3d& p : from)
            to.push_back(2.5 * (rotation * p) + shift);
        sfm::Similarity s;
        ASSERT_TRUE(sfm::FitLeastSquares(from, to, all, mirror, &s));
        EXPECT_NEAR(s.scale, 2.5, 1e-12);
        EXPECT_NEAR((s.rotation - rotation).norm(), 0.0, 1e-12);
        // The shift's size, about 35,000, scales the rounding error, hence a looser tolerance than
        // for the rotation.
        EXPECT_NEAR((s.translation - shift).norm(), 0.0, 1e-8);
        // The other kind fits only with residuals.
        sfm::Similarity other;
        ASSERT_TRUE(sfm::FitLeastSquares(from, to, all, !mirror, &other));
        // Asked for the other kind, the fit still returns a matrix of that kind's determinant
        // sign. Point 1 is then missed by more than a unit.
        EXPECT_NEAR(other.rotation.determinant(), mirror ? 1.0 : -1.0, 1e-12);
        EXPECT_GT((other.Apply(from[1]) - to[1]).norm(), 1.0);
        // Only the pairs in use count: a wrong one left out changes nothing.
        std::vector<Eigen::Vector3d> wrong = to;
        wrong[4] += Eigen::Vector3d(7, -3, 2);
        // Index 4 is left out of the list, so its moved target has no effect on the rotation.
        ASSERT_TRUE(sfm::FitLeastSquares(from, wrong, {0, 1, 2, 3}, mirror, &other));
        EXPECT_NEAR((other.rotation - rotation).norm(), 0.0, 1e-12);
    }
    // Points that all coincide give no scale.
    sfm::Similarity s;
    const std::vector<Eigen::Vector3d> same(3, Eigen::Vector3d(1, 2, 3));
    // All three sources coincide and have no spread to scale from, so the fit reports failure.
    EXPECT_FALSE(sfm::FitLeastSquares(same, from, {0, 1, 2}, false, &s));
}

TEST(Similarity, PointsOnOneLineAreTold)
{
    const std::vector<std::size_t> all{0, 1, 2, 3};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // The cases bracket the tolerance: 2 mm off a 30 m line still counts as one line, 5 cm does
    // not. A NaN coordinate is treated as on one line, so no fit is attempted.
    const struct {
        const char* name;
        std::vector<Eigen::Vector3d> points;
        bool onOneLine;
    } cases[] = {
        {"a square", {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}, {0, 10, 0}}, false},
        {"a line", {{0, 0, 0}, {10, 5, 1}, {20, 10, 2}, {-30, -15, -3}}, true},
        {"2 mm off a 30 m line", {{0, 0, 0}, {10, 0, 0}, {20, 0.002, 0}, {30, 0, 0}}, true},
        {"5 cm off a 30 m line", {{0, 0, 0}, {10, 0, 0}, {20, 0.05, 0}, {30, 0, 0}}, false},
        {"one point", {{1, 2, 3}, {1, 2, 3}, {1, 2, 3}, {1, 2, 3}}, true},
        {"no number", {{0, 0, 0}, {10, 0, 0}, {10, nan, 0}, {0, 10, 0}}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sfm::OnOneLine(c.points, all), c.onOneLine) << c.name;
}

}  // namespace
