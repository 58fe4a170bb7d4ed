#include "project/ArMarkers.h"

#include "HangingMarkerWorker.h"
#include "PhotoFixtures.h"
#include "platform/Progress.h"
#include "project/ArMarkerSearch.h"
#include "project/ProjectData.h"
#include "support/BuiltPrograms.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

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

TEST(ArMarkerPhotoText, CarriesEveryCentreExactly)
{
    ArMarkerPhoto photo;
    photo.ids = {3, 40, -1};
    photo.centres = {CPoint2D(0.1, 1e-7), CPoint2D(5471.499999999999, 3647.25 / 3.0), CPoint2D(-0.0, 1e300)};
    ArMarkerPhoto back;
    ASSERT_TRUE(ParseArMarkerPhoto(FormatArMarkerPhoto(photo), back));
    EXPECT_TRUE(back.readable);
    EXPECT_EQ(back.ids, photo.ids);
    ASSERT_EQ(back.centres.size(), 3u);
    for (std::size_t m = 0; m < 3; ++m) {
        EXPECT_EQ(back.centres[m].x, photo.centres[m].x);
        EXPECT_EQ(back.centres[m].y, photo.centres[m].y);
    }

    ArMarkerPhoto unreadable;
    unreadable.readable = false;
    ASSERT_TRUE(ParseArMarkerPhoto(FormatArMarkerPhoto(unreadable), back));
    EXPECT_FALSE(back.readable);
    EXPECT_FALSE(back.cutShort);
    ArMarkerPhoto cut;
    cut.readable = false;
    cut.cutShort = true;
    ASSERT_TRUE(ParseArMarkerPhoto(FormatArMarkerPhoto(cut), back));
    EXPECT_FALSE(back.readable);
    EXPECT_TRUE(back.cutShort);

    for (const char* bad : {"", "markers\n", "markers 1\n", "markers 1\n3 1\n", "markers 1\n3 1 2 3\n",
                            "markers 1\n3 1 2\nmore\n", "markers 0 x\n", "unreadable", "cut short", "markers 99999999999\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseArMarkerPhoto(bad, back));
    }
}

// Progress that cancels when `cancelWhen` says so, or after a minute: a search that hangs ends
// the test instead of holding it.
class WatchedProgress : public platform::SilentProgress {
public:
    explicit WatchedProgress(std::function<bool()> cancelWhen = [] { return false; })
        : cancelWhen_(std::move(cancelWhen))
    {
    }
    bool watchdogCancelled = false;
    bool PumpAndCheckCancel() override
    {
        if (std::chrono::steady_clock::now() - start_ > std::chrono::seconds(60))
            watchdogCancelled = cancelled = true;
        if (!cancelled && cancelWhen_())
            cancelled = true;
        return cancelled;
    }

private:
    std::function<bool()> cancelWhen_;
    std::chrono::steady_clock::time_point start_ = std::chrono::steady_clock::now();
};

class ArMarkersTest : public ::testing::Test {
protected:
    testing_support::UseBuiltPrograms programs;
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
    // A whole search, by the workers or here as without the worker program; what it told.
    ArMarkerTally Detect(bool workers)
    {
        const std::string programs = platform::AppDir();
        TempDir noProgram;
        if (!workers)
            platform::SetAppDirForTesting(noProgram.dir());
        project.gcps.clear();
        WatchedProgress progress;
        ArMarkerTally tally;
        EXPECT_EQ(project.DetectArMarkers(progress, refresh, &tally), 0);
        platform::SetAppDirForTesting(programs);
        return tally;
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
    ArMarkerTally tally;
    EXPECT_EQ(project.DetectArMarkers(progress, refresh, &tally), 0);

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
    EXPECT_EQ(tally.marks, 3);
    EXPECT_EQ(tally.photos, 2);  // marker 20 is no mark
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

TEST_F(ArMarkersTest, CancelKeepsEveryPhotoWhoseSearchHasEnded)
{
    // Photo 0 hangs in its worker; the others search photos 1 and 2. Cancel, pressed once they
    // have, keeps photo 2's mark although photo 0 before it was never stored.
    testing_support::HangingMarkerWorker hanging(0);
    WatchedProgress progress([&] { return hanging.Searched(1) && hanging.Searched(2); });
    ArMarkerTally tally;
    EXPECT_EQ(project.DetectArMarkers(progress, refresh, &tally), 1);
    EXPECT_FALSE(progress.watchdogCancelled);
    ASSERT_EQ(project.gcps.size(), 1u);  // 3; 5 is in photo 0 only
    EXPECT_EQ(project.gcps.at(3).observations.size(), 1u);
    ASSERT_EQ(project.gcps.at(3).observations.count(2), 1u);
    ExpectAt(project.gcps.at(3).observations.at(2), m3b.Centre());
    EXPECT_EQ(tally.marks, 1);
    EXPECT_EQ(tally.photos, 1);
    EXPECT_TRUE(tally.unreadable.empty());  // photo 0 was not given up on, only left
    EXPECT_FALSE(hanging.Hangs());          // ended with the search
}

TEST_F(ArMarkersTest, WithoutWorkersCancelStopsBeforeTheNextPhoto)
{
    // Cancel pressed while photo 0's marks are shown: the photos after it are never searched.
    TempDir noProgram;
    platform::SetAppDirForTesting(noProgram.dir());
    platform::SilentProgress progress;
    auto cancel = [&] {
        ++refreshes;
        progress.cancelled = true;
    };
    EXPECT_EQ(project.DetectArMarkers(progress, cancel), 1);
    ASSERT_EQ(project.gcps.size(), 2u);
    EXPECT_EQ(project.gcps.at(3).observations.size(), 1u);
    EXPECT_EQ(project.gcps.at(3).observations.count(0), 1u);
    EXPECT_EQ(refreshes, 1);
}

TEST_F(ArMarkersTest, PhotosAreStoredInTheirOrder)
{
    // Twelve photos, photo k showing marker k % 4 where k % 3 != 2, an unreadable one among
    // them: at each refresh exactly the photos before it are stored, as one after another.
    project.images.clear();
    for (int k = 0; k < 12; ++k) {
        const std::string path = tmp.file("q" + std::to_string(k) + ".png");
        if (k == 7)
            WriteFileBytes(path, "broken");
        else if (k % 3 == 2)
            WriteMarkerPhoto(path, 160, 120, {});
        else
            WriteMarkerPhoto(path, 160, 120, {{k % 4, 30 + 5 * k, 20, 60}});
        project.images.push_back(path);
    }
    std::vector<int> storedAtRefresh;
    auto count = [&] {
        int stored = 0;
        for (const auto& [number, gcp] : project.gcps)
            stored += static_cast<int>(gcp.observations.size());
        storedAtRefresh.push_back(stored);
    };
    platform::SilentProgress progress;
    ArMarkerTally tally;
    EXPECT_EQ(project.DetectArMarkers(progress, count, &tally), 0);
    EXPECT_EQ(storedAtRefresh, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(tally.unreadable, std::vector<std::string>{project.images[7]});
    for (int k : {0, 4, 9}) {
        SCOPED_TRACE(k);
        ASSERT_EQ(project.gcps.at(k % 4).observations.count(k), 1u);
        ExpectAt(project.gcps.at(k % 4).observations.at(k), PlacedMarker{k % 4, 30 + 5 * k, 20, 60}.Centre());
    }
    EXPECT_EQ(tally.marks, 7);
    EXPECT_EQ(tally.photos, 7);
}

TEST_F(ArMarkersTest, UnreadablePhotosAreListedAndPassedOver)
{
    // Not a photo, missing, and no regular file: a named pipe nobody writes into (opening it
    // to read waits for a writer) and a folder.
    WriteFileBytes(project.images[1], "not a photo");
    const std::string pipe = tmp.file("pipe.jpg"), folder = tmp.file("folder.jpg");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    project.images.insert(project.images.begin() + 1, {tmp.file("missing.jpg"), pipe, folder});
    const std::vector<std::string> unreadable{tmp.file("missing.jpg"), pipe, folder, project.images[4]};
    for (bool workers : {true, false}) {
        SCOPED_TRACE(workers ? "searched by workers" : "searched here");
        const ArMarkerTally tally = Detect(workers);
        EXPECT_EQ(tally.unreadable, unreadable);
        EXPECT_TRUE(tally.cutShort.empty());
        EXPECT_EQ(project.gcps.at(3).observations.count(5), 1u);  // the last photo was searched
    }
}

TEST_F(ArMarkersTest, AJpegCutShortIsNamedAndNotSearched)
{
    // Markers 3 at the top and 5 at the bottom; cut to a third, the JPEG still decodes, the
    // bottom grey. The top marker is not taken from it either: a cut progressive JPEG decodes
    // blurred all over.
    const std::string whole = tmp.file("whole.jpg"), cut = tmp.file("cut.jpg");
    WriteMarkerPhoto(whole, 320, 240, {{3, 20, 10, 60}, {5, 200, 160, 60}});
    const std::string bytes = testing_support::ReadFileBytes(whole);
    WriteFileBytes(cut, bytes.substr(0, bytes.size() / 3));
    ASSERT_FALSE(cv::imread(cut).empty());
    project.images = {cut, whole};
    for (bool workers : {true, false}) {
        SCOPED_TRACE(workers ? "searched by workers" : "searched here");
        const ArMarkerTally tally = Detect(workers);
        EXPECT_EQ(tally.cutShort, std::vector<std::string>{cut});
        EXPECT_TRUE(tally.unreadable.empty());
        ASSERT_EQ(project.gcps.size(), 2u);
        EXPECT_EQ(project.gcps.at(3).observations.size(), 1u);
        EXPECT_EQ(project.gcps.at(3).observations.count(1), 1u);  // from the whole photo only
        EXPECT_EQ(tally.photos, 1);
    }
}

TEST_F(ArMarkersTest, WithoutWorkingWorkersThePhotosAreSearchedHereAlike)
{
    platform::SilentProgress progress;
    ASSERT_EQ(project.DetectArMarkers(progress, refresh), 0);
    const std::map<int, GcpPoint> byWorkers = project.gcps;

    for (const char* worker : {"", "#!/bin/sh\nexit 1\n"}) {
        SCOPED_TRACE(*worker ? "a worker that gives up at once" : "no worker program");
        TempDir programFolder;
        if (*worker) {
            WriteFileBytes(programFolder.file(kArMarkerSearchProgram), worker);
            chmod(programFolder.file(kArMarkerSearchProgram).c_str(), 0755);
        }
        platform::SetAppDirForTesting(programFolder.dir());
        project.gcps.clear();
        ASSERT_EQ(project.DetectArMarkers(progress, refresh), 0);
        ASSERT_EQ(project.gcps.size(), byWorkers.size());
        for (const auto& [number, gcp] : byWorkers) {
            SCOPED_TRACE(number);
            ASSERT_EQ(project.gcps.at(number).observations.size(), gcp.observations.size());
            for (const auto& [photo, mark] : gcp.observations) {
                EXPECT_EQ(project.gcps.at(number).observations.at(photo).x, mark.x);  // the very same
                EXPECT_EQ(project.gcps.at(number).observations.at(photo).y, mark.y);
            }
        }
    }
}

// A worker ended between making its claim and writing its process id into it: once no worker
// runs, that photo counts as lost and the search goes on.
TEST_F(ArMarkersTest, AClaimLeftEmptyByAnEndedWorkerIsNotWaitedForEndlessly)
{
    TempDir programFolder;
    WriteFileBytes(programFolder.file(kArMarkerSearchProgram), "#!/bin/sh\n: > \"${2}0.claim\"\nexit 1\n");
    chmod(programFolder.file(kArMarkerSearchProgram).c_str(), 0755);
    platform::SetAppDirForTesting(programFolder.dir());
    platform::SilentProgress progress;
    ArMarkerTally tally;
    EXPECT_EQ(project.DetectArMarkers(progress, refresh, &tally), 0);
    EXPECT_EQ(tally.unreadable, std::vector<std::string>{project.images[0]});
    ASSERT_EQ(project.gcps.count(3), 1u);
    EXPECT_EQ(project.gcps.at(3).observations.size(), 1u);
    EXPECT_EQ(project.gcps.at(3).observations.count(2), 1u);  // searched here
}

TEST_F(ArMarkersTest, APhotoThatEndsItsWorkerIsUnreadableAndTheOthersGoOn)
{
    // The worker hanging on photo 1 is killed from outside (as by the system for want of
    // memory); the photo after it is searched by a worker started anew.
    project.images.push_back(tmp.file("p0.png"));  // once more at the end
    testing_support::HangingMarkerWorker hanging(1);
    bool killed = false;
    WatchedProgress progress([&] {
        if (!killed && hanging.Pid() > 0)
            killed = kill(hanging.Pid(), SIGKILL) == 0;
        return false;
    });
    ArMarkerTally tally;
    EXPECT_EQ(project.DetectArMarkers(progress, refresh, &tally), 0);
    EXPECT_TRUE(killed);
    EXPECT_EQ(tally.unreadable, std::vector<std::string>{project.images[1]});
    EXPECT_EQ(project.gcps.at(3).observations.size(), 3u);  // photos 0, 2 and 3
    EXPECT_EQ(project.gcps.at(5).observations.count(3), 1u);
}

TEST_F(ArMarkersTest, ASearchPastItsTimeLimitEndsItsWorkerAndTheOthersGoOn)
{
    // Photo 1's worker hangs. Its limit grows with the photo's pixels: a worker that has said
    // its photo has 1000 megapixels is waited for well past the fixed part of the limit.
    project.images.push_back(tmp.file("p0.png"));
    const ArMarkerTimeLimit limit{0.3, 0.02};
    const struct {
        const char* what;
        std::uint64_t pixels;
        bool ended;
    } cases[] = {{"pixels not yet known", 0, true}, {"a small photo", 100000, true}, {"1000 megapixels", 1000000000, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testing_support::HangingMarkerWorker hanging(1, c.pixels);
        project.gcps.clear();
        // Cancelled once the others are done and, after that, more than the fixed part of the
        // limit has gone by.
        std::chrono::steady_clock::time_point othersDone{};
        bool hungAtCancel = false;
        WatchedProgress progress([&] {
            if (othersDone == std::chrono::steady_clock::time_point{} && hanging.Searched(2) && hanging.Searched(3))
                othersDone = std::chrono::steady_clock::now();
            if (othersDone == std::chrono::steady_clock::time_point{} ||
                std::chrono::steady_clock::now() - othersDone < std::chrono::milliseconds(1500))
                return false;
            hungAtCancel = hanging.Hangs();
            return true;
        });
        ArMarkerTally tally;
        const int result = project.DetectArMarkers(progress, refresh, &tally, &limit);
        EXPECT_FALSE(progress.watchdogCancelled);
        EXPECT_FALSE(hanging.Hangs());
        EXPECT_EQ(project.gcps.at(3).observations.size(), 3u);  // photos 0, 2 and 3
        EXPECT_EQ(project.gcps.at(5).observations.count(3), 1u);
        if (c.ended) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(tally.unreadable, std::vector<std::string>{project.images[1]});
        } else {
            EXPECT_EQ(result, 1);
            EXPECT_TRUE(hungAtCancel);
            EXPECT_TRUE(tally.unreadable.empty());
        }
    }
}

}  // namespace
