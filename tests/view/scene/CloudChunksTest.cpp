// The level of detail of the big cloud, headless: the chunks hold every point once inside their
// boxes, the still frames of a view draw every point in view exactly once in all and nothing
// outside it, and the first of them draws what the screen can show.
#include "view/scene/CloudChunks.h"

#include <gtest/gtest.h>

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <algorithm>
#include <cmath>
#include <vector>

using scene::ChunkView;
using scene::CloudChunk;
using scene::DrawRange;

namespace {

pcl::PointXYZRGB At(float x, float y, float z)
{
    pcl::PointXYZRGB p;
    p.x = x, p.y = y, p.z = z;
    return p;
}

// A terrain of side x side points over [-1, 1]^2, gently rolling.
scene::SceneCloud Terrain(int side)
{
    scene::SceneCloud cloud;
    for (int j = 0; j < side; ++j)
        for (int i = 0; i < side; ++i) {
            const float x = -1.0f + 2.0f * static_cast<float>(i) / static_cast<float>(side - 1);
            const float y = -1.0f + 2.0f * static_cast<float>(j) / static_cast<float>(side - 1);
            cloud.push_back(At(x, y, 0.1f * std::sin(3.0f * x) * std::cos(2.0f * y)));
        }
    return cloud;
}

// Clip coordinates equal to the world's: the view shows [-1, 1]^3.
ChunkView IdentityView(int width, int height)
{
    ChunkView v;
    for (int k = 0; k < 4; ++k)
        v.worldToClip[5 * k] = 1.0;
    v.width = width;
    v.height = height;
    return v;
}

// Every point once, each inside its chunk's box, chunks end to end, none over the largest.
void ExpectValidChunks(const scene::SceneCloud& cloud, const scene::CloudChunks& built, std::size_t most)
{
    ASSERT_EQ(built.order.size(), cloud.size());
    std::vector<char> seen(cloud.size(), 0);
    std::size_t next = 0;
    for (const CloudChunk& c : built.chunks) {
        ASSERT_EQ(c.first, next);
        ASSERT_GT(c.count, 0u);
        ASSERT_LE(c.count, most);
        ASSERT_EQ(c.first / most, (c.first + c.count - 1) / most) << "a chunk across a buffer's end";
        next += c.count;
        for (std::size_t j = c.first; j < c.first + c.count; ++j) {
            const std::uint32_t i = built.order[j];
            ASSERT_LT(i, cloud.size());
            ASSERT_FALSE(seen[i]) << "point " << i << " twice";
            seen[i] = 1;
            const auto& p = cloud[i];
            const float xyz[3] = {p.x, p.y, p.z};
            for (int k = 0; k < 3; ++k) {
                ASSERT_GE(xyz[k], c.lo[k]) << "point " << i << " axis " << k;
                ASSERT_LE(xyz[k], c.hi[k]) << "point " << i << " axis " << k;
            }
        }
    }
    EXPECT_EQ(next, cloud.size());
}

TEST(CloudChunksTest, ChunksHoldEveryPointOnceInsideTheirBoxes)
{
    struct Case {
        const char* name;
        scene::SceneCloud cloud;
        std::size_t target, most;
    };
    std::vector<Case> cases;
    cases.push_back({"terrain", Terrain(300), 2000, 8000});
    // A few far points stretch the box: nearly all points share one cell of the first grid.
    {
        scene::SceneCloud c = Terrain(200);
        c.push_back(At(5000.0f, -3000.0f, 10.0f));
        c.push_back(At(-4000.0f, 2000.0f, -50.0f));
        cases.push_back({"far outliers", std::move(c), 1000, 4000});
    }
    // One spot holding many points: cut into pieces of the largest size.
    {
        scene::SceneCloud c;
        for (int i = 0; i < 10000; ++i)
            c.push_back(At(1.5f, -2.0f, 0.25f));
        c.push_back(At(3.0f, 3.0f, 3.0f));
        cases.push_back({"one spot", std::move(c), 500, 700});
    }
    cases.push_back({"one point", [] { scene::SceneCloud c; c.push_back(At(1, 2, 3)); return c; }(), 100, 100});
    cases.push_back({"empty", scene::SceneCloud(), 100, 100});
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const scene::CloudChunks built = scene::BuildCloudChunks(t.cloud, t.target, t.most);
        ExpectValidChunks(t.cloud, built, t.most);
    }

    // The terrain's chunks are compact: about the target count each, boxes of about the area
    // that count covers (90 000 points over 4 square units).
    const scene::CloudChunks terrain = scene::BuildCloudChunks(cases[0].cloud, 2000, 8000);
    EXPECT_GE(terrain.chunks.size(), 90000u / 8000u);
    EXPECT_LE(terrain.chunks.size(), 90000u / 500u);
    for (const CloudChunk& c : terrain.chunks) {
        const double area = (double(c.hi[0]) - c.lo[0]) * (double(c.hi[1]) - c.lo[1]);
        EXPECT_LT(area, 16.0 * 4.0 * static_cast<double>(c.count) / 90000.0) << "chunk at " << c.first;
    }
    // Far points do not leave the rest in one chunk.
    const scene::CloudChunks far = scene::BuildCloudChunks(cases[1].cloud, 1000, 4000);
    EXPECT_GE(far.chunks.size(), 40000u / 4000u);
}

TEST(CloudChunksTest, EveryPrefixOfAChunkSpreadsOverIt)
{
    // A line of points: the first tenth of a chunk's positions reaches across all of the
    // chunk's points, without gaps.
    scene::SceneCloud line;
    for (int i = 0; i < 20000; ++i)
        line.push_back(At(static_cast<float>(i) * 0.001f, 0.0f, 0.0f));
    const scene::CloudChunks built = scene::BuildCloudChunks(line, 4000, 8000);
    for (const CloudChunk& c : built.chunks) {
        std::vector<float> all, prefix;
        for (std::size_t j = c.first; j < c.first + c.count; ++j)
            (j < c.first + c.count / 10 ? prefix : all).push_back(line[built.order[j]].x);
        all.insert(all.end(), prefix.begin(), prefix.end());
        const auto [lo, hi] = std::minmax_element(all.begin(), all.end());
        std::sort(prefix.begin(), prefix.end());
        ASSERT_FALSE(prefix.empty());
        const float gap = 0.05f * (*hi - *lo) + 0.002f;
        EXPECT_LT(prefix.front() - *lo, gap);
        EXPECT_LT(*hi - prefix.back(), gap);
        for (std::size_t k = 1; k < prefix.size(); ++k)
            EXPECT_LT(prefix[k] - prefix[k - 1], gap) << "a gap in the prefix of the chunk at " << c.first;
    }
}

TEST(CloudChunksTest, ProjectedPixelsOfBoxesInAndOutOfView)
{
    const ChunkView view = IdentityView(400, 300);
    struct Case {
        const char* name;
        float lo[3], hi[3];
        double pixels;
    };
    const Case cases[] = {
        {"inside", {-0.5f, -0.5f, 0.0f}, {0.5f, 0.0f, 0.0f}, 200.0 * 75.0},
        {"half outside", {0.5f, -2.0f, -0.5f}, {3.0f, 2.0f, 0.5f}, 100.0 * 300.0},
        {"right of the view", {1.5f, -0.5f, 0.0f}, {2.0f, 0.5f, 0.0f}, 0.0},
        {"beyond the far plane", {-0.5f, -0.5f, 1.5f}, {0.5f, 0.5f, 2.0f}, 0.0},
        {"a point", {0.1f, 0.1f, 0.1f}, {0.1f, 0.1f, 0.1f}, 1.0},
    };
    for (const Case& t : cases) {
        CloudChunk c;
        std::copy(t.lo, t.lo + 3, c.lo);
        std::copy(t.hi, t.hi + 3, c.hi);
        EXPECT_NEAR(scene::ProjectedPixels(c, view), t.pixels, 1e-6) << t.name;
    }
    // A box reaching behind a perspective camera (w = -z) covers the whole viewport.
    ChunkView perspective = IdentityView(400, 300);
    perspective.worldToClip[15] = 0.0;
    perspective.worldToClip[14] = -1.0;
    CloudChunk around;
    std::fill(around.lo, around.lo + 3, -1.0f);
    std::fill(around.hi, around.hi + 3, 1.0f);
    EXPECT_EQ(scene::ProjectedPixels(around, perspective), 400.0 * 300.0);
}

// A view that shows the left half of the terrain: [-1, 0] x [-1, 1] fills 200 x 400 pixels.
ChunkView LeftHalf()
{
    ChunkView v = IdentityView(200, 400);
    v.worldToClip[0] = 2.0;  // x' = 2x + 1
    v.worldToClip[3] = 1.0;
    return v;
}

TEST(CloudChunksTest, StillPassesDrawEveryPointInViewOnceAndNothingElse)
{
    const scene::SceneCloud cloud = Terrain(300);
    const scene::CloudChunks built = scene::BuildCloudChunks(cloud, 2000, 8000);
    const ChunkView view = LeftHalf();
    std::size_t inView = 0;
    for (const CloudChunk& c : built.chunks)
        if (scene::ProjectedPixels(c, view) > 0)
            inView += c.count;

    struct Case {
        double density;
        std::size_t budget, pass;
    };
    for (const Case& t : {Case{2.0, 1000000, 5000}, Case{1.0, 30000, 20000}, Case{0.1, 100, 1000000}}) {
        SCOPED_TRACE(testing::Message() << "density " << t.density << ", budget " << t.budget);
        scene::DetailSchedule schedule;
        schedule.Start(built.chunks, view, t.density, t.budget);
        std::vector<int> times(cloud.size(), 0);
        std::size_t passes = 0;
        std::size_t firstPass = 0;
        for (;;) {
            const std::vector<DrawRange> ranges = schedule.NextPass(t.pass);
            if (ranges.empty())
                break;
            ASSERT_LT(++passes, 10000u);
            std::size_t drawn = 0;
            for (const DrawRange& r : ranges)
                for (std::size_t j = r.first; j < r.first + r.count; ++j) {
                    ++times[built.order[j]];
                    ++drawn;
                }
            if (passes == 1)
                firstPass = drawn;
            else
                EXPECT_LE(drawn, t.pass + ranges.size());
            EXPECT_EQ(schedule.Drawn() <= inView, true);
        }
        EXPECT_TRUE(schedule.Complete());
        EXPECT_EQ(schedule.Drawn(), inView);
        // The first pass: at most density times the pixels in view, within the budget.
        EXPECT_LE(firstPass, std::min<std::size_t>(t.budget + built.chunks.size(),
                                                   static_cast<std::size_t>(t.density * 200 * 400 * 1.5) + built.chunks.size()));
        EXPECT_GT(firstPass, 0u);
        // Each point of a chunk in view once (every point left of x = 0 among them), the rest
        // never: of the right half only the chunks along the view's edge are drawn.
        std::size_t rightDrawn = 0, right = 0;
        for (const CloudChunk& c : built.chunks) {
            const int want = scene::ProjectedPixels(c, view) > 0 ? 1 : 0;
            for (std::size_t j = c.first; j < c.first + c.count; ++j) {
                const std::uint32_t i = built.order[j];
                ASSERT_EQ(times[i], want) << "point " << i;
                if (cloud[i].x < 0.0f)
                    ASSERT_EQ(times[i], 1) << "point " << i << " lies in view";
                else {
                    ++right;
                    rightDrawn += static_cast<std::size_t>(times[i]);
                }
            }
        }
        EXPECT_LE(rightDrawn, right * 3 / 5);
    }
}

TEST(CloudChunksTest, MovingSampleTakesTheSameShareOfEveryChunkInView)
{
    const scene::SceneCloud cloud = Terrain(300);
    const scene::CloudChunks built = scene::BuildCloudChunks(cloud, 2000, 8000);
    const std::vector<DrawRange> ranges = scene::SampleInView(built.chunks, LeftHalf(), 10000);
    std::size_t total = 0;
    for (const DrawRange& r : ranges) {
        total += r.count;
        const auto chunk = std::find_if(built.chunks.begin(), built.chunks.end(),
                                        [&](const CloudChunk& c) { return c.first == r.first; });
        ASSERT_NE(chunk, built.chunks.end()) << "a sample starts each chunk's order";
        EXPECT_LE(chunk->lo[0], 0.0f);
    }
    EXPECT_GE(total, 10000u);
    EXPECT_LE(total, 10000u + ranges.size());
    // Everything when the budget exceeds what is in view.
    const std::vector<DrawRange> all = scene::SampleInView(built.chunks, IdentityView(100, 100), 1000000);
    std::size_t every = 0;
    for (const DrawRange& r : all)
        every += r.count;
    EXPECT_EQ(every, cloud.size());
}

}  // namespace
