// The exchange with the GCP coordinate editor, run against the stand-in editor "gcp_edit".
#include "frame/panes/GcpEditorExchange.h"

#include "project/ProjectData.h"
#include "support/FakeServices.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <unistd.h>

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// The text the exchange file carries for kUnsetCoordinate, as it goes out to the editor and as it
// may come back.
const std::string kUnset = "-900000000000000066309858349023232.0000";

class GcpEditorExchangeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakes.programs.passThrough = true;
        platform::SetAppDirForTesting(GCP_EDIT_DIR);
        setenv("TOVAK_GCP_EDIT_SEEN", seen.path().c_str(), 1);
        // Three photos, indices 0 to 2: only observations of these count towards the photo count
        // sent for a GCP.
        project.images = {"/p/a.jpg", "/p/b.jpg", "/p/c.jpg"};
    }
    void TearDown() override
    {
        platform::SetAppDirForTesting("");
        // Clears every variable any test sets, so that no test's editor behaviour carries into the
        // next test.
        for (const char* name : {"TOVAK_GCP_EDIT_SEEN", "TOVAK_GCP_EDIT_SET", "TOVAK_GCP_EDIT_REPLY",
                                 "TOVAK_GCP_EDIT_DELETE"})
            unsetenv(name);
    }
    void Reply(const std::string& bytes)
    {
        WriteFileBytes(seen.file("reply.csv"), bytes);
        setenv("TOVAK_GCP_EDIT_REPLY", seen.file("reply.csv").c_str(), 1);
    }
    // Creates or overwrites GCP number; each listed photo gets one observation at the same point,
    // since only the count of observations matters here.
    GcpPoint& Gcp(int number, double x, double y, double z, std::initializer_list<int> photos)
    {
        GcpPoint& g = project.gcps[number];
        g.X = x, g.Y = y, g.Z = z;
        for (int p : photos)
            g.observations[p] = CPoint2D(10, 20);
        return g;
    }
    // The private folder the editor ran in no longer exists.
    void ExpectFolderRemoved()
    {
        // Exactly one start of the editor, and its working folder gone afterwards, whatever the
        // outcome.
        ASSERT_EQ(fakes.programs.calls.size(), 1u);
        EXPECT_FALSE(std::filesystem::exists(fakes.programs.calls[0].workingDir));
    }

    testing_support::FakeServices fakes;
    TempDir seen;
    CProjectData project;
};

TEST_F(GcpEditorExchangeTest, SendsPurgedGcpsAndAppliesTheEditedCoordinates)
{
    // All three coordinates unset: they go out as the kUnset text and come back as
    // kUnsetCoordinate.
    Gcp(2, kUnsetCoordinate, kUnsetCoordinate, kUnsetCoordinate, {0, 1, 2});
    Gcp(5, 1, 2, 3, {0, 1});
    Gcp(9, 4.5, -6.25, 0.00004, {1, 7});  // photo 7 is not in the list
    // A negative number is purged before sending, so it appears neither in the file nor in the
    // project afterwards.
    Gcp(-1, 0, 0, 0, {0});
    // Entries are number=X,Y,Z separated by ';'; 42 is no GCP of the project, so nothing is added
    // for it.
    setenv("TOVAK_GCP_EDIT_SET", "5=10.5,20.25,3.125;42=1,1,1", 1);

    // A file of the exchange's name where the program runs is not the exchange file.
    TempDir cwd;
    WriteFileBytes(cwd.file("~gcp_tmp.csv"), "user's own file");
    char previous[4096];
    ASSERT_TRUE(getcwd(previous, sizeof previous));
    // Running from a folder that already holds a file of the exchange's name would overwrite it if
    // the exchange used a relative path here.
    ASSERT_EQ(chdir(cwd.path().c_str()), 0);
    bool changed = RunGcpEditor(project);
    ASSERT_EQ(chdir(previous), 0);

    EXPECT_TRUE(changed);
    // One CRLF line per GCP in ascending number, four decimals, and the count of observed photos
    // in the list: 3 for GCP 2, 1 for GCP 9.
    EXPECT_EQ(ReadFileBytes(seen.file("received.csv")),
              "2," + kUnset + "," + kUnset + "," + kUnset + ",3\r\n"
              "5,1.0000,2.0000,3.0000,2\r\n"
              "9,4.5000,-6.2500,0.0000,1\r\n");
    EXPECT_EQ(ReadFileBytes(cwd.file("~gcp_tmp.csv")), "user's own file");

    ASSERT_EQ(fakes.programs.calls.size(), 1u);
    const auto& call = fakes.programs.calls[0];
    EXPECT_EQ(call.program, std::string(GCP_EDIT_DIR) + "gcp_edit");
    EXPECT_EQ(call.args, std::vector<std::string>{"~gcp_tmp.csv"});
    EXPECT_FALSE(call.detached);
    EXPECT_EQ(ReadFileBytes(seen.file("cwd.txt")), call.workingDir);
    // The editor ran in a private folder of its own, not in the process's current folder.
    EXPECT_NE(call.workingDir, cwd.path().string());
    ExpectFolderRemoved();

    // Left are GCPs 2, 5 and 9.
    ASSERT_EQ(project.gcps.size(), 3u);
    EXPECT_EQ(project.gcps.count(-1), 0u);
    EXPECT_EQ(project.gcps.count(42), 0u);
    const GcpPoint& g5 = project.gcps[5];
    EXPECT_EQ(g5.X, 10.5);
    EXPECT_EQ(g5.Y, 20.25);
    EXPECT_EQ(g5.Z, 3.125);
    EXPECT_EQ(g5.observations.size(), 2u);
    EXPECT_EQ(project.gcps[2].X, kUnsetCoordinate);
    // Coordinates sent back untouched keep the digits the file cannot carry.
    EXPECT_EQ(project.gcps[9].Z, 0.00004);
    EXPECT_TRUE(fakes.messages.shown.empty());
}

TEST_F(GcpEditorExchangeTest, UntouchedGcpsLeaveTheProjectUnchanged)
{
    // Neither value survives four decimals, yet the reply equals what was sent, so the full digits
    // stay and nothing counts as changed.
    Gcp(3, 1.23456789, 2.5, 3.000049, {0});
    EXPECT_FALSE(RunGcpEditor(project));
    EXPECT_EQ(project.gcps[3].X, 1.23456789);
    EXPECT_EQ(project.gcps[3].Z, 3.000049);
}

TEST_F(GcpEditorExchangeTest, ProjectWithoutGcpsStillStartsTheEditor)
{
    EXPECT_FALSE(RunGcpEditor(project));
    EXPECT_EQ(ReadFileBytes(seen.file("received.csv")), "");
    ExpectFolderRemoved();
    EXPECT_TRUE(fakes.messages.shown.empty());
}

struct ReplyCase {
    const char* name;
    const char* reply;
    double x5;  // X of GCP 5 afterwards (1 before)
    double x2;  // X of GCP 2 afterwards (7 before)
    bool warned;
};

class GcpEditorReplyTest : public GcpEditorExchangeTest, public ::testing::WithParamInterface<ReplyCase> {};

TEST_P(GcpEditorReplyTest, AppliesWhatTheEditorLeft)
{
    const ReplyCase& c = GetParam();
    Gcp(5, 1, 1, 1, {0});
    Gcp(2, 7, 7, 7, {1});
    Reply(c.reply);
    bool changed = RunGcpEditor(project);

    EXPECT_EQ(project.gcps.at(5).X, c.x5);
    EXPECT_EQ(project.gcps.at(2).X, c.x2);
    EXPECT_EQ(project.gcps.size(), 2u);
    // A run reports a change exactly when a coordinate ended up different from before.
    EXPECT_EQ(changed, c.x5 != 1 || c.x2 != 7);
    EXPECT_EQ(fakes.messages.shown.size(), c.warned ? 1u : 0u);
    if (c.warned && !fakes.messages.shown.empty())
        EXPECT_EQ(fakes.messages.shown[0].icon, platform::MsgIcon::Warning);
    ExpectFolderRemoved();
}

// Lines with other than five fields are skipped, the count field is not compared, a header stops
// reading with one warning, and a blank line before the end warns but keeps the lines applied
// before it.
INSTANTIATE_TEST_SUITE_P(Replies, GcpEditorReplyTest, ::testing::Values(
    ReplyCase{"Both", "5,10.5,0,0,1\r\n2,-3.25,0,0,1\r\n", 10.5, -3.25, false},
    ReplyCase{"LineFeedsOnly", "5,10.5,0,0,1\n2,-3.25,0,0,1", 10.5, -3.25, false},
    ReplyCase{"CountNotCompared", "5,10.5,0,0,99\r\n", 10.5, 7, false},
    ReplyCase{"UnknownNumberIgnored", "42,10.5,0,0,1\r\n", 1, 7, false},
    ReplyCase{"SixFieldsIgnored", "5,10.5,0,0,1,9\r\n2,-3.25,0,0,1\r\n", 1, -3.25, false},
    // An empty field or one that is not a number leaves its coordinate as it was, so an unset
    // coordinate never comes back as 0.0.
    ReplyCase{"TextKeepsTheCoordinate", "5,abc,1,1,1\r\n2,10.5m,7,7,1\r\n", 1, 7, false},
    ReplyCase{"EmptyFieldKeepsTheCoordinate", "5,,,,1\r\n2, ,7, ,1\r\n", 1, 7, false},
    ReplyCase{"OutOfRangeKeepsTheCoordinate", "5,1e999,1,1,1\r\n2,nan,7,inf,1\r\n", 1, 7, false},
    ReplyCase{"BlanksAndSignsAround", "5, +10.5 ,0,0,1\r\n2,-3.25e1,0,0,1\r\n", 10.5, -32.5, false},
    ReplyCase{"UnsetWrittenBack", "5,-900000000000000066309858349023232.0000,0,0,1\r\n", kUnsetCoordinate, 7, false},
    ReplyCase{"Empty", "", 1, 7, false},
    ReplyCase{"TrailingBlankLine", "5,10.5,0,0,1\r\n\r\n", 10.5, 7, false},
    ReplyCase{"HeaderStopsAtOnce", "No,X,Y,Z\r\n5,10.5,0,0,1\r\n", 1, 7, true},
    ReplyCase{"BadLineKeepsEarlierLines", "5,10.5,0,0,1\r\n\r\n2,-3.25,0,0,1\r\n", 10.5, 7, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(GcpEditorExchangeTest, EditorThatRemovesTheFileChangesNothing)
{
    Gcp(5, 1, 2, 3, {0});
    setenv("TOVAK_GCP_EDIT_DELETE", "1", 1);
    EXPECT_FALSE(RunGcpEditor(project));
    EXPECT_EQ(project.gcps[5].X, 1);
    EXPECT_TRUE(fakes.messages.shown.empty());
    ExpectFolderRemoved();
}

// With no editor in the program folder the start still happens once, is reported as an error
// naming gcp_edit, and the private folder is removed.
TEST_F(GcpEditorExchangeTest, MissingEditorIsReportedAndChangesNothing)
{
    TempDir emptyProgramFolder;
    platform::SetAppDirForTesting(emptyProgramFolder.dir());
    Gcp(5, 1.23456789, 2, 3, {0});
    EXPECT_FALSE(RunGcpEditor(project));
    EXPECT_EQ(project.gcps[5].X, 1.23456789);
    ASSERT_EQ(fakes.messages.shown.size(), 1u);
    EXPECT_NE(fakes.messages.shown[0].text.find("gcp_edit"), std::string::npos);
    EXPECT_EQ(fakes.messages.shown[0].icon, platform::MsgIcon::Error);
    ExpectFolderRemoved();
}

// Removing the negative GCP is reported as a change even though the editor changed nothing.
TEST_F(GcpEditorExchangeTest, PurgeAloneCountsAsAChange)
{
    Gcp(-3, 1, 2, 3, {0});
    EXPECT_TRUE(RunGcpEditor(project));
    EXPECT_TRUE(project.gcps.empty());
}

}  // namespace
