/*
 * Exercises CSectionModel's ground-line building on hand-made section points, each given as
 * (station, height) in `position`. Covered steps are grouping by the sampling count into fitted
 * segments, one line per large-enough cluster in separate mode, the group fit compared bit for bit
 * with a reference scan, corner intersection, spike straightening, thinning, and rotation with
 * sorting and bounds. Level builds flat ground, so fitted vertices are exact. Each test starts
 * from the default remembered values, because the model takes the sampling count from them.
 */
#include "section/SectionModel.h"
#include "section/SectionValues.h"

#include "section/SectionReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

namespace {

using Vertices = std::vector<CPoint2D>;

// Every point gets the same cluster, -1 by default. All other fields keep their defaults.
std::vector<SectionPoint> Points(const std::vector<std::pair<double, double>>& positions,
                                 int cluster = -1)
{
    std::vector<SectionPoint> points;
    for (const auto& [station, height] : positions) {
        SectionPoint p;
        p.position = CPoint2D(station, height);
        p.cluster = cluster;
        points.push_back(p);
    }
    return points;
}

// Level ground at stations 0, 1, ..., count - 1 (offset by `from`): the fit is exact.
std::vector<SectionPoint> Level(int count, double from = 0, int cluster = -1)
{
    std::vector<std::pair<double, double>> positions;
    for (int i = 0; i < count; ++i)
        positions.push_back({from + i, 0});
    return Points(positions, cluster);
}

void ExpectVertices(const Vertices& actual, const Vertices& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_NEAR(actual[i].x, expected[i].x, 1e-9) << i;
        EXPECT_NEAR(actual[i].y, expected[i].y, 1e-9) << i;
    }
}

// Equal bits, or both not a number (a group on one station).
bool Same(double a, double b)
{
    return a == b || (std::isnan(a) && std::isnan(b));
}

class GroundLinesTest : public ::testing::Test {
protected:
    void SetUp() override { RememberedSectionValues() = SectionValues(); }
    CSectionModel model;
};

// Each group of `sampling` consecutive points yields one segment from its first to its last
// station. Example: 45 points at sampling 20 form groups 0–19, 20–39 and 40–44. Fewer than two
// points, or a sampling of zero or below, gives no line.
TEST_F(GroundLinesTest, OneSegmentPerGroupOfTheSampling)
{
    struct Case {
        int count, sampling;
        Vertices line;  // empty: no ground line
    } cases[] = {
        {45, 20, {{0, 0}, {19, 0}, {20, 0}, {39, 0}, {40, 0}, {44, 0}}},
        {41, 20, {{0, 0}, {19, 0}, {20, 0}, {39, 0}}},  // the last group's one point adds nothing
        {12, 5, {{0, 0}, {4, 0}, {5, 0}, {9, 0}, {10, 0}, {11, 0}}},
        {1, 20, {}},
        {0, 20, {}},
        {45, 0, {}},
        {45, -3, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " points, sampling " << c.sampling);
        RememberedSectionValues().sampling = c.sampling;
        model.groundLines.clear();
        // Pre-filled so the test shows the working vertices are replaced, or cleared when there is
        // no line.
        model.workingVertices = {{1, 1}};
        std::vector<SectionPoint> points = Level(c.count);
        model.BuildGroundLine(points);
        if (c.line.empty()) {
            EXPECT_TRUE(model.groundLines.empty());
            EXPECT_TRUE(model.workingVertices.empty());
            continue;
        }
        ASSERT_EQ(model.groundLines.size(), 1u);
        ExpectVertices(model.groundLines[0], c.line);
        ExpectVertices(model.workingVertices, c.line);
    }
}

// Heights rise 0.25 a step to 17.5 at station 15, then fall 0.1 a step to 10 + 7.5 - 2.9 at
// station 29.5. The line is expected to follow both slopes.
TEST_F(GroundLinesTest, LinesFollowSlopedGroundAndTheSectionRotatesBack)
{
    std::vector<std::pair<double, double>> positions;
    for (int i = 0; i < 60; ++i)
        positions.push_back({i * 0.5, 10 + (i < 30 ? i * 0.25 : 7.5 - (i - 30) * 0.1)});
    model.sectionPoints = Points(positions);
    model.UpdateGroundLines();
    ASSERT_EQ(model.groundLines.size(), 1u);
    const Vertices& line = model.groundLines[0];
    EXPECT_NEAR(line.front().x, 0, 1e-9);
    EXPECT_NEAR(line.front().y, 10, 1e-9);
    EXPECT_NEAR(line.back().y, 7.5 - 29 * 0.1 + 10, 1e-9);
    // The points are back at their stations and heights, in station order, with their bounds.
    for (std::size_t i = 0; i < positions.size(); ++i) {
        // The fit works on rotated points. These checks require the original stations and heights
        // back within 1e-9.
        EXPECT_NEAR(model.sectionPoints[i].position.x, positions[i].first, 1e-9);
        EXPECT_NEAR(model.sectionPoints[i].position.y, positions[i].second, 1e-9);
    }
    EXPECT_NEAR(model.boundsMax.y, 17.5, 1e-9);
}

// Cluster 1 at stations 50–79 and cluster 2 at 0–29 each get a line, in cluster order rather than
// station order. Cluster 3 has only 4 points and the negative cluster is noise.
TEST_F(GroundLinesTest, SeparatedSectionGetsOneLinePerLargeEnoughCluster)
{
    std::vector<SectionPoint> points = Level(30, 50, 1);
    for (const SectionPoint& p : Level(30, 0, 2))
        points.push_back(p);
    for (const SectionPoint& p : Level(4, 100, 3))
        points.push_back(p);
    for (const SectionPoint& p : Level(30, 200, -2))
        points.push_back(p);
    model.sectionPoints = points;
    model.clusterCount = 4;
    model.SetSeparateMode(1);
    model.UpdateGroundLines();
    ASSERT_EQ(model.groundLines.size(), 2u);  // cluster 3 has 4 points, noise none
    EXPECT_NEAR(model.groundLines[0].front().x, 50, 1e-9);
    EXPECT_NEAR(model.groundLines[1].front().x, 0, 1e-9);
    EXPECT_EQ(model.sectionPoints.size(), points.size());  // the copies were fitted

    // With separate mode off, an empty point list produces no line.
    model.SetSeparateMode(0);
    model.sectionPoints.clear();
    model.UpdateGroundLines();  // an empty cross section of a series
    EXPECT_TRUE(model.groundLines.empty());
}

TEST_F(GroundLinesTest, GroupOnOneStationHasNoFiniteSegment)
{
    const std::vector<SectionPoint> points = Points({{5, 1}, {5, 2}, {5, 4}});
    CPoint2D first, second;
    // Bounds are inclusive: the window [5, 5] takes all three points. They share one station, so
    // the fit has no finite heights.
    EXPECT_EQ(model.FitGroupSegment(&points, 5, 5, first, second), 3);
    EXPECT_FALSE(std::isfinite(first.y));
    EXPECT_FALSE(std::isfinite(second.y));

    // A window below every station, and a reversed window [6, 5], both count no points.
    EXPECT_EQ(model.FitGroupSegment(&points, 4, 4.5, first, second), 0);
    EXPECT_EQ(model.FitGroupSegment(&points, 6, 5, first, second), 0);
    // A window holding one point returns 1 and gives that point as the first vertex.
    const std::vector<SectionPoint> one = Points({{5, 1}, {7, 2}});
    EXPECT_EQ(model.FitGroupSegment(&one, 6, 8, first, second), 1);
    EXPECT_EQ(first.x, 7);
    EXPECT_EQ(first.y, 2);
}

// 3000 points on 401 stations 0.05 apart, so many stations repeat. They are sorted stably by
// station. 500 windows, some starting below station 0, must give the same count and the same bits
// as the scan, NaN included. The fixed seed 11 keeps the draws repeatable.
TEST_F(GroundLinesTest, GroupFitMatchesTheScanFromTheStart)
{
    std::mt19937 rng(11);
    std::uniform_int_distribution<int> station(0, 400);
    std::normal_distribution<double> noise(0.0, 0.3);
    std::vector<SectionPoint> list;
    for (int i = 0; i < 3000; ++i) {
        SectionPoint p;
        p.position = CPoint2D(station(rng) * 0.05, noise(rng));  // many equal stations
        list.push_back(p);
    }
    std::stable_sort(list.begin(), list.end(), [](const SectionPoint& a, const SectionPoint& b) {
        return a.position.x < b.position.x;
    });
    CLineFit referenceFit;
    for (int k = 0; k < 500; ++k) {
        const double a = station(rng) * 0.05 - 1, b = a + station(rng) * 0.01;
        CPoint2D f1, s1, f2, s2;
        const int fast = model.FitGroupSegment(&list, a, b, f1, s1);
        ASSERT_EQ(fast, section_reference::FitGroupSegmentByScan(list, a, b, referenceFit, f2, s2));
        if (fast >= 1) {
            ASSERT_TRUE(Same(f1.x, f2.x) && Same(f1.y, f2.y)) << a << " " << b;
        }
        if (fast > 1) {
            ASSERT_TRUE(Same(s1.x, s2.x) && Same(s1.y, s2.y)) << a << " " << b;
        }
    }
}

// The four vertices form two segments, v0–v1 and v2–v3. When their crossing lies inside the first
// only, the first's end v1 moves to it. When it lies inside the second only, v2 moves. When it
// lies inside both, or there are fewer than four vertices, nothing changes.
TEST_F(GroundLinesTest, CornersMoveToTheIntersection)
{
    struct Case {
        const char* name;
        Vertices before, after;
    } cases[] = {
        {"inside the first segment only",
         {{0, 0}, {4, 0}, {2, 1}, {2, 3}},
         {{0, 0}, {2, 0}, {2, 1}, {2, 3}}},
        {"inside the second segment only",
         {{0, 0}, {1, 0}, {2, -1}, {2, 1}},
         {{0, 0}, {1, 0}, {2, 0}, {2, 1}}},
        {"inside both", {{0, 0}, {2, 2}, {0, 2}, {2, 0}}, {{0, 0}, {2, 2}, {0, 2}, {2, 0}}},
        {"too few vertices", {{0, 0}, {4, 0}, {2, 1}}, {{0, 0}, {4, 0}, {2, 1}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        model.workingVertices = c.before;
        model.FixCorners();
        ExpectVertices(model.workingVertices, c.after);
    }
}

// Middle slope -3 between upward neighbours: v1 becomes v0 and v2 becomes v3.
TEST_F(GroundLinesTest, ZigZagSwapsTheMiddleHeights)
{
    model.workingVertices = {{0, 0}, {1, 3}, {2, 0}, {3, 3}};
    model.StraightenSpikes();
    ExpectVertices(model.workingVertices, {{0, 0}, {0, 0}, {3, 3}, {3, 3}});

    const Vertices gentle{{0, 0}, {1, 3}, {2, 1}, {3, 4}};  // middle slope -2 is not steep enough
    model.workingVertices = gentle;
    model.StraightenSpikes();
    ExpectVertices(model.workingVertices, gentle);

    const Vertices stairs{{0, 0}, {1, 3}, {2, 9}, {3, 12}};  // no change of direction
    model.workingVertices = stairs;
    model.StraightenSpikes();
    ExpectVertices(model.workingVertices, stairs);
}

// Vertices closer than the threshold to their predecessor, and sharp spikes, are removed. A right
// angle stays. A vertex that becomes a spike only after a removal goes in a later pass. One vertex
// or none is left as is.
TEST_F(GroundLinesTest, ThinningDropsCloseVerticesAndSpikes)
{
    struct Case {
        const char* name;
        Vertices before, after;
    } cases[] = {
        {"closer than 5 cm", {{0, 0}, {0.03, 0}, {1, 0}}, {{0, 0}, {1, 0}}},
        {"spike of about 22.8 degrees", {{0, 0}, {1, 5}, {2, 0.1}}, {{0, 0}, {2, 0.1}}},
        {"right angle", {{0, 0}, {1, 1}, {2, 0}}, {{0, 0}, {1, 1}, {2, 0}}},
        {"a second pass finds a new spike",
         {{0, 0}, {1, -4}, {1, -3}, {1, 1}, {10, 0}},
         {{0, 0}, {1, 1}, {10, 0}}},
        {"one vertex", {{3, 3}}, {{3, 3}}},
        {"none", {}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Vertices v = c.before;
        model.ThinPolyline(v);
        ExpectVertices(v, c.after);
    }
}

// Rotating by 45° about the origin turns (1, 1) into (√2, 0) and (1, -1) into (0, -√2). The points
// are then sorted by station, with (0, 0) before (0, -√2) at the shared station 0. The working
// vertex (2, 2) goes to (√8, 0), and the bounds follow the rotated points.
TEST_F(GroundLinesTest, RotationSortsAndUpdatesTheBounds)
{
    model.sectionPoints = Points({{0, 0}, {1, 1}, {1, -1}});
    model.workingVertices = {{2, 2}};
    model.RotatePoints(CPoint2D(0, 0), std::atan2(1.0, 1.0), nullptr);
    ExpectVertices({model.sectionPoints[0].position, model.sectionPoints[1].position,
                    model.sectionPoints[2].position},
                   {{0, 0}, {0, -std::sqrt(2.0)}, {std::sqrt(2.0), 0}});
    ExpectVertices(model.workingVertices, {{std::sqrt(8.0), 0}});
    EXPECT_NEAR(model.boundsMin.y, -std::sqrt(2.0), 1e-12);
    EXPECT_NEAR(model.boundsMax.x, std::sqrt(2.0), 1e-12);
}

}  // namespace
