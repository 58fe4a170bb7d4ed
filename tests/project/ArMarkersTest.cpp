#include "project/ArMarkers.h"

#include "PhotoFixtures.h"
#include "platform/Progress.h"
#include "project/ArMarkerSearch.h"
#include "project/ProjectData.h"
#include "support/BuiltPrograms.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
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

    for (const char* bad : {"", "markers\n", "markers 1\n", "markers 1\n3 1\n", "markers 1\n3 1 2 3\n",
                            "markers 1\n3 1 2\nmore\n", "markers 0 x\n", "unreadable", "markers 99999999999\n"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseArMarkerPhoto(bad, back));
    }
}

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
    EXPECT_EQ(project.DetectArMarkers(progress, refresh, nullptr, &tally), 0);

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

TEST_F(ArMarkersTest, CancelKeepsWhatWasStoredAndStopsAtOnce)
{
    // Cancel pressed while photo 0's marks are shown: later photos are not stored, even when
    // their search has ended by then.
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
    std::vector<std::string> unreadable;
    platform::SilentProgress progress;
    ArMarkerTally tally;
    EXPECT_EQ(project.DetectArMarkers(progress, count, &unreadable, &tally), 0);
    EXPECT_EQ(storedAtRefresh, (std::vector<int>{1, 2, 3, 4, 5, 6, 7}));
    EXPECT_EQ(unreadable, std::vector<std::string>{project.images[7]});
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
    WriteFileBytes(project.images[1], "not a photo");
    project.images.insert(project.images.begin() + 1, tmp.file("missing.jpg"));
    std::vector<std::string> unreadable;
    platform::SilentProgress progress;
    EXPECT_EQ(project.DetectArMarkers(progress, refresh, &unreadable), 0);
    EXPECT_EQ(unreadable, (std::vector<std::string>{tmp.file("missing.jpg"), project.images[2]}));
    EXPECT_EQ(project.gcps.at(3).observations.count(3), 1u);  // the last photo was searched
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
    std::vector<std::string> unreadable;
    EXPECT_EQ(project.DetectArMarkers(progress, refresh, &unreadable), 0);
    EXPECT_EQ(unreadable, std::vector<std::string>{project.images[0]});
    ASSERT_EQ(project.gcps.count(3), 1u);
    EXPECT_EQ(project.gcps.at(3).observations.size(), 1u);
    EXPECT_EQ(project.gcps.at(3).observations.count(2), 1u);  // searched here
}

// The worker searching `pipe` once it has opened it: a child of this process reading it.
pid_t ReaderOf(const std::string& pipe)
{
    struct stat target;
    if (stat(pipe.c_str(), &target) != 0)
        return -1;
    std::ifstream children("/proc/self/task/" + std::to_string(gettid()) + "/children");
    for (pid_t pid; children >> pid;) {
        const std::string fds = "/proc/" + std::to_string(pid) + "/fd/";
        DIR* dir = opendir(fds.c_str());
        if (!dir)
            continue;
        bool reads = false;
        while (dirent* e = readdir(dir)) {
            struct stat st;
            if (e->d_name[0] != '.' && stat((fds + e->d_name).c_str(), &st) == 0 && st.st_ino == target.st_ino &&
                st.st_dev == target.st_dev)
                reads = true;
        }
        closedir(dir);
        if (reads)
            return pid;
    }
    return -1;
}

// Ends the worker that searches photo 1, a named pipe, while it waits for the pipe's data.
class KillThePipesReader : public platform::SilentProgress {
public:
    explicit KillThePipesReader(std::string pipe) : pipe_(std::move(pipe)) {}
    ~KillThePipesReader() override
    {
        if (writer_ >= 0)
            close(writer_);
    }
    bool killed = false;
    bool PumpAndCheckCancel() override
    {
        if (writer_ < 0)
            writer_ = open(pipe_.c_str(), O_WRONLY | O_NONBLOCK);  // lets its reader's open end
        if (writer_ >= 0 && !killed) {
            const pid_t reader = ReaderOf(pipe_);
            if (reader > 0)
                killed = kill(reader, SIGKILL) == 0;
        }
        return false;
    }

private:
    std::string pipe_;
    int writer_ = -1;
};

TEST_F(ArMarkersTest, APhotoThatEndsItsWorkerIsUnreadableAndTheOthersGoOn)
{
    const std::string pipe = tmp.file("pipe.jpg");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    project.images.insert(project.images.begin() + 1, pipe);
    project.images.push_back(tmp.file("p0.png"));  // after it, once more: someone must search it
    KillThePipesReader progress(pipe);
    std::vector<std::string> unreadable;
    EXPECT_EQ(project.DetectArMarkers(progress, refresh, &unreadable), 0);
    EXPECT_TRUE(progress.killed);
    EXPECT_EQ(unreadable, std::vector<std::string>{pipe});
    EXPECT_EQ(project.gcps.at(3).observations.size(), 3u);  // photos 0, 3 and 4
    EXPECT_EQ(project.gcps.at(5).observations.count(4), 1u);
}

}  // namespace
