#include "project/ArMarkers.h"

#include "PhotoFixtures.h"
#include "platform/Progress.h"
#include "project/ProjectData.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

using testing_support::PlacedMarker;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using testing_support::WriteMarkerPhoto;

namespace {

struct CentreCase {
    std::array<CPoint2D, 4> corners;
    CPoint2D centre;
};

TEST(ArMarkerCentreTest, CentreIsTheCrossingOfTheDiagonals)
{
    const CentreCase cases[] = {
        {{CPoint2D(10, 10), CPoint2D(110, 10), CPoint2D(110, 110), CPoint2D(10, 110)}, CPoint2D(60, 60)},
        // Rotated corner order: the same square.
        {{CPoint2D(110, 110), CPoint2D(10, 110), CPoint2D(10, 10), CPoint2D(110, 10)}, CPoint2D(60, 60)},
        // A trapezoid seen in perspective: the diagonals (0,0)-(6,4) and (8,0)-(2,4) cross at
        // (4, 8/3), not at the mean of the corners (4, 2).
        {{CPoint2D(0, 0), CPoint2D(8, 0), CPoint2D(6, 4), CPoint2D(2, 4)}, CPoint2D(4, 8.0 / 3.0)},
    };
    for (const auto& c : cases) {
        CPoint2D got = ArMarkerCentre(c.corners);
        EXPECT_NEAR(got.x, c.centre.x, 1e-4);
        EXPECT_NEAR(got.y, c.centre.y, 1e-4);
    }
}

// Progress that cancels from a given poll on.
class CancelAt : public platform::IProgress {
public:
    explicit CancelAt(int poll) : cancelAt_(poll) {}
    int polls = 0;
    void SetRange(int, int) override {}
    void SetPos(int) override {}
    bool PumpAndCheckCancel() override { return ++polls >= cancelAt_; }

private:
    int cancelAt_;
};

class ArMarkersTest : public ::testing::Test {
protected:
    TempDir tmp;
    CProjectData project;
    int refreshes = 0;
    std::function<void()> refresh = [this] { ++refreshes; };

    // Photo 0: markers 3 and 5; photo 1: marker 20 only; photo 2: marker 3 elsewhere.
    const PlacedMarker m3a{3, 40, 60, 80}, m5{5, 200, 50, 60}, m20{20, 100, 100, 70}, m3b{3, 150, 120, 100};

    void SetUp() override
    {
        const std::vector<std::vector<PlacedMarker>> photos{{m3a, m5}, {m20}, {m3b}};
        for (std::size_t i = 0; i < photos.size(); ++i) {
            std::string path = tmp.file("p" + std::to_string(i) + ".png");
            WriteMarkerPhoto(path, 320, 240, photos[i]);
            project.images.push_back(path);
        }
    }
    // Upright markers drawn pixel for pixel: the centre comes out exact, with pixel centres on
    // the integers.
    static void ExpectAt(const CPoint2D& got, const CPoint2D& want)
    {
        EXPECT_NEAR(got.x, want.x, 0.05);
        EXPECT_NEAR(got.y, want.y, 0.05);
    }
};

TEST_F(ArMarkersTest, MarkersBecomeObservationsOfTheirGcps)
{
    platform::SilentProgress progress;
    EXPECT_EQ(project.DetectArMarkers(progress, refresh), 0);

    ASSERT_EQ(project.gcps.size(), 2u);  // 3 and 5; 20 is no GCP
    const GcpPoint& g3 = project.gcps.at(3);
    EXPECT_EQ(g3.X, kUnsetCoordinate);
    EXPECT_EQ(g3.Y, kUnsetCoordinate);
    EXPECT_EQ(g3.Z, kUnsetCoordinate);
    ASSERT_EQ(g3.observations.size(), 2u);
    ExpectAt(g3.observations.at(0), m3a.Centre());
    ExpectAt(g3.observations.at(2), m3b.Centre());
    ASSERT_EQ(project.gcps.at(5).observations.size(), 1u);
    ExpectAt(project.gcps.at(5).observations.at(0), m5.Centre());
    // The tree follows every photo that showed a marker, also one with no GCP marker.
    EXPECT_EQ(refreshes, 3);
    EXPECT_EQ(progress.upper, 3);
}

TEST_F(ArMarkersTest, SecondRunReplacesObservationsAndKeepsTheRest)
{
    GcpPoint& g3 = project.gcps[3];
    g3.X = 1;
    g3.Y = 2;
    g3.Z = 3;
    g3.observations[0] = CPoint2D(1, 1, 7);
    g3.observations[1] = CPoint2D(5, 5, 0);  // photo 1 shows no marker 3: stays

    platform::SilentProgress progress;
    EXPECT_EQ(project.DetectArMarkers(progress, refresh), 0);

    const GcpPoint& after = project.gcps.at(3);
    EXPECT_EQ(after.X, 1);
    EXPECT_EQ(after.Y, 2);
    EXPECT_EQ(after.Z, 3);
    ASSERT_EQ(after.observations.size(), 3u);
    ExpectAt(after.observations.at(0), m3a.Centre());
    EXPECT_EQ(after.observations.at(0).id, 7);
    EXPECT_EQ(after.observations.at(1).x, 5);
}

TEST_F(ArMarkersTest, CancelKeepsWhatTheSearchedPhotosGave)
{
    CancelAt progress(2);  // cancel is seen before the second photo
    EXPECT_EQ(project.DetectArMarkers(progress, refresh), 1);
    ASSERT_EQ(project.gcps.size(), 2u);
    EXPECT_EQ(project.gcps.at(3).observations.size(), 1u);
    EXPECT_EQ(project.gcps.at(3).observations.count(0), 1u);
    EXPECT_EQ(progress.polls, 2);
}

TEST_F(ArMarkersTest, UnreadablePhotosAreListedAndPassedOver)
{
    WriteFileBytes(project.images[1], "not a photo");
    project.images.insert(project.images.begin() + 1, tmp.file("missing.jpg"));
    std::vector<std::string> unreadable;
    platform::SilentProgress progress;
    EXPECT_EQ(project.DetectArMarkers(progress, refresh, &unreadable), 0);
    EXPECT_EQ(unreadable, (std::vector<std::string>{tmp.file("missing.jpg"), project.images[2]}));
    EXPECT_EQ(project.gcps.at(3).observations.count(3), 1u);  // the last photo was searched
}

}  // namespace
