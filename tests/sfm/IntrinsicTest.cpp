// The camera models with their lens distortions: pixels to rays and back.
#include "sfm/Intrinsic.h"

#include <gtest/gtest.h>

namespace {

// A 4000 x 3000 image with the principal point off centre and fractional, so the round trips below
// are not symmetric about the centre.
sfm::Intrinsic Make(sfm::IntrinsicType type, std::vector<double> distortion)
{
    sfm::Intrinsic in;
    in.type = type;
    in.width = 4000;
    in.height = 3000;
    in.focal = 3000.0;
    in.principalPoint = Eigen::Vector2d(2010.5, 1490.25);
    in.distortion = std::move(distortion);
    return in;
}

}  // namespace

TEST(Intrinsic, DistortionMatchesTheModelsOfTheSceneFile)
{
    using T = sfm::IntrinsicType;
    // 0.3² + 0.2² = 0.09 + 0.04 = 0.13.
    const Eigen::Vector2d p(0.3, -0.2);  // r² = 0.13
    const double r2 = 0.13;
    const double theta = std::atan(std::sqrt(r2));
    const struct {
        T type;
        std::vector<double> k;
        Eigen::Vector2d expected;
    } cases[] = {
        {T::Pinhole, {}, p},
        {T::PinholeRadialK1, {0.1}, p * (1 + 0.1 * r2)},
        {T::PinholeRadialK3, {0.1, -0.05, 0.01}, p * (1 + 0.1 * r2 - 0.05 * r2 * r2 + 0.01 * r2 * r2 * r2)},
        // Tangential terms: t2 acts along x with r² + 2x², t1 along y with r² + 2y².
        {T::PinholeBrownT2, {0, 0, 0, 0.001, 0.002},
         {0.3 + 0.002 * (r2 + 2 * 0.09) + 2 * 0.001 * 0.3 * -0.2, -0.2 + 0.001 * (r2 + 2 * 0.04) + 2 * 0.002 * 0.3 * -0.2}},
        {T::Fisheye, {0.01, 0.002, 0, 0},
         p * (theta * (1 + 0.01 * theta * theta + 0.002 * std::pow(theta, 4)) / std::sqrt(r2))},
    };
    // Each case first checks Distort on the normalised point against the closed form, within
    // 1e-15.
    for (const auto& c : cases) {
        const sfm::Intrinsic in = Make(c.type, c.k);
        const Eigen::Vector2d d = in.Distort(p);
        EXPECT_NEAR(d.x(), c.expected.x(), 1e-15) << static_cast<int>(c.type);
        EXPECT_NEAR(d.y(), c.expected.y(), 1e-15) << static_cast<int>(c.type);

        // Ray and projection are inverse over the whole image, corners included.
        for (const Eigen::Vector2d& px : {Eigen::Vector2d(0, 0), Eigen::Vector2d(3999, 2999),
                                          Eigen::Vector2d(2000, 1500), Eigen::Vector2d(150, 2800)}) {
            Eigen::Vector3d ray;
            ASSERT_TRUE(in.Ray(px, &ray)) << static_cast<int>(c.type);
            Eigen::Vector2d back;
            // Scaling the ray by 7.5 checks that Project divides out depth rather than taking the
            // ray's length as given.
            ASSERT_TRUE(in.Project(ray * 7.5, &back));
            EXPECT_LT((back - px).norm(), 1e-6) << static_cast<int>(c.type) << " " << px.transpose();
        }
    }
}

TEST(Intrinsic, NamesAndLimits)
{
    EXPECT_EQ(sfm::IntrinsicTypeFromName("pinhole_brown_t2"), sfm::IntrinsicType::PinholeBrownT2);
    EXPECT_EQ(sfm::IntrinsicTypeFromName("spherical"), sfm::IntrinsicType::Unknown);
    EXPECT_STREQ(sfm::DistortionMemberName(sfm::IntrinsicType::Fisheye), "fisheye");

    const sfm::Intrinsic in = Make(sfm::IntrinsicType::Pinhole, {});
    Eigen::Vector2d px;
    EXPECT_FALSE(in.Project(Eigen::Vector3d(0, 0, -1), &px));  // behind the camera
    // A point with zero depth cannot be projected either.
    EXPECT_FALSE(in.Project(Eigen::Vector3d(1, 0, 0), &px));
    sfm::Intrinsic bad = in;
    bad.focal = 0;
    Eigen::Vector3d ray;
    // A zero focal length makes Ray refuse instead of dividing by it.
    EXPECT_FALSE(bad.Ray(px, &ray));
}
