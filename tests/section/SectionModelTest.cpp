/*
 * Tests CSectionModel. It collects cloud points near a polyline with stations, heights and
 * distances, tracks bounds, and keeps the order of equal stations. It also counts and labels cross
 * sections, places cross lines and clusters points in separate mode. The fixture's Use stores a
 * cloud and line in its own members and hands views of them to SetSource under a fresh revision.
 * Collection is compared point for point against the reference full scan, and the shared cloud
 * index is shown to be reused only while revision and sampled coordinates stay the same.
 */
#include "section/CloudIndex.h"
#include "section/SectionModel.h"
#include "section/SectionValues.h"

#include "section/SectionReference.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

namespace {

using section_reference::CloudPoint;
using section_reference::MakePoint;

// Every cloud gets a revision of its own: a new vector may reuse an old one's memory.
std::uint64_t NextRevision()
{
    // Starts at 1000, so the first call yields 1001; every later call yields one more.
    static std::uint64_t revision = 1000;
    return ++revision;
}

class SectionModelTest : public ::testing::Test {
protected:
    void SetUp() override { RememberedSectionValues() = SectionValues(); }

    // Moving into members keeps the viewed storage alive for the test. A fresh revision keeps the
    // shared index from being reused when a new vector lands at an old address.
    void Use(std::vector<CloudPoint> points, std::vector<SectionXYZ> line, SectionOffset offset = {})
    {
        cloud = std::move(points);
        polyline = std::move(line);
        model.SetSource(SectionCloudView(cloud.data(), cloud.size(), NextRevision()),
                        SectionPolyline(&polyline), offset);
    }
    // A view of the same cloud under fixed revision 1, used for the reference full scan.
    SectionCloudView View() const { return SectionCloudView(cloud.data(), cloud.size(), 1); }

    // Station of each collected point, in the model's order.
    std::vector<double> Stations() const
    {
        std::vector<double> s;
        for (const SectionPoint& p : model.sectionPoints)
            s.push_back(p.position.x);
        return s;
    }

    std::vector<CloudPoint> cloud;
    std::vector<SectionXYZ> polyline;
    CSectionModel model;
};

// Compares exactly, not approximately: the indexed collection must give the same doubles and the
// same order as the reference, and the same bounds.
void ExpectSameSection(const CSectionModel& m, const section_reference::Section& ref)
{
    ASSERT_EQ(m.sectionPoints.size(), ref.points.size());
    for (std::size_t i = 0; i < ref.points.size(); ++i) {
        const SectionPoint& a = m.sectionPoints[i];
        const SectionPoint& b = ref.points[i];
        ASSERT_EQ(a.position.x, b.position.x) << i;
        ASSERT_EQ(a.position.y, b.position.y) << i;
        ASSERT_EQ(a.distance, b.distance) << i;
        ASSERT_EQ(a.point.x, b.point.x) << i;
        ASSERT_EQ(a.point.y, b.point.y) << i;
        ASSERT_EQ(a.point.r, b.point.r) << i;
        ASSERT_EQ(a.cluster, -1);
    }
    EXPECT_EQ(m.boundsMin.x, ref.min.x);
    EXPECT_EQ(m.boundsMin.y, ref.min.y);
    EXPECT_EQ(m.boundsMax.x, ref.max.x);
    EXPECT_EQ(m.boundsMax.y, ref.max.y);
}

TEST_F(SectionModelTest, CollectsPointsNearTheLineAtTheirStations)
{
    // An L-shaped line: along x to (10, 0), then up to (10, 10).
    Use({MakePoint(5, 0.25f, 1.1f, 10, 20, 30),
         MakePoint(5, 0.5f, 1),         // exactly at the tolerance: out
         MakePoint(10.25f, 5, 2),       // second segment, station 10 + 5
         MakePoint(10.25f, -0.25f, 2),  // outside the bend: no foot within a segment
         MakePoint(9.75f, 0.25f, 3),    // as near to both segments: the first one counts
         MakePoint(9.5f, 0.125f, 4),
         MakePoint(-1, 0, 5)},          // before the start
        {{0, 0, 0}, {10, 0, 0}, {10, 10, 0}}, SectionOffset(0, 0, 3500000.3));
    // The last argument is subtracted from every station. The kept points at x = 5, 9.5 and 9.75
    // get stations 3, 7.5 and 7.75, and the point 5 m up the second segment (station 15) gets 13.
    model.CollectSectionPoints(0.5, 20, nullptr, 2.0);

    EXPECT_EQ(Stations(), (std::vector<double>{3, 7.5, 7.75, 13}));
    const SectionPoint& first = model.sectionPoints[0];
    // Summed in double: a float sum would keep no centimetres at this height.
    EXPECT_EQ(first.position.y, double(1.1f) + 3500000.3);
    EXPECT_EQ(first.distance, 0.25);
    EXPECT_EQ(first.point.r, 10);
    EXPECT_EQ(first.point.g, 20);
    EXPECT_EQ(first.point.b, 30);
    EXPECT_EQ(first.cluster, -1);
    // Bounds span the kept points: stations 3 to 13, and heights from z = 1.1 to z = 4 plus the
    // offset.
    EXPECT_EQ(model.boundsMin.x, 3);
    EXPECT_EQ(model.boundsMax.x, 13);
    EXPECT_EQ(model.boundsMin.y, double(1.1f) + 3500000.3);
    EXPECT_EQ(model.boundsMax.y, double(4.0f) + 3500000.3);
    EXPECT_EQ(model.clusterCount, 1);
    // A successful collection stores its tolerance and sampling as the remembered values.
    EXPECT_EQ(RememberedSectionValues().tolerance, 0.5);
    EXPECT_EQ(RememberedSectionValues().sampling, 20);
}

TEST_F(SectionModelTest, EqualStationsKeepTheCloudsOrder)
{
    // Three points share station 3; they keep cloud order, so heights 5, 1, 3 follow the 9 at
    // station 2.
    Use({MakePoint(3, 0.1f, 5), MakePoint(2, 0, 9), MakePoint(3, -0.1f, 1), MakePoint(3, 0.2f, 3)},
        {{0, 0, 0}, {10, 0, 0}});
    model.CollectSectionPoints(0.5, 20, nullptr, 0);
    std::vector<double> heights;
    for (const SectionPoint& p : model.sectionPoints)
        heights.push_back(p.position.y);
    EXPECT_EQ(heights, (std::vector<double>{9, 5, 1, 3}));
}

TEST_F(SectionModelTest, EarlyEndsKeepWhatTheyShould)
{
    Use({MakePoint(1, 0, 1), MakePoint(4, 0, 2)}, {{0, 0, 0}, {10, 0, 0}});
    model.CollectSectionPoints(0.5, 20, nullptr, 0);
    ASSERT_EQ(model.sectionPoints.size(), 2u);

    // Fewer than two vertices: the previous section stays, but the values are remembered.
    const std::vector<SectionXYZ> single{{1, 1, 1}};
    // A one-vertex line cannot be collected.
    model.CollectSectionPoints(0.7, 9, &single, 0);
    EXPECT_EQ(model.sectionPoints.size(), 2u);
    EXPECT_EQ(RememberedSectionValues().tolerance, 0.7);
    EXPECT_EQ(RememberedSectionValues().sampling, 9);

    // Tolerance or sampling 0: points emptied, bounds kept.
    for (auto [tolerance, sampling] : {std::pair<double, int>{0.0, 20}, {0.5, 0}}) {
        // The first call restores a two-point section with bounds 1 to 4, so each case starts from
        // the same state.
        model.CollectSectionPoints(0.5, 20, nullptr, 0);
        model.CollectSectionPoints(tolerance, sampling, nullptr, 0);
        EXPECT_TRUE(model.sectionPoints.empty());
        EXPECT_EQ(model.boundsMin.x, 1);
        EXPECT_EQ(model.boundsMax.x, 4);
    }

    // A collection that finds nothing leaves the empty bounds.
    const std::vector<SectionXYZ> far{{50, 50, 0}, {60, 50, 0}};
    // A line beyond the cloud resets the bounds to the ±9e32 sentinels that mean "nothing
    // collected".
    model.CollectSectionPoints(0.5, 20, &far, 0);
    EXPECT_TRUE(model.sectionPoints.empty());
    EXPECT_EQ(model.boundsMin.x, 9e32);
    EXPECT_EQ(model.boundsMin.y, 9e32);
    EXPECT_EQ(model.boundsMax.x, -9e32);
    EXPECT_EQ(model.boundsMax.y, -9e32);

    // No polyline at all.
    CSectionModel empty;
    empty.CollectSectionPoints(0.5, 20, nullptr, 0);
    EXPECT_TRUE(empty.sectionPoints.empty());
}

TEST_F(SectionModelTest, KeepsTheCloudItIsGivenAlive)
{
    auto owned = std::make_shared<std::vector<CloudPoint>>(
        std::vector<CloudPoint>{MakePoint(1, 0, 1), MakePoint(2, 0.1f, 2)});
    polyline = {{0, 0, 0}, {10, 0, 0}};
    // The fourth argument hands the model shared ownership of the cloud.
    model.SetSource(SectionCloudView(owned->data(), owned->size(), NextRevision()),
                    SectionPolyline(&polyline), {}, owned);
    const std::weak_ptr<std::vector<CloudPoint>> watch = owned;
    // The test's reference is dropped, yet the cloud stays alive and the later collection still
    // reads it.
    owned.reset();
    EXPECT_FALSE(watch.expired());
    model.CollectSectionPoints(0.5, 20, nullptr, 0);
    EXPECT_EQ(Stations(), (std::vector<double>{1, 2}));
}

TEST_F(SectionModelTest, CountsAndLabelsCrossSections)
{
    struct Case {
        std::vector<SectionXYZ> line;
        double pitch;
        int count;
        double length;
    } cases[] = {
        {{{0, 0, 0}, {10, 0, 0}}, 2.0, 6, 10},
        {{{0, 0, 0}, {10.05f, 0, 0}}, 2.0, 6, double(10.05f)},
        {{{0, 0, 0}, {10.2f, 0, 0}}, 2.0, 7, double(10.2f)},
        {{{0, 0, 0}, {3, 4, 7}, {3, 9, 0}}, 2.0, 6, 10},
        {{{0, 0, 0}, {10, 0, 0}}, 0.0, 0, 10},
        {{{0, 0, 0}, {10, 0, 0}}, -2.0, 0, 10},
        {{{0, 0, 0}, {10, 0, 0}}, 1e-300, 0, 10},
        {{{0, 0, 0}}, 2.0, 0, 0},
    };
    // Sections fall at every multiple of the pitch plus the end. A 0.2 m tail adds a section and a
    // 0.05 m tail does not. Length is measured in plan: (3, 4) and then 5 more in y make 10
    // despite the z changes. Pitches of 0, negative or 1e-300 give no sections but still report
    // the length.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Use({}, c.line);
        double length = -1;
        EXPECT_EQ(model.CountCrossSections(c.pitch, length), c.count);
        EXPECT_NEAR(length, c.length, 1e-12);
    }

    Use({}, {{0, 0, 0}, {10.2f, 0, 0}});
    // Labels show one decimal, the last one is the true end (10.2), and an index past it yields
    // "".
    const char* labels[] = {"0.0", "2.0", "4.0", "6.0", "8.0", "10.0", "10.2", ""};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(model.FormatStationLabel(2.0, i), labels[i]);
}

TEST_F(SectionModelTest, CrossSectionLiesAcrossTheLineAtItsStation)
{
    struct Case {
        const char* name;
        std::vector<SectionXYZ> line;
        int index;
        SectionXYZ left, right;
        double centerHeight;
    } cases[] = {
        {"first segment", {{0, 0, 1}, {10, 0, 3}}, 1, {2, 10, 0}, {2, -10, 0}, 1.4},
        {"beyond the end", {{0, 0, 1}, {10, 0, 3}}, 9, {10, 10, 0}, {10, -10, 0}, 3},
        {"before the start", {{0, 0, 1}, {10, 0, 3}}, -2, {0, 10, 0}, {0, -10, 0}, 1},
        {"second segment", {{0, 0, 0}, {10, 0, 0}, {10, 10, 5}}, 6, {0, 2, 0}, {20, 2, 0}, 1},
        {"line ending on a repeated vertex", {{0, 0, 0}, {10, 0, 2}, {10, 0, 4}}, 9, {10, 10, 0},
         {10, -10, 0}, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Use({}, c.line);
        // The arguments are tolerance, sampling, pitch, left arm, right arm and index. The station
        // is pitch × index, clamped to the line's ends.
        model.MakeCrossSection(0.05, 20, 2.0, 10, 10, c.index);
        ASSERT_EQ(model.crossLine.size(), 2u);
        EXPECT_NEAR(model.crossLine[0].x, c.left.x, 1e-5);
        EXPECT_NEAR(model.crossLine[0].y, c.left.y, 1e-5);
        EXPECT_NEAR(model.crossLine[1].x, c.right.x, 1e-5);
        EXPECT_NEAR(model.crossLine[1].y, c.right.y, 1e-5);
        EXPECT_EQ(model.crossLine[0].z, 0.0f);
        // The first case is station 2 on z from 1 to 3, which gives 1 + 2 × 0.2 = 1.4. The
        // second-segment case is station 12, 2 m up a segment rising 5 in 10, which gives 1. The
        // case ending on a repeated vertex takes its direction and its height (2) from the last
        // segment with length.
        EXPECT_NEAR(model.centerHeight, c.centerHeight, 1e-12);
    }
}

TEST_F(SectionModelTest, CrossSectionStationsRunFromLeftToRight)
{
    std::vector<CloudPoint> points = section_reference::MakeTerrain(40000, 40, 3);
    points.push_back(MakePoint(2, 3, 0, 1));    // 3 m left of the centreline
    points.push_back(MakePoint(2, -4, 0, 2));   // 4 m right of it
    points.push_back(MakePoint(2, -11, 0, 3));  // beyond the right arm
    Use(points, {{-15, 0, 0}, {15, 0, 0}});
    // The line starts at x = -15, so station 17 at pitch 1 crosses it at x = 2.
    model.MakeCrossSection(0.05, 20, 1.0, 10, 10, 17);  // station 17: x = 2
    ASSERT_FALSE(model.sectionPoints.empty());
    // Indexed by marker colour; 99 means the marker was not collected.
    std::vector<double> marked(4, 99);
    for (const SectionPoint& p : model.sectionPoints) {
        EXPECT_GE(p.position.x, -10);
        EXPECT_LE(p.position.x, 10);
        // Only the added marker points have x exactly 2, green 0 and red below 4.
        if (p.point.x == 2 && p.point.g == 0 && p.point.r < 4)
            marked[p.point.r] = p.position.x;
    }
    // The marker 3 m to the left gets station -3, the one 4 m to the right gets 4, and the one at
    // 11 m, beyond the 10 m right arm, is not collected.
    EXPECT_EQ(marked[1], -3);
    EXPECT_EQ(marked[2], 4);
    EXPECT_EQ(marked[3], 99);
}

TEST_F(SectionModelTest, OverlayCrossLinesLeaveTheRememberedValues)
{
    Use(section_reference::MakeTerrain(1000, 20, 4), {{-5, 0, 0}, {5, 0, 0}});
    // With remembering turned off, even a call that collects nothing leaves the defaults set in
    // SetUp, 0.05 and 20.
    model.SetRemembersValues(false);
    model.MakeCrossSection(0, 1000, 2.0, 10, 10, 2);
    // Tolerance 0 empties the points, but the cross line is still built.
    EXPECT_TRUE(model.sectionPoints.empty());
    EXPECT_EQ(model.crossLine.size(), 2u);
    EXPECT_EQ(RememberedSectionValues().tolerance, 0.05);
    EXPECT_EQ(RememberedSectionValues().sampling, 20);
}

TEST_F(SectionModelTest, SeparationClustersThePoints)
{
    std::vector<CloudPoint> points;
    // 25 points, 0.01 m apart in both station and height, between stations 5 and 5.24.
    for (int i = 0; i < 25; ++i)
        points.push_back(MakePoint(5 + 0.01f * i, 0, 0.01f * i));
    Use(points, {{0, 0, 0}, {10, 0, 0}});
    model.CollectSectionPoints(0.05, 20, nullptr, 0);
    EXPECT_EQ(model.clusterCount, 1);
    EXPECT_EQ(model.sectionPoints[0].cluster, -1);
    // With separation on, all points fall in cluster 1 and the count rises to 2.
    model.SetSeparateMode(1);
    model.CollectSectionPoints(0.05, 20, nullptr, 0);
    EXPECT_EQ(model.clusterCount, 2);
    for (const SectionPoint& p : model.sectionPoints)
        EXPECT_EQ(p.cluster, 1);
}

// Lines that exercise the index's margins: long and oblique, across cell borders, nearly and
// exactly axis-parallel, steep with huge slopes, and lines beyond the cloud.
TEST_F(SectionModelTest, IndexedCollectionEqualsAFullScan)
{
    std::vector<CloudPoint> points = section_reference::MakeTerrain(300000, 200, 5);
    // Points on a 0.25 m lattice: exact ties with lines through lattice coordinates.
    for (int i = -40; i <= 40; ++i)
        for (int j = -40; j <= 40; ++j)
            points.push_back(MakePoint(i * 0.25f, j * 0.25f, 0.5f));
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Points with a NaN x and an infinite y must be handled the same way by the index and the full
    // scan.
    points.push_back(MakePoint(nan, 0, 0));
    points.push_back(MakePoint(0, inf, 0));
    // Far points between the ones the index samples for its extent: they land in border cells.
    points[1] = MakePoint(500, 7, 1);
    points[2] = MakePoint(-400, -300, 2);
    points[3] = MakePoint(3, 450, 3);
    // The polyline is empty; each collection below passes its own line, and the height offset is
    // 12.5.
    Use(points, {}, {0, 0, 12.5f});

    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(-110, 110);
    std::vector<std::vector<SectionXYZ>> lines = {
        {{-90, -70, 0}, {80, 95, 0}, {85, -60, 0}, {-20, 10, 0}, {-20, 10, 0}, {0, 99, 0}},
        {{0, -50, 0}, {1e-9f, 50, 0}},
        {{0, -50, 0}, {5e-11f, 50, 0}},
        {{3, -50, 0}, {3, 50, 0}},
        {{-50, 3, 0}, {50, 3, 0}},
        {{-50, 0.25f, 0}, {50, 0.2500001f, 0}},
        {{-1, -1, 0}, {1, 1, 0}, {1, -1, 0}},
        {{300, 300, 0}, {400, 320, 0}},
        {{490, 7, 0}, {510, 7, 0}},
        {{-400, -310, 0}, {-400, -290, 0}},
        {{-7, 440, 0}, {13, 460, 0}},
    };
    for (int i = 0; i < 12; ++i)
        lines.push_back({{u(rng), u(rng), 0}, {u(rng), u(rng), 0}, {u(rng), u(rng), 0}});
    // Each line is checked at a tolerance below the lattice spacing, one equal to it, and one
    // wider than many cells.
    for (double tolerance : {0.05, 0.25, 3.0}) {
        for (const std::vector<SectionXYZ>& line : lines) {
            SCOPED_TRACE(testing::Message() << "tolerance " << tolerance << " from " << line[0].x
                                            << "," << line[0].y);
            model.CollectSectionPoints(tolerance, 20, &line, 1.5);
            ExpectSameSection(model, section_reference::CollectByFullScan(View(), line, tolerance,
                                                                          1.5, 12.5f));
        }
    }
    // Tolerances beyond the index's reach: everything is tested.
    for (double tolerance : {1e31, double(inf)}) {
        model.CollectSectionPoints(tolerance, 20, &lines[6], 0);
        ExpectSameSection(model,
                          section_reference::CollectByFullScan(View(), lines[6], tolerance, 0, 12.5f));
        EXPECT_GT(model.sectionPoints.size(), 10000u);
    }
    for (std::size_t far = 8; far < 11; ++far) {  // the lines through the far points
        model.CollectSectionPoints(0.05, 20, &lines[far], 0);
        EXPECT_EQ(model.sectionPoints.size(), 1u);
    }
    // A negative tolerance collects nothing.
    model.CollectSectionPoints(-1, 20, &lines[0], 0);
    EXPECT_TRUE(model.sectionPoints.empty());

    // Cross sections of a series along the first line.
    polyline = lines[0];
    for (int index = 0; index < 400; index += 37) {
        // Some indices land past the line's end and clamp to it. The reference shifts stations by
        // the 10 m left arm, matching the model's left-to-right stations.
        model.MakeCrossSection(0.05, 20, 2.0, 10, 12, index);
        ExpectSameSection(model, section_reference::CollectByFullScan(View(), model.crossLine, 0.05,
                                                                      10, 12.5f));
    }
}

TEST_F(SectionModelTest, IndexIsKeptUntilTheCloudChanges)
{
    std::vector<CloudPoint> points = section_reference::MakeTerrain(100000, 50, 6);
    const SectionCloudView view(points.data(), points.size(), 77);
    const std::shared_ptr<const CloudIndex> index = SharedCloudIndex(view);
    // The same pointer, size and revision return the same cached index. A different revision
    // builds a new one.
    EXPECT_EQ(SharedCloudIndex(SectionCloudView(points.data(), points.size(), 77)), index);
    // The index must take less than 8 bytes per point.
    EXPECT_LT(index->MemoryBytes(), 8 * points.size());
    EXPECT_NE(SharedCloudIndex(SectionCloudView(points.data(), points.size(), 78)), index);

    // Points edited in place without a new revision: the sampled coordinates give it away.
    const std::shared_ptr<const CloudIndex> again = SharedCloudIndex(view);
    points[0].x += 1;
    EXPECT_NE(SharedCloudIndex(view), again);
    // Drops the cached index, which still refers to this test's local points.
    ReleaseSharedCloudIndex();
}

}  // namespace
