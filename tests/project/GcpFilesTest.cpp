/*
 * Tests how CProjectData saves and loads ground control points and reads camera poses.
 * WriteGcpJson(0) writes matches/gcp_i.json, which is compared with a golden file. It also drops
 * from the project every GCP without observations and every observation whose photo index is past
 * the photo list. WriteGcpJson(1) writes gcp_o.json for a run, renumbering the points without
 * changing the project. ReadGcpJson replaces the project's GCPs from gcp_i.json, or from gcp.json
 * when gcp_i.json is absent, keeping the parts that parse. ReadExtrinsicsJson fills cameraPoses
 * from the reconstruction folder's extrinsics.json.
 */
#include "project/ProjectData.h"

#include "GoldenFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

class GcpFiles : public ::testing::Test {
protected:
    TempDir tmp;
    CProjectData p;

    void SetUp() override
    {
        // Never created: the photo list is set directly below.
        p.paths.inputDir = "/data/survey/site/images";
        p.paths.matchesDir = tmp.file("matches");
        p.paths.reconstructionDir = tmp.file("recon");
        fs::create_directories(p.paths.matchesDir);
        fs::create_directories(p.paths.reconstructionDir);
        // Three photos, so the valid observation indexes are 0 to 2.
        p.images = {"a.jpg", "b.jpg", "c.jpg"};
    }
    std::string Matches(const std::string& name) { return ReadFileBytes(p.paths.matchesDir + "/" + name); }
    bool Exists(const std::string& name) { return fs::exists(p.paths.matchesDir + "/" + name); }
    // gcps[number] creates the GCP when it is absent; only its coordinates are set here.
    void Gcp(int number, double x, double y, double z)
    {
        p.gcps[number].X = x;
        p.gcps[number].Y = y;
        p.gcps[number].Z = z;
    }
};

}  // namespace

TEST_F(GcpFiles, SaveWritesTheGoldenFileAndPrunesTheProject)
{
    Gcp(3, 100, 200.5, kUnsetCoordinate);
    p.SetObservation(0, 3, CPoint2D(1200.25, 800));
    p.SetObservation(2, 3, CPoint2D(15, 16.5));
    p.SetObservation(3, 3, CPoint2D(1, 1));  // beyond the photo list: purged
    Gcp(5, -17.5, 0, -1);
    p.SetObservation(1, 5, CPoint2D(3, 4));
    Gcp(8, 1, 2, 3);  // no observation: not written, gone from the project
    // A negative GCP number: of the four GCPs 3, 5, 8 and -1, only 3 and 5 remain after the save.
    p.gcps[-1].observations[0] = CPoint2D(1, 1);

    p.WriteGcpJson(0);
    EXPECT_EQ(Matches("gcp_i.json"), Golden("gcp_i.json"));
    EXPECT_EQ(p.gcps.size(), 2u);
    EXPECT_EQ(p.gcps.count(8), 0u);
    EXPECT_EQ(p.gcps[3].observations.count(3), 0u);

    // Reading back gives the same numbers, the unset coordinate included.
    p.gcps.clear();
    p.ReadGcpJson();
    ASSERT_EQ(p.gcps.size(), 2u);
    EXPECT_EQ(p.gcps[3].X, 100);
    EXPECT_EQ(p.gcps[3].Y, 200.5);
    EXPECT_EQ(p.gcps[3].Z, kUnsetCoordinate);
    EXPECT_EQ(p.gcps[3].observations[2].y, 16.5);
    EXPECT_EQ(p.gcps[5].Z, -1);
    // Writing again after the read gives the same bytes as the golden file.
    p.WriteGcpJson(0);
    EXPECT_EQ(Matches("gcp_i.json"), Golden("gcp_i.json"));
}

TEST_F(GcpFiles, RunFileIsRenumberedWithGapsAndLeavesTheProjectAlone)
{
    Gcp(3, 100, 200.5, kUnsetCoordinate);
    p.SetObservation(0, 3, CPoint2D(1200.25, 800));
    p.SetObservation(2, 3, CPoint2D(15, 16.5));
    Gcp(5, 7, 7, 7);  // no observation: takes number 1, which is then not written
    Gcp(8, 1, 2, 3);
    p.SetObservation(1, 8, CPoint2D(3, 4));
    // A run file only: GCP 5 stays in the project, and gcp_i.json is not created.
    p.WriteGcpJson(1);
    EXPECT_EQ(Matches("gcp_o.json"), Golden("gcp_o.json"));
    EXPECT_EQ(p.gcps.count(5), 1u);
    EXPECT_FALSE(Exists("gcp_i.json"));

    p.WriteGcpJson(0);  // the next save drops GCP 5
    EXPECT_EQ(p.gcps.count(5), 0u);
    // gcp_i.json keeps the project's own numbers, so GCP 8 is written as 8, not renumbered.
    EXPECT_NE(Matches("gcp_i.json").find("\"key\":8"), std::string::npos);
}

TEST_F(GcpFiles, RunFileNeedsTwoGcpsAndRemovesAStaleOne)
{
    // With one GCP, the stale run file is removed rather than left behind.
    WriteFileBytes(p.paths.matchesDir + "/gcp_o.json", "stale");
    p.SetObservation(0, 1, CPoint2D(1, 1));
    p.WriteGcpJson(1);
    EXPECT_FALSE(Exists("gcp_o.json"));
}

TEST_F(GcpFiles, EmptyPhotoListNeverCostsAGcp)
{
    WriteFileBytes(p.paths.matchesDir + "/gcp_i.json", "previous");
    WriteFileBytes(p.paths.matchesDir + "/gcp_o.json", "stale");
    Gcp(1, 10, 20, 30);
    p.SetObservation(0, 1, CPoint2D(1, 1));
    Gcp(2, 1, 2, 3);
    p.SetObservation(1, 2, CPoint2D(1, 1));
    p.images.clear();  // the images folder is missing for now
    // With no photos, neither write changes anything: gcp_i.json keeps "previous", gcp_o.json is
    // removed, and the project's GCPs and their observations are not pruned.
    p.WriteGcpJson(0);
    EXPECT_EQ(Matches("gcp_i.json"), "previous");
    p.WriteGcpJson(1);
    EXPECT_FALSE(Exists("gcp_o.json"));
    ASSERT_EQ(p.gcps.size(), 2u);
    EXPECT_EQ(p.gcps[1].observations.size(), 1u);
}

TEST_F(GcpFiles, ReadFallsBackToGcpJsonAndEmptiesOnBadInput)
{
    const std::string one = R"({"control_points":[{"key":4,"value":{"X":[1,2,3],"observations":[]}}]})";
    WriteFileBytes(p.paths.matchesDir + "/gcp.json", one);
    // GCP 9 exists before the read, and the read replaces it, leaving only GCP 4 from gcp.json.
    p.SetObservation(0, 9, CPoint2D(1, 1));
    p.ReadGcpJson();
    ASSERT_EQ(p.gcps.size(), 1u);
    EXPECT_EQ(p.gcps[4].Z, 3);

    WriteFileBytes(p.paths.matchesDir + "/gcp_i.json", "{\"control_points\":[");
    p.ReadGcpJson();  // gcp_i.json opens but is not JSON: no GCPs
    EXPECT_TRUE(p.gcps.empty());

    // With no matches folder there is no file to read, and GCP 1, added just before, is still
    // cleared.
    p.paths.matchesDir.clear();
    p.SetObservation(0, 1, CPoint2D(1, 1));
    p.ReadGcpJson();
    EXPECT_TRUE(p.gcps.empty());
}

TEST_F(GcpFiles, MalformedControlPointsLoseOnlyTheirBadParts)
{
    // Only numbers 2 and 5 survive. The second entry for 2 replaces the first wholesale, so the
    // 2.9 entry's observations are gone. The "a" in GCP 5's X leaves X unset.
    WriteFileBytes(p.paths.matchesDir + "/gcp_i.json",
                   R"({"control_points":[)"
                   R"({"key":"1","value":{"X":[1,2,3],"observations":[]}},)"             // bad key: skipped
                   R"({"key":2.9,"value":{"X":[1,2],"observations":[)"                     // short X: unset
                   R"({"key":0,"value":{"id_feat":0,"x":[5,6]}},)"
                   R"({"key":1,"value":{"x":[5]}},)"                                       // short x: skipped
                   R"({"key":1e20,"value":{"x":[5,6]}},)"                                  // key beyond int
                   R"({"key":0,"value":{"x":[7,8]}}]}},)"                                  // later wins
                   R"({"key":3},)"                                                          // no value
                   R"({"key":2,"value":{"X":[9,9,9],"observations":{}}},)"                 // same number: replaces
                   R"({"key":5,"value":{"X":["a",2,3],"observations":[{"key":-2,"value":{"x":[1,1]}}]}},)"
                   R"(7]})");
    p.ReadGcpJson();
    ASSERT_EQ(p.gcps.size(), 2u);
    EXPECT_EQ(p.gcps[2].X, 9);
    EXPECT_TRUE(p.gcps[2].observations.empty());
    EXPECT_EQ(p.gcps[5].X, kUnsetCoordinate);
    EXPECT_EQ(p.gcps[5].observations.count(-2), 1u);  // purged later, not here
}

TEST_F(GcpFiles, ObservationsOfOneGcpKeepTheLaterDuplicate)
{
    WriteFileBytes(p.paths.matchesDir + "/gcp_i.json",
                   R"({"control_points":[{"key":2.9,"value":{"X":[1,2],"observations":[)"
                   R"({"key":0,"value":{"id_feat":0,"x":[5,6]}},{"key":0,"value":{"x":[7,8]}}]}}]})");
    p.ReadGcpJson();
    // The 2.9 key becomes 2, and its short X leaves X unset.
    ASSERT_EQ(p.gcps.count(2), 1u);  // the key is truncated
    EXPECT_EQ(p.gcps[2].X, kUnsetCoordinate);
    // Of the two observations keyed 0, the later one gives x = 7.
    EXPECT_EQ(p.gcps[2].observations[0].x, 7);
    EXPECT_EQ(p.gcps[2].observations[0].id, 0);
}

TEST_F(GcpFiles, CameraPoses)
{
    const std::string file = p.paths.reconstructionDir + "/extrinsics.json";
    p.cameraPoses.resize(1);
    // A missing file returns 0.
    EXPECT_EQ(p.ReadExtrinsicsJson(), 0);  // missing: the poses stay
    EXPECT_EQ(p.cameraPoses.size(), 1u);

    WriteFileBytes(file, R"({"views":[],"extrinsics":[)"
                         R"({"key":3.7,"value":{"rotation":[[1,0,0],[0,1,0],[0,0,1],[9,9,9]],"center":[10,20,30]}},)"
                         R"({"key":1,"value":{"rotation":[[0,1,0],[1,0,0],[0,0,-1]],"center":[-1,-2,-3],"extra":1}}]})");
    // 3.7 becomes key 3. The fourth rotation row and the "extra" field are ignored.
    EXPECT_EQ(p.ReadExtrinsicsJson(), 1);
    ASSERT_EQ(p.cameraPoses.size(), 2u);
    EXPECT_EQ(p.cameraPoses[0].key, 3);
    EXPECT_EQ(p.cameraPoses[0].center[2], 30);
    EXPECT_EQ(p.cameraPoses[1].rotation[0][1], 1);
    EXPECT_EQ(p.cameraPoses[1].rotation[2][2], -1);

    WriteFileBytes(file, R"({"extrinsics":[]})");
    EXPECT_EQ(p.ReadExtrinsicsJson(), 1);
    EXPECT_TRUE(p.cameraPoses.empty());

    // Unreadable JSON still returns 1 and empties the poses.
    WriteFileBytes(file, "not json");
    p.cameraPoses.resize(3);
    EXPECT_EQ(p.ReadExtrinsicsJson(), 1);
    EXPECT_TRUE(p.cameraPoses.empty());

    WriteFileBytes(file, R"({"extrinsics":[{"key":0,"value":{"rotation":[[1,0,0],[0,1,0],[0,0,1]],"center":[1,2,3]}},)"
                         R"({"key":1,"value":{"rotation":[[1,0,0],[0,1]],"center":[1,2,3]}}]})");
    // A short rotation row in the second entry stops the read at that entry.
    EXPECT_EQ(p.ReadExtrinsicsJson(), 0);  // breaks off: the poses before stay
    EXPECT_EQ(p.cameraPoses.size(), 1u);
}

TEST_F(GcpFiles, CameraPosesRelistAnEmptyPhotoList)
{
    fs::create_directories(tmp.file("images"));
    WriteFileBytes(tmp.file("images/a.jpg"), "x");
    p.paths.inputDir = tmp.file("images");
    p.images.clear();
    WriteFileBytes(p.paths.reconstructionDir + "/extrinsics.json", R"({"extrinsics":[]})");
    // An empty photo list is filled again from inputDir, which here holds one file.
    EXPECT_EQ(p.ReadExtrinsicsJson(), 1);
    EXPECT_EQ(p.images.size(), 1u);
}
