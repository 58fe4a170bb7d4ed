// The pick along a ray, headless: read through the chunks near the ray it gives the point a scan
// of every point gives, for rays from above, aslant, grazing and along an axis, with duplicates
// and points at the tolerance; and the rules of the choice themselves.
#include "view/scene/CloudRayPick.h"

#include <gtest/gtest.h>

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <cmath>
#include <random>

using scene::PickAlongRay;
using scene::RayPick;

namespace {

using At = pcl::PointXYZRGB;

// A rolling terrain with a few posts standing on it, duplicates of some points, and a small
// cluster far off that stretches the cloud's box.
scene::SceneCloud Site()
{
    scene::SceneCloud cloud;
    std::mt19937 random(7);
    std::uniform_real_distribution<float> across(-50.0f, 50.0f);
    for (int i = 0; i < 60000; ++i) {
        const float x = across(random), y = across(random);
        cloud.push_back(At(x, y, 2.0f * std::sin(0.1f * x) * std::cos(0.07f * y)));
    }
    for (int post = 0; post < 10; ++post)
        for (int k = 0; k < 200; ++k)
            cloud.push_back(At(-40.0f + 8.0f * post, 10.0f, 0.05f * static_cast<float>(k)));
    for (int i = 0; i < 500; ++i)
        cloud.push_back(cloud[static_cast<std::size_t>(i) * 97]);
    for (int i = 0; i < 50; ++i)
        cloud.push_back(At(3000.0f + i, -2000.0f, 500.0f));
    return cloud;
}

struct Case {
    double p1[3], p2[3], tol;
};

void ExpectSamePick(const scene::SceneCloud& cloud, const scene::CloudChunks& chunks, const Case& c)
{
    const RayPick scanned = PickAlongRay(cloud, c.p1, c.p2, c.tol, nullptr);
    const RayPick chunked = PickAlongRay(cloud, c.p1, c.p2, c.tol, &chunks);
    EXPECT_EQ(chunked.index, scanned.index);
    EXPECT_EQ(chunked.t, scanned.t);
}

}  // namespace

TEST(CloudRayPickTest, ChunksNearTheRayGiveThePickOfAScanOfEveryPoint)
{
    const scene::SceneCloud cloud = Site();
    const scene::CloudChunks chunks = scene::BuildCloudChunks(cloud, 256, 1 << 20);
    ASSERT_GT(chunks.chunks.size(), 100u);

    std::mt19937 random(11);
    std::uniform_real_distribution<double> ground(-55.0, 55.0), unit(-1.0, 1.0);
    int hits = 0, misses = 0;
    for (int i = 0; i < 200; ++i) {
        SCOPED_TRACE(i);
        const double x = ground(random), y = ground(random);
        // From above, aslant, and grazing the ground from the side.
        Case from{{x + 20.0 * unit(random), y + 20.0 * unit(random), 120.0}, {x, y, -20.0}, 0.05 + 0.5 * (i % 4)};
        ExpectSamePick(cloud, chunks, from);
        Case grazing{{-80.0, y, 0.5 + unit(random)}, {80.0, y + 10.0 * unit(random), 0.5 + unit(random)}, 0.3};
        ExpectSamePick(cloud, chunks, grazing);
        const RayPick p = PickAlongRay(cloud, from.p1, from.p2, from.tol, &chunks);
        (p.index == RayPick::kNone ? misses : hits)++;
    }
    // Rays along each axis (a zero direction on the other two), through a post and the far cluster.
    ExpectSamePick(cloud, chunks, Case{{-40.0, 10.0, 100.0}, {-40.0, 10.0, -100.0}, 0.01});
    ExpectSamePick(cloud, chunks, Case{{-100.0, 10.0, 1.0}, {100.0, 10.0, 1.0}, 0.01});
    ExpectSamePick(cloud, chunks, Case{{3010.0, -3000.0, 500.0}, {3010.0, 0.0, 500.0}, 0.5});
    // The cases above both meet points and miss them.
    EXPECT_GT(hits, 50);
    EXPECT_GT(misses, 10);
}

TEST(CloudRayPickTest, ClosestToTheRayThenNearestThenFirstWithinTheSegmentAndTolerance)
{
    scene::SceneCloud cloud;
    cloud.push_back(At(0.0f, 0.25f, 5.0f));   // 0: 0.25 off the ray, high
    cloud.push_back(At(0.0f, 0.125f, 1.0f));  // 1: closer to the ray, lower
    cloud.push_back(At(0.0f, -0.125f, 3.0f)); // 2: as close as 1 and higher: nearer to p1
    cloud.push_back(At(0.0f, 0.125f, 3.0f));  // 3: the same distance and height as 2, later
    cloud.push_back(At(0.0f, 0.0f, 20.0f));   // 4: on the ray's line, beyond p1
    cloud.push_back(At(0.0f, 0.0f, -20.0f));  // 5: on the ray's line, beyond p2
    const scene::CloudChunks chunks = scene::BuildCloudChunks(cloud, 1, 1 << 20);
    const double p1[3] = {0, 0, 10}, p2[3] = {0, 0, -10};
    struct Row {
        double tol;
        std::size_t want;
    };
    // The largest coordinate distance counts; a point exactly at the tolerance is taken.
    for (const Row& row : {Row{0.1, RayPick::kNone}, Row{0.125, 2}, Row{1.0, 2}}) {
        SCOPED_TRACE(row.tol);
        for (const scene::CloudChunks* by : {static_cast<const scene::CloudChunks*>(nullptr), &chunks}) {
            const RayPick pick = PickAlongRay(cloud, p1, p2, row.tol, by);
            EXPECT_EQ(pick.index, row.want);
            if (row.want != RayPick::kNone)
                EXPECT_DOUBLE_EQ(pick.t, 0.35);
        }
    }
    // Without point 2, of the two equally placed points the first.
    cloud[2] = At(9.0f, 9.0f, 9.0f);
    const scene::CloudChunks moved = scene::BuildCloudChunks(cloud, 1, 1 << 20);
    EXPECT_EQ(PickAlongRay(cloud, p1, p2, 0.2, &moved).index, 3u);
    EXPECT_EQ(PickAlongRay(cloud, p1, p2, 0.2, nullptr).index, 3u);
    // A ray of no length picks nothing.
    EXPECT_EQ(PickAlongRay(cloud, p1, p1, 1.0, &moved).index, RayPick::kNone);
}
