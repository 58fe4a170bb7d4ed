/*
 * Checks CDbscan, a density clustering of 2-D points whose eps is a squared distance (0.25 means
 * radius 0.5) and whose Run returns the number of clusters plus one, with noise labelled -2 and
 * clusters numbered from 1. Small hand-built layouts pin down the counting rules: a region
 * includes the point itself, the eps boundary is inclusive, and a border point's label depends on
 * the visiting order. Random clouds and lattices then require Run with several workers to match
 * the single-threaded RunExpansion, and CDbscan's queries and labels to match section_reference's
 * LinearDbscan exactly.
 */
#include "section/Dbscan.h"

#include "section/SectionReference.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

namespace {

using section_reference::LinearDbscan;

// Spaces count points evenly on a circle; with radius 0.2 no two are more than 0.16 apart in
// squared distance, so under eps 0.25 each point reaches all the others.
std::vector<DbscanPoint> Ring(int count, float cx, float cy, float radius)
{
    std::vector<DbscanPoint> points;
    for (int i = 0; i < count; ++i) {
        const double angle = 2 * 3.141592653589793 * i / count;
        points.push_back({float(cx + radius * std::cos(angle)), float(cy + radius * std::sin(angle)),
                          0.0f, -1});
    }
    return points;
}

// Cluster labels in point order, so whole runs can be compared at once.
std::vector<int> Labels(const CDbscan& d)
{
    std::vector<int> labels;
    for (const DbscanPoint& p : d.Points())
        labels.push_back(p.clusterID);
    return labels;
}

TEST(Dbscan, MinimumCountDecidesACluster)
{
    // An empty input still returns 1, because the count is clusters plus one.
    CDbscan none(20, 0.25f, {});
    EXPECT_EQ(none.Run(), 1);

    // Points on a ring of radius 0.2 are all within 0.5 of each other.
    CDbscan nineteen(20, 0.25f, Ring(19, 3, 4, 0.2f));
    // Each region holds 19 entries counting the point itself, one short of the minimum of 20, so
    // every point stays noise (-2).
    EXPECT_EQ(nineteen.Run(), 1);
    EXPECT_EQ(Labels(nineteen), std::vector<int>(19, -2));

    // One more point makes every region exactly 20, so all are cores in cluster 1.
    CDbscan twenty(20, 0.25f, Ring(20, 3, 4, 0.2f));
    EXPECT_EQ(twenty.Run(), 2);
    EXPECT_EQ(Labels(twenty), std::vector<int>(20, 1));
}

TEST(Dbscan, SquaredDistanceExactlyAtEpsIsANeighbour)
{
    std::vector<DbscanPoint> points(20, DbscanPoint{0, 0, 0, -1});
    points.push_back({0.5f, 0, 0, -1});  // squared distance 0.25 exactly
    points.push_back({-0.5f, 0.001f, 0, -1});  // just beyond: 0.25 + 1e-6
    CDbscan d(20, 0.25f, points);
    // The region of the point at 0.5 holds the 20 origin points and itself; the point at -0.5 is 1
    // away from it in squared distance.
    EXPECT_EQ(d.RegionQuery(points[20]).size(), 21u);
    // The origin points are cores with 21 neighbours each, so the point at 0.5 joins cluster 1,
    // while the point just beyond is alone in its region and stays noise.
    EXPECT_EQ(d.Run(), 2);
    EXPECT_EQ(d.Points()[20].clusterID, 1);
    EXPECT_EQ(d.Points()[21].clusterID, -2);
    // 0.5 squared is exact in float, so the inclusive comparison sees exactly 0.25.
    EXPECT_EQ(DbscanSquaredDistance(points[0], points[20]), 0.25);
}

// Two dense groups left and right of a border point B at (0.5, 0) that reaches only a few of
// them: 5 points at (0, 0) and 15 at (-0.3, 0) on the left, 5 at (1, 0) and 15 at (1.3, 0) on
// the right. B is no core point; which cluster ends up with it depends on the order.
std::vector<DbscanPoint> BorderLayout(bool borderFirst, bool rightStartsNearBorder)
{
    std::vector<DbscanPoint> points;
    const DbscanPoint border{0.5f, 0, 0, -1};
    // Placed first, B is visited before any core and is labelled noise before a cluster takes it.
    if (borderFirst)
        points.push_back(border);
    for (int i = 0; i < 5; ++i)
        points.push_back({0, 0, 0, -1});
    for (int i = 0; i < 15; ++i)
        points.push_back({-0.3f, 0, 0, -1});
    // Otherwise B sits at index 20, right after the 20 left points.
    if (!borderFirst)
        points.push_back(border);
    const std::vector<DbscanPoint> near(5, DbscanPoint{1, 0, 0, -1});
    const std::vector<DbscanPoint> far(15, DbscanPoint{1.3f, 0, 0, -1});
    // B is 0.25 from the groups at 0 and 1 and 0.64 from the outer ones, so it has 11 neighbours;
    // starting the right side with the near group makes the right cluster's first core one that
    // reaches B directly.
    const auto& firstGroup = rightStartsNearBorder ? near : far;
    const auto& secondGroup = rightStartsNearBorder ? far : near;
    points.insert(points.end(), firstGroup.begin(), firstGroup.end());
    points.insert(points.end(), secondGroup.begin(), secondGroup.end());
    return points;
}

TEST(Dbscan, BorderPointGoesToTheClusterThatSeedsItLast)
{
    struct Case {
        const char* name;
        bool borderFirst, rightStartsNearBorder;
        int borderCluster;
    } cases[] = {
        {"seeded by the later cluster's first core", false, true, 2},
        {"reached later through expansion only", false, false, 1},
        {"noise first, then seeded twice", true, true, 2},
        {"noise first, then taken by the first cluster", true, false, 1},
    };
    // The first left core's region contains B, so cluster 1 takes it; a right cluster opened at
    // (1, 0) seeds B again and relabels it 2, while one opened at (1.3, 0) meets B only through
    // later cores and B keeps 1.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<DbscanPoint> points = BorderLayout(c.borderFirst, c.rightStartsNearBorder);
        CDbscan d(20, 0.25f, points);
        EXPECT_EQ(d.Run(), 3);
        // B's index: 0 when placed first, otherwise 20.
        const std::size_t border = c.borderFirst ? 0 : 20;
        EXPECT_EQ(d.Points()[border].clusterID, c.borderCluster);
        // The first point at (0, 0) opens cluster 1 in every order.
        EXPECT_EQ(d.Points()[c.borderFirst ? 1 : 0].clusterID, 1);
        // The last point lies in a right-hand group, so it is always in cluster 2.
        EXPECT_EQ(d.Points().back().clusterID, 2);
    }
}

// Records which entries of the vector were queried during an expansion.
class QueryLog : public LinearDbscan {
public:
    using LinearDbscan::LinearDbscan;
    // Indices in the order RegionQuery was called; mutable because the override is const.
    mutable std::vector<long> queried;
    std::vector<int> RegionQuery(const DbscanPoint& point) const override
    {
        // The pointer difference gives the point's index; queries on points outside the stored
        // vector are not logged.
        const long index = &point - Points().data();
        if (index >= 0 && index < long(Points().size()))
            queried.push_back(index);
        return LinearDbscan::RegionQuery(point);
    }
};

TEST(Dbscan, OnlyTheLastDuplicateOfTheCoreIsDroppedFromTheSeeds)
{
    QueryLog d(20, 0.25f, std::vector<DbscanPoint>(22, DbscanPoint{1, 2, 3, -1}));
    EXPECT_EQ(d.Run(), 2);
    std::vector<long> expected;
    // Point 0 opens the cluster and indices 1 to 20 are expanded in order; removing the core from
    // its seeds drops index 21, the last entry equal to it, so 21 is never expanded.
    for (long i = 0; i < 21; ++i)
        expected.push_back(i);
    EXPECT_EQ(d.queried, expected);  // 21 is never queried
}

TEST(Dbscan, ThresholdsOutsideTheUsualRange)
{
    const std::vector<DbscanPoint> points = Ring(25, 0, 0, 0.2f);
    // Nothing lies within a negative squared distance, not even a point from itself, so every
    // point is noise.
    CDbscan negative(20, -1.0f, points);
    EXPECT_EQ(negative.Run(), 1);
    EXPECT_EQ(Labels(negative), std::vector<int>(25, -2));

    // An infinite eps takes in all 25 points of the huge ring, giving one cluster.
    CDbscan infinite(20, std::numeric_limits<float>::infinity(), Ring(25, 0, 0, 1e6f));
    EXPECT_EQ(infinite.Run(), 2);

    std::vector<DbscanPoint> withNan = points;
    withNan[3].x = std::numeric_limits<float>::quiet_NaN();
    // NaN compares false, so point 3 falls out of every region; the other 24 still reach 20
    // neighbours and form one cluster.
    CDbscan nan(20, 0.25f, withNan);
    EXPECT_EQ(nan.Run(), 2);
    EXPECT_EQ(nan.Points()[3].clusterID, -2);  // not even its own neighbour
}

// Clouds in the (station, height) plane: ground bands with gaps, scattered clutter, duplicates,
// points on cell borders, far coordinates.
std::vector<DbscanPoint> Generated(unsigned seed, std::size_t count, double spread, double offset)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<DbscanPoint> points;
    for (std::size_t i = 0; i < count; ++i) {
        const double kind = u(rng);
        double x = offset + u(rng) * spread, y = 0.0;
        // About 60% near a sine band of height ±2 with ±0.1 jitter, 30% at uniform heights from 0
        // to 6, 5% copies of an earlier point, the rest on a 0.5 grid; with no points yet, the
        // copy branch falls through to the grid.
        if (kind < 0.6)
            y = std::sin(x / 7) * 2 + (u(rng) - 0.5) * 0.2;
        else if (kind < 0.9)
            y = u(rng) * 6;
        else if (kind < 0.95 && !points.empty()) {
            // The copy is pushed here, and continue skips the push at the end.
            points.push_back(points[std::size_t(u(rng) * points.size())]);
            continue;
        } else {
            x = offset + std::floor(u(rng) * spread * 2) * 0.5;  // on multiples of the radius
            y = std::floor(u(rng) * 12) * 0.5;
        }
        points.push_back({float(x), float(y), 0.0f, -1});
    }
    return points;
}

// Points on an integer lattice, some missing, some doubled, a few not finite: with a radius of
// 1 or sqrt(2) many distances equal it exactly, and border points touch several clusters.
std::vector<DbscanPoint> Lattice(unsigned seed, int width, int height, double fill, float offset)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::vector<DbscanPoint> points;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (u(rng) >= fill)
                continue;
            points.push_back({offset + float(x), float(y), 0.0f, -1});
            if (u(rng) < 0.1)
                points.push_back(points.back());
        }
    // One infinite y and one NaN x are set before the shuffle, so where they end up depends on the
    // seed.
    points[points.size() / 3].y = std::numeric_limits<float>::infinity();
    points[points.size() / 2].x = std::numeric_limits<float>::quiet_NaN();
    // Shuffling makes the visiting order unrelated to position.
    std::shuffle(points.begin(), points.end(), rng);
    return points;
}

TEST(Dbscan, RunOnEveryCoreGivesTheExpansionsLabels)
{
    struct Case {
        const char* name;
        std::vector<DbscanPoint> points;
        int minPoints;
        float eps;
    } cases[] = {
        {"lattice, radius 1", Lattice(11, 160, 120, 0.62, 0.0f), 4, 1.0f},
        {"lattice, radius sqrt 2, far from the origin", Lattice(12, 150, 100, 0.45, 3e4f), 5, 2.0f},
        {"sparse lattice, mostly noise", Lattice(13, 120, 120, 0.3, 0.0f), 4, 1.0f},
        {"section-like cloud", Generated(14, 20000, 80, 0), 20, 0.25f},
        {"minimum of one", Generated(15, 3000, 30, 0), 1, 0.25f},
        {"no points", {}, 20, 0.25f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CDbscan expansion(c.minPoints, c.eps, c.points);
        // The single-threaded expansion is the reference; Run must give the same count and every
        // label with 1, 3 and 8 workers.
        const int clusters = expansion.RunExpansion();
        for (unsigned workers : {1u, 3u, 8u}) {
            SCOPED_TRACE(workers);
            CDbscan cores(c.minPoints, c.eps, c.points);
            cores.SetWorkers(workers);
            EXPECT_EQ(cores.Run(), clusters);
            EXPECT_EQ(Labels(cores), Labels(expansion));
        }
    }
    // The lattice makes the order matter: many clusters, noise, and border points that the
    // expansion moved from the first cluster near them to a later one.
    const std::vector<DbscanPoint> points = Lattice(11, 160, 120, 0.62, 0.0f);
    CDbscan reference(4, 1.0f, points);
    // More than 20 clusters are required so the check below depends on order.
    EXPECT_GT(reference.RunExpansion(), 20);
    std::vector<bool> core;
    for (const DbscanPoint& p : points)
        core.push_back(reference.RegionQuery(p).size() >= 4);
    std::size_t noise = 0, moved = 0;
    for (std::size_t i = 0; i < points.size(); ++i) {
        const int label = reference.Points()[i].clusterID;
        noise += label == -2;
        // first becomes the lowest cluster ID among the point's core neighbours, or stays 0 if it
        // has none.
        int first = 0;
        for (int n : reference.RegionQuery(points[i]))
            if (core[n] && (first == 0 || reference.Points()[n].clusterID < first))
                first = reference.Points()[n].clusterID;
        // A border point counts as moved if it ended in a cluster other than that lowest one.
        moved += !core[i] && first > 0 && label != first;
    }
    // These minimums make sure the lattice covers noise and moved border points, not only
    // interiors.
    EXPECT_GT(noise, 100u);
    EXPECT_GT(moved, 10u);
}

TEST(Dbscan, GridGivesTheLinearScansQueriesAndLabels)
{
    struct Case {
        unsigned seed;
        std::size_t count;
        double spread, offset;
        int minPoints;
        float eps;
    } cases[] = {
        {1, 3000, 40, 0, 20, 0.25f},     {2, 3000, 15, -7, 20, 0.25f}, {3, 2000, 60, 5e4, 20, 0.25f},
        {4, 2000, 30, 0, 5, 0.04f},      {5, 1500, 20, 0, 1, 0.25f},   {6, 1500, 10, 0, 3, 0.0f},
        {7, 1500, 500, -250, 20, 400.f},
    };
    // The cases cover eps 0, where only coincident points meet, a radius of 0.2, an offset of 5e4
    // where float rounding grows, a minimum of 1, and a radius of 20 that spans many points.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seed);
        const std::vector<DbscanPoint> points = Generated(c.seed, c.count, c.spread, c.offset);
        CDbscan grid(c.minPoints, c.eps, points);
        LinearDbscan linear(c.minPoints, c.eps, points);
        // Every seventh point's region must be the same index list in the same order.
        for (std::size_t i = 0; i < points.size(); i += 7)
            ASSERT_EQ(grid.RegionQuery(points[i]), linear.RegionQuery(points[i])) << i;
        // With equal regions, the cluster counts and every label must also agree.
        EXPECT_EQ(grid.Run(), linear.Run());
        EXPECT_EQ(Labels(grid), Labels(linear));
    }
}

}  // namespace
