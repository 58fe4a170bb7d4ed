/*
 * Tests CProjectData's project record. It covers default and reset values, and adding, finding,
 * counting and removing GCP observations keyed by photo number. It checks how removing or
 * relisting photos renumbers those observations, and that PurgeInvalidGcps then clears out what no
 * longer points at a photo. The PhotoFolder fixture gives each test a real input folder on disk.
 * ListImages, RelistImagesKeepGcps and CopyImagesToWorkspace are checked against the files
 * actually there.
 */
#include "project/ProjectData.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using Paths = std::vector<std::string>;

namespace {

// Lists the photo numbers of one GCP in the order its observations container yields them. at()
// makes a missing GCP fail the test by throwing instead of quietly inserting an empty one.
std::vector<int> ObservedPhotos(const CProjectData& p, int gcp)
{
    std::vector<int> photos;
    for (const auto& entry : p.gcps.at(gcp).observations)
        photos.push_back(entry.first);
    return photos;
}

}  // namespace

TEST(ProjectData, NewRecordAndReset)
{
    CProjectData p;
    EXPECT_EQ(p.density, 1);
    EXPECT_EQ(p.makeSurface, 0);
    EXPECT_EQ(p.progress, nullptr);

    p.paths.projectFile = "/w/a.tvp";
    p.paths.workspaceDir = "/w/a";
    p.paths.viewPositionFile = "/w/a/v.txt";
    p.paths.appDir = "/opt/tovak/";
    p.paths.cameraDatabase = "/opt/tovak/sys/db.txt";
    p.paths.mvgBinDir = "/mvg/";
    p.paths.mvsBinDir = "/mvs/";
    p.paths.kestraPath = "/k";
    p.paths.velmarPath = "/v";
    p.density = 2;
    p.makeSurface = 1;
    p.coordinateSystem = 9;
    p.pipelineCommands = {"x"};
    p.SetObservation(0, 1, CPoint2D(1, 1));
    p.images = {"/w/a/images/a.jpg"};
    p.cameraPoses.resize(2);

    // Reset clears the project's own paths, images, poses and GCPs, and puts density back to 1. It
    // sets makeSurface to 1, unlike a fresh record's 0. It keeps the coordinate system, the
    // pipeline commands and the tool locations.
    p.Reset();
    EXPECT_TRUE(p.gcps.empty());
    EXPECT_TRUE(p.images.empty());
    EXPECT_TRUE(p.cameraPoses.empty());
    EXPECT_EQ(p.density, 1);
    EXPECT_EQ(p.makeSurface, 1);
    EXPECT_EQ(p.coordinateSystem, 9);
    EXPECT_EQ(p.pipelineCommands.size(), 1u);
    EXPECT_EQ(p.paths.projectFile, "");
    EXPECT_EQ(p.paths.workspaceDir, "");
    EXPECT_EQ(p.paths.viewPositionFile, "");
    EXPECT_EQ(p.paths.appDir, "");
    EXPECT_EQ(p.paths.cameraDatabase, "");
    EXPECT_EQ(p.paths.mvgBinDir, "/mvg/");
    EXPECT_EQ(p.paths.mvsBinDir, "/mvs/");
    EXPECT_EQ(p.paths.kestraPath, "/k");
    EXPECT_EQ(p.paths.velmarPath, "/v");
}

TEST(ProjectData, SetAndRemoveObservations)
{
    CProjectData p;
    // A negative photo or GCP number is ignored and creates no entry.
    p.SetObservation(-1, 1, CPoint2D(1, 1));
    p.SetObservation(0, -1, CPoint2D(1, 1));
    EXPECT_TRUE(p.gcps.empty());

    // A GCP created by its first observation gets -9e32 in X, Y and Z, as checked below.
    p.SetObservation(2, 7, CPoint2D(10, 20, 99));
    ASSERT_EQ(p.gcps.count(7), 1u);
    EXPECT_EQ(p.gcps[7].X, -9e32);
    EXPECT_EQ(p.gcps[7].Y, -9e32);
    EXPECT_EQ(p.gcps[7].Z, -9e32);
    p.gcps[7].X = 5;
    p.SetObservation(2, 7, CPoint2D(11, 21));
    EXPECT_EQ(p.gcps[7].observations[2].x, 11);
    EXPECT_EQ(p.gcps[7].X, 5);  // moving an observation keeps the coordinates

    // RemoveObservation drops the GCP from the map only when its last observation goes; with photo
    // 3 still observed, GCP 7 survives removing photo 2.
    p.SetObservation(3, 7, CPoint2D(1, 1));
    p.RemoveObservation(2, 7);
    EXPECT_EQ(p.gcps.count(7), 1u);
    p.RemoveObservation(3, 7);
    EXPECT_EQ(p.gcps.count(7), 0u);  // its last observation gone, the GCP goes
    p.RemoveObservation(0, 42);      // absent GCP stays absent
    EXPECT_TRUE(p.gcps.empty());
}

TEST(ProjectData, FindNearestAndCount)
{
    CProjectData p;
    p.SetObservation(0, 5, CPoint2D(100, 100));
    p.SetObservation(0, 3, CPoint2D(100, 120));  // same distance from (100,110) as GCP 5
    p.SetObservation(0, 9, CPoint2D(130, 110));
    p.SetObservation(1, 4, CPoint2D(100, 110));
    // GCP 5 at (100,100) and GCP 3 at (100,120) are both 10 from (100,110), and the lower number,
    // 3, is returned.
    EXPECT_EQ(p.FindNearestObservation(0, CPoint2D(100, 110), 20), 3);  // lower number wins
    // GCP 9 at (130,110) is exactly 20 from (150,110), and that is not found: the distance must be
    // strictly below the radius. At (149,110) it is 19 and found.
    EXPECT_EQ(p.FindNearestObservation(0, CPoint2D(150, 110), 20), -1);  // exactly at the radius
    EXPECT_EQ(p.FindNearestObservation(0, CPoint2D(149, 110), 20), 9);
    // Photo 2 has no observations, so -1 comes back, the same value as for nothing in range.
    EXPECT_EQ(p.FindNearestObservation(2, CPoint2D(100, 110), 20), -1);
    EXPECT_EQ(p.CountImageGcps(0), 3);
    EXPECT_EQ(p.CountImageGcps(1), 1);
    EXPECT_EQ(p.CountImageGcps(7), 0);
}

// With two images, only photos 0 and 1 are valid. The first pass drops GCP -1 and returns 0. The
// second pass drops GCP 2's photo 2 and GCP 4's photo -3, and returns 1.
TEST(ProjectData, PurgeInvalidGcps)
{
    CProjectData p;
    p.images = {"a", "b"};
    p.gcps[-1].observations[0] = CPoint2D(1, 1);
    p.SetObservation(1, 2, CPoint2D(1, 1));
    EXPECT_EQ(p.PurgeInvalidGcps(), 0);  // dropping a negative GCP alone does not count
    EXPECT_EQ(p.gcps.count(-1), 0u);

    p.SetObservation(2, 2, CPoint2D(1, 1));
    p.gcps[4].observations[-3] = CPoint2D(1, 1);
    EXPECT_EQ(p.PurgeInvalidGcps(), 1);
    EXPECT_EQ(ObservedPhotos(p, 2), std::vector<int>{1});
    // Unlike RemoveObservation, purging leaves an emptied GCP in the map.
    ASSERT_EQ(p.gcps.count(4), 1u);  // left without observations, still in the map
    EXPECT_TRUE(p.gcps[4].observations.empty());
}

// Removing photo 2 shifts photos 3 and 4 down to 2 and 3, with their x values following. GCP 6,
// seen only on photo 2, goes with it.
TEST(ProjectData, RemoveImageRenumbersObservations)
{
    CProjectData p;
    p.images = {"0", "1", "2", "3", "4"};
    for (int photo = 0; photo < 5; ++photo)
        p.SetObservation(photo, 1, CPoint2D(photo, 0));
    p.SetObservation(2, 6, CPoint2D(7, 7));
    p.RemoveImage(2);
    EXPECT_EQ(p.images, (Paths{"0", "1", "3", "4"}));
    EXPECT_EQ(ObservedPhotos(p, 1), (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(p.gcps[1].observations[2].x, 3);
    EXPECT_EQ(p.gcps[1].observations[3].x, 4);
    EXPECT_EQ(p.gcps.count(6), 0u);
    p.RemoveImage(9);  // out of range: nothing
    EXPECT_EQ(p.images.size(), 4u);
}

// With no output folder the path is empty; otherwise it is the output folder followed by
// /mvs/scene_dense.ply.
TEST(ProjectData, DenseCloudPath)
{
    CProjectData p;
    EXPECT_EQ(p.GetDenseCloudPath(), "");
    p.paths.outputDir = "/w/out";
    EXPECT_EQ(p.GetDenseCloudPath(), "/w/out/mvs/scene_dense.ply");
}

// Creates a fresh images folder under the temporary directory and points inputDir at it. Photo
// writes one file there and returns its full path.
class PhotoFolder : public ::testing::Test {
protected:
    TempDir tmp;
    CProjectData p;
    std::string input;

    void SetUp() override
    {
        input = tmp.file("images");
        fs::create_directory(input);
        p.paths.inputDir = input;
    }
    std::string Photo(const std::string& name, const std::string& content = "jpeg")
    {
        std::string path = input + "/" + name;
        WriteFileBytes(path, content);
        return path;
    }
};

// Files ending in .jpg in any case come first, then .jpeg ones, each group sorted by bytes. That
// puts C.Jpg before a.jpg, since uppercase ASCII sorts lower. The .bak file, the text file and the
// directory named folder.jpg are not listed.
TEST_F(PhotoFolder, ListsJpgThenJpegEachInByteOrder)
{
    Photo("b.JPG");
    Photo("a.jpg");
    Photo("C.Jpg");
    Photo("z.jpeg");
    Photo("d.JPEG");
    Photo("notes.txt");
    Photo("x.jpg.bak");
    fs::create_directory(input + "/folder.jpg");
    p.ListImages();
    EXPECT_EQ(p.images, (Paths{input + "/C.Jpg", input + "/a.jpg", input + "/b.JPG", input + "/d.JPEG",
                               input + "/z.jpeg"}));
}

// With only a .JPEG file present the list comes out empty. The stale entry is dropped too, so
// ListImages replaces the list rather than adding to it.
TEST_F(PhotoFolder, JpegAloneIsNotListed)
{
    Photo("a.JPEG");
    p.images = {"stale"};
    p.ListImages();
    EXPECT_TRUE(p.images.empty());
}

// A folder that does not exist and an empty inputDir both give an empty list without failing.
TEST_F(PhotoFolder, MissingOrEmptyInputFolderListsNothing)
{
    p.paths.inputDir = tmp.file("nowhere");
    p.ListImages();
    EXPECT_TRUE(p.images.empty());
    p.paths.inputDir.clear();
    p.ListImages();
    EXPECT_TRUE(p.images.empty());
}

// Old numbering is b=0, d=1, e=2; after a and c are added and e removed, it is a=0, b=1, c=2, d=3.
// Observations follow their photo by path: b 0→1, d 1→3.
TEST_F(PhotoFolder, RelistKeepsObservationsWithTheirPhotos)
{
    Photo("b.jpg");
    Photo("d.jpg");
    Photo("e.jpg");
    p.ListImages();
    p.SetObservation(0, 1, CPoint2D(10, 10));  // b
    p.SetObservation(1, 1, CPoint2D(20, 20));  // d
    p.SetObservation(2, 2, CPoint2D(30, 30));  // e, removed below
    p.gcps[3].observations[7] = CPoint2D(5, 5);  // beyond the old list
    Photo("a.jpg");
    Photo("c.jpg");
    fs::remove(input + "/e.jpg");
    p.RelistImagesKeepGcps();
    ASSERT_EQ(p.images.size(), 4u);  // a b c d
    EXPECT_EQ(ObservedPhotos(p, 1), (std::vector<int>{1, 3}));
    EXPECT_EQ(p.gcps[1].observations[1].x, 10);
    EXPECT_EQ(p.gcps[1].observations[3].x, 20);
    // Photos that vanished, and index 7 that was never in the old list, all move to 4, the new
    // list's length. That index is one past the end, so PurgeInvalidGcps clears them.
    EXPECT_EQ(ObservedPhotos(p, 2), std::vector<int>{4});  // vanished: at the list's length
    EXPECT_EQ(ObservedPhotos(p, 3), std::vector<int>{4});
    p.PurgeInvalidGcps();
    EXPECT_TRUE(p.gcps[2].observations.empty());
}

// Old photos 1 and 2 both vanish and both map to 1, the new length; the observation from old index
// 2 (x=2) is the one kept.
TEST_F(PhotoFolder, RelistCollisionKeepsTheHigherOldIndex)
{
    Photo("a.jpg");
    p.images = {input + "/a.jpg", input + "/gone1.jpg", input + "/gone2.jpg"};
    p.SetObservation(1, 1, CPoint2D(1, 1));
    p.SetObservation(2, 1, CPoint2D(2, 2));
    p.RelistImagesKeepGcps();
    ASSERT_EQ(ObservedPhotos(p, 1), std::vector<int>{1});
    EXPECT_EQ(p.gcps[1].observations[1].x, 2);
}

// The input folder is emptied of files not chosen, but subfolders stay. A stale file of the same
// name is overwritten. Only the exact extension .JPEG is renamed to .jpg; .Jpeg keeps its name.
// The image list and the source files are left unchanged.
TEST_F(PhotoFolder, CopyBringsPhotosFromElsewhereAndRenamesJpeg)
{
    fs::create_directory(tmp.file("camera"));
    std::string src = tmp.file("camera");
    WriteFileBytes(src + "/p1.jpg", "one");
    WriteFileBytes(src + "/p2.JPEG", "two");
    WriteFileBytes(src + "/p3.Jpeg", "three");
    Photo("old.jpg", "old");
    Photo("p1.jpg", "stale");
    fs::create_directory(input + "/sub");
    p.images = {src + "/p1.jpg", src + "/p2.JPEG", src + "/p3.Jpeg"};
    p.CopyImagesToWorkspace();
    EXPECT_FALSE(fs::exists(input + "/old.jpg"));  // the folder now holds the chosen photos
    EXPECT_TRUE(fs::is_directory(input + "/sub"));
    EXPECT_EQ(ReadFileBytes(input + "/p1.jpg"), "one");
    EXPECT_EQ(ReadFileBytes(input + "/p2.jpg"), "two");
    EXPECT_EQ(ReadFileBytes(input + "/p3.Jpeg"), "three");
    EXPECT_EQ(p.images[0], src + "/p1.jpg");  // the list keeps the sources
    EXPECT_TRUE(fs::exists(src + "/p1.jpg"));
}

// keep.jpg is chosen through a symlinked alias of the input folder, so it is already in place and
// keeps its bytes. A same-named file from elsewhere does not overwrite it, while the unchosen
// other.jpg is still removed.
TEST_F(PhotoFolder, CopyNeverDeletesAChosenPhotoInTheInputFolder)
{
    std::string inPlace = Photo("keep.jpg", "keep");
    Photo("other.jpg", "other");
    fs::create_directory(tmp.file("camera"));
    WriteFileBytes(tmp.file("camera") + "/new.jpg", "new");
    WriteFileBytes(tmp.file("camera") + "/keep.jpg", "impostor");
    // The same folder spelled differently: compared by identity, not by text.
    fs::create_directory_symlink(input, tmp.file("alias"));
    p.images = {tmp.file("camera") + "/new.jpg", tmp.file("alias") + "/keep.jpg",
                tmp.file("camera") + "/keep.jpg"};
    p.CopyImagesToWorkspace();
    EXPECT_EQ(ReadFileBytes(input + "/keep.jpg"), "keep");
    EXPECT_EQ(ReadFileBytes(input + "/new.jpg"), "new");
    EXPECT_FALSE(fs::exists(input + "/other.jpg"));
}

// When every chosen photo is already in the input folder, nothing is copied and even unchosen
// files stay.
TEST_F(PhotoFolder, CopyOfPhotosAlreadyInPlaceChangesNothing)
{
    std::string a = Photo("a.jpg", "a");
    Photo("unchosen.jpg", "u");
    p.images = {a};
    p.CopyImagesToWorkspace();
    EXPECT_TRUE(fs::exists(input + "/unchosen.jpg"));
    EXPECT_EQ(ReadFileBytes(a), "a");
}

// The missing input folder is created before the copy.
TEST_F(PhotoFolder, CopyCreatesAMissingInputFolder)
{
    WriteFileBytes(tmp.file("x.jpg"), "x");
    p.paths.inputDir = tmp.file("new_images");
    p.images = {tmp.file("x.jpg")};
    p.CopyImagesToWorkspace();
    EXPECT_EQ(ReadFileBytes(tmp.file("new_images") + "/x.jpg"), "x");
}
