/*
 * Tests how CProjectData reads the tool configuration and the command file from the program
 * folder's sys/, fills placeholders in the commands, picks the commands a run includes, and
 * derives, creates and cleans the project's folder tree. The fixtures point the program folder at
 * a temporary directory and reset it afterwards. The last test reads the sys/ folder placed beside
 * the built program, found through TOVAK_BIN_DIR.
 */
#include "project/ProjectData.h"

#include "platform/Services.h"
#include "support/FakeServices.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;
using testing_support::FakeServices;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using Commands = std::vector<std::string>;

namespace {

// A program folder of its own with a sys/ folder, in force for the test's lifetime.
class ProgramFolder : public ::testing::Test {
protected:
    TempDir tmp;
    FakeServices fakes;
    CProjectData p;
    std::string app;

    // The program folder ends in '/', and the expected paths such as app + "openMVG/" depend on
    // that.
    void SetUp() override
    {
        app = tmp.dir() + "app/";
        fs::create_directories(app + "sys");
        platform::SetAppDirForTesting(app);
    }
    // Resetting to "" keeps later tests from seeing a temporary folder that has already been
    // removed.
    void TearDown() override { platform::SetAppDirForTesting(""); }
    void Sys(const std::string& name, const std::string& text) { WriteFileBytes(app + "sys/" + name, text); }
};

}  // namespace

// Without a config file the call returns 0 but still sets appDir and default tool folders under
// it; kestraPath keeps its earlier value because it has no default.
TEST_F(ProgramFolder, ToolConfigKeysValuesAndDefaults)
{
    p.paths.kestraPath = "/old/kestra";
    EXPECT_EQ(p.ReadToolConfig(), 0);  // no file: the defaults stand
    EXPECT_EQ(p.paths.appDir, app);
    EXPECT_EQ(p.paths.mvgBinDir, app + "openMVG/");
    EXPECT_EQ(p.paths.mvsBinDir, app + "openMVS/");
    EXPECT_EQ(p.paths.kestraPath, "/old/kestra");

    // Expected results: blanks before a key are skipped, so "  OPENMVG_BIN" is read. A value runs
    // to the end of the line less the CR, and it keeps trailing blanks and any later '='. For a
    // repeated key the last line wins, and lines that match no key are ignored.
    Sys("config.txt",
        "  OPENMVG_BIN=/mvg/\r\n"
        "OPENMVS_BIN =/ignored/\r\n"   // a blank before '=' belongs to the key
        "openmvs_bin=/ignored/\r\n"    // keys are case-sensitive
        "no equals sign\r\n"
        "VELMAR_BIN=/v/velmar a=b \r\n"
        "KESTRA_BIN=/k1\n"
        "KESTRA_BIN=/k2\n");
    EXPECT_EQ(p.ReadToolConfig(), 1);
    EXPECT_EQ(p.paths.mvgBinDir, "/mvg/");
    EXPECT_EQ(p.paths.mvsBinDir, app + "openMVS/");
    EXPECT_EQ(p.paths.velmarPath, "/v/velmar a=b ");
    EXPECT_EQ(p.paths.kestraPath, "/k2");

    Sys("config.txt", "OPENMVS_BIN=\n");
    EXPECT_EQ(p.ReadToolConfig(), 0);  // a tool folder set empty
    EXPECT_EQ(p.paths.mvsBinDir, "");
}

TEST_F(ProgramFolder, PipelineFileLinesAndComments)
{
    p.pipelineCommands = {"previous"};
    p.paths.cameraDatabase = "/previous/db.txt";
    // With no command file the call returns -1 and shows one message with an Ok button and no
    // icon, and the earlier commands and camera database stay as they were.
    EXPECT_EQ(p.ReadPipelineFile(), -1);
    ASSERT_EQ(fakes.messages.shown.size(), 1u);
    EXPECT_EQ(fakes.messages.shown[0].text, "コマンド設定ファイルが開けません");
    EXPECT_EQ(fakes.messages.shown[0].buttons, platform::MsgButtons::Ok);
    EXPECT_EQ(fakes.messages.shown[0].icon, platform::MsgIcon::None);
    EXPECT_EQ(p.pipelineCommands, Commands{"previous"});
    EXPECT_EQ(p.paths.cameraDatabase, "/previous/db.txt");

    // Expected results: comment lines and blank or whitespace-only lines are dropped, and leading
    // whitespace is trimmed. A trailing "//" note is cut off, but the blanks before it stay ("cmd1
    // -a  "). CRLF line ends and a last line without a newline are handled, and the camera
    // database is set to the file under sys/.
    Sys("_sfmPipeline.txt", "// header\r\n\r\n  cmd1 -a  // note\r\n\tcmd2 x\r\n   \r\ncmd3  \n// tail");
    EXPECT_EQ(p.ReadPipelineFile(), 3);
    EXPECT_EQ(p.pipelineCommands, (Commands{"cmd1 -a  ", "cmd2 x", "cmd3  "}));
    EXPECT_EQ(p.paths.cameraDatabase, app + "sys/sensor_width_camera_database.txt");

    // A file of comments alone gives zero commands without a new message, so the count stays at
    // one.
    Sys("_sfmPipeline.txt", "// only\n\n   // comments\n");
    EXPECT_EQ(p.ReadPipelineFile(), 0);
    EXPECT_TRUE(p.pipelineCommands.empty());
    EXPECT_EQ(fakes.messages.shown.size(), 1u);
}

// Every placeholder is replaced, %datum_number% with coordinateSystem. With exifUsable 0 and
// pixelWidth 4000, %f_option% becomes "-f 4800", and density 1 gives "--max-resolution 1280". A
// placeholder that appears twice is replaced both times, while the uppercase spelling is left
// alone.
TEST(CommandExpansion, EveryPlaceholderInOrder)
{
    CProjectData p;
    p.paths.appDir = "/app/";
    p.paths.mvgBinDir = "/mvg/";
    p.paths.mvsBinDir = "/mvs/";
    p.paths.inputDir = "/w/images";
    p.paths.outputDir = "/w/out";
    p.paths.matchesDir = "/w/out/matches";
    p.paths.reconstructionDir = "/w/out/reconstruction_sequential";
    p.paths.mvsDir = "/w/out/mvs";
    p.paths.cameraDatabase = "/app/sys/db.txt";
    p.coordinateSystem = 9;
    p.exifUsable = 0;
    p.pixelWidth = 4000;
    p.density = 1;
    p.pipelineCommands = {
        "%tovak_bin_dir%|%mvg_bin_dir%|%mvs_bin_dir%|%input_dir%|%output_dir%|%matches_dir%|"
        "%reconstruction_dir%|%mvs_dir%|%camera_file_params%|%datum_number%|%f_option%|%resolution%|"
        "%input_dir%%input_dir%|%INPUT_DIR%"};
    EXPECT_EQ(p.ExpandCommand(0),
              "/app/|/mvg/|/mvs/|/w/images|/w/out|/w/out/matches|/w/out/reconstruction_sequential|"
              "/w/out/mvs|/app/sys/db.txt|9|-f 4800|--max-resolution 1280|/w/images/w/images|%INPUT_DIR%");
    // An index outside pipelineCommands, on either side, gives an empty string.
    EXPECT_EQ(p.ExpandCommand(1), "");
    EXPECT_EQ(p.ExpandCommand(-1), "");

    // A value is put in as it is: a folder may be named like a placeholder.
    p.paths.inputDir = "/in/%mvs_dir%";
    // exifUsable 1 empties %f_option%, density 3 empties %resolution%, and the replaced text is
    // not scanned again for placeholders.
    p.pipelineCommands = {"a %f_option% b %resolution%", "%input_dir%", "%mvs_dir%"};
    p.paths.mvsDir = "%input_dir%";
    p.exifUsable = 1;
    p.density = 3;
    EXPECT_EQ(p.ExpandCommand(0), "a  b ");
    EXPECT_EQ(p.ExpandCommand(1), "/in/%mvs_dir%");
    EXPECT_EQ(p.ExpandCommand(2), "%input_dir%");
    // As a step's arguments, an empty option is no argument at all.
    EXPECT_EQ(p.ExpandCommandArgs(0), (Commands{"a", "b"}));
    EXPECT_EQ(p.ExpandCommandArgs(1), (Commands{"/in/%mvs_dir%"}));
    EXPECT_TRUE(p.ExpandCommandArgs(3).empty());

    // Density 0, 1 and 2 give 4000, 1280 and 800; other values give no option.
    struct { int density; const char* text; } const resolutions[] = {
        {0, "--max-resolution 4000"}, {1, "--max-resolution 1280"}, {2, "--max-resolution 800"}, {-1, ""}};
    p.pipelineCommands = {"%resolution%"};
    for (const auto& r : resolutions) {
        p.density = r.density;
        EXPECT_EQ(p.ExpandCommand(0), r.text);
    }
}

TEST_F(ProgramFolder, BuildCommandListSkipRules)
{
    Sys("_sfmPipeline.txt",
        "list\n"
        "openMVG_main_geodesy_registration_to_gps_position x\n"
        "GcpMarge x\n"
        "dense\n"
        "ReconstructMesh scene_dense.mvs\n"
        "texture\n");
    // Makes n GCPs, numbered from 0, each with one observation on photo 0.
    auto gcps = [this](int n) {
        p.gcps.clear();
        for (int i = 0; i < n; ++i)
            p.gcps[i].observations[0] = CPoint2D(1, 1);
    };
    // From the cases: the GPS registration line stays only when useExifGps is set, and GcpMarge
    // only without it and with 3 GCPs, since 2 are not enough. makeSurface 0 drops the
    // ReconstructMesh line and the line after it.
    struct Case {
        int useExifGps, gcpCount, makeSurface;
        Commands expected;
    } const cases[] = {
        {0, 2, 1, {"list", "dense", "ReconstructMesh scene_dense.mvs", "texture"}},
        {0, 3, 1, {"list", "GcpMarge x", "dense", "ReconstructMesh scene_dense.mvs", "texture"}},
        {1, 3, 1, {"list", "openMVG_main_geodesy_registration_to_gps_position x", "dense",
                   "ReconstructMesh scene_dense.mvs", "texture"}},
        {0, 3, 0, {"list", "GcpMarge x", "dense"}},
    };
    for (const auto& c : cases) {
        p.useExifGps = c.useExifGps;
        p.makeSurface = c.makeSurface;
        gcps(c.gcpCount);
        EXPECT_EQ(p.BuildCommandList(), c.expected) << c.useExifGps << c.gcpCount << c.makeSurface;
    }
    // With the command file gone, the list is empty.
    fs::remove(app + "sys/_sfmPipeline.txt");
    EXPECT_TRUE(p.BuildCommandList().empty());
}

class Folders : public ::testing::Test {
protected:
    TempDir tmp;
    CProjectData p;
};

// The workspace is the project file's path less its extension; the output and input folders and
// the three result folders are derived from it, and each folder is created.
TEST_F(Folders, PrepareDerivesTheTreeFromTheProjectFile)
{
    p.paths.projectFile = tmp.file("site.tvp");
    p.PrepareDirectories();
    std::string ws = tmp.file("site");
    EXPECT_EQ(p.paths.workspaceDir, ws);
    EXPECT_EQ(p.paths.outputDir, ws + "/outReconstruction");
    EXPECT_EQ(p.paths.inputDir, ws + "/images");
    EXPECT_EQ(p.paths.matchesDir, ws + "/outReconstruction/matches");
    EXPECT_EQ(p.paths.reconstructionDir, ws + "/outReconstruction/reconstruction_sequential");
    EXPECT_EQ(p.paths.mvsDir, ws + "/outReconstruction/mvs");
    for (const auto& dir : {p.paths.inputDir, p.paths.matchesDir, p.paths.reconstructionDir, p.paths.mvsDir})
        EXPECT_TRUE(fs::is_directory(dir)) << dir;

    // A trailing '/' on the output folder gives the same folders with one separator.
    p.paths.outputDir += "/";
    p.PrepareDirectories();
    EXPECT_EQ(p.paths.matchesDir, ws + "/outReconstruction/matches");
}

TEST_F(Folders, WorkspaceIsTheProjectPathWithoutItsExtension)
{
    // Only the last extension is cut, whatever its letters. A dot in a folder name is not taken as
    // an extension, and a bare name stays as it is. The output folder is set to a missing path so
    // that the workspace is derived afresh.
    struct { const char* file; const char* workspace; } const cases[] = {
        {"/w/site.tvp", "/w/site"},
        {"/w/my.project.TVP", "/w/my.project"},
        {"/w/ship.json", "/w/ship"},  // the cut does not look for a 'p'
        {"/w.d/noext", "/w.d/noext"},
        {"p", "p"},
    };
    for (const auto& c : cases) {
        CProjectData q;
        q.paths.projectFile = c.file;
        q.paths.outputDir = "/definitely/not/here";
        q.DeriveDefaultDirectories();
        EXPECT_EQ(q.paths.workspaceDir, c.workspace) << c.file;
    }
}

// Folders that exist are kept as they were set. Once the workspace and output are removed, both
// are derived again from the project file, while the input folder, which still exists, stays.
TEST_F(Folders, ExistingFoldersStayAndAMissingOutputIsRederived)
{
    fs::create_directories(tmp.file("elsewhere/out"));
    fs::create_directories(tmp.file("photos"));
    p.paths.projectFile = tmp.file("site.tvp");
    p.paths.workspaceDir = tmp.file("elsewhere");
    p.paths.outputDir = tmp.file("elsewhere/out");
    p.paths.inputDir = tmp.file("photos");
    p.DeriveDefaultDirectories();
    EXPECT_EQ(p.paths.workspaceDir, tmp.file("elsewhere"));
    EXPECT_EQ(p.paths.outputDir, tmp.file("elsewhere/out"));
    EXPECT_EQ(p.paths.inputDir, tmp.file("photos"));

    fs::remove_all(tmp.file("elsewhere"));
    p.DeriveDefaultDirectories();
    EXPECT_EQ(p.paths.workspaceDir, tmp.file("site"));
    EXPECT_EQ(p.paths.outputDir, tmp.file("site/outReconstruction"));
    EXPECT_EQ(p.paths.inputDir, tmp.file("photos"));
}

TEST_F(Folders, EmptyProjectPathDerivesAndCreatesNothing)
{
    // With an empty project path, nothing is derived, no scene is found and the dense cloud path
    // is empty. CleanPreviousResults then touches nothing.
    p.PrepareDirectories();
    EXPECT_EQ(p.paths.workspaceDir, "");
    EXPECT_EQ(p.paths.outputDir, "");
    EXPECT_EQ(p.paths.inputDir, "");
    EXPECT_EQ(p.paths.matchesDir, "");
    EXPECT_EQ(p.paths.mvsDir, "");
    EXPECT_EQ(p.HasSceneMvs(), 0);
    EXPECT_EQ(p.GetDenseCloudPath(), "");
    p.CleanPreviousResults();  // nothing to clean, nothing at the root
}

// Only gcp_i.json is kept, and its uppercase twin is deleted, so the name that is kept is matched
// case by case. Files in subfolders and a symbolic link, together with its target, survive the
// clean.
TEST_F(Folders, CleanAndDeleteOnlyRegularFilesOfTheFolder)
{
    p.paths.projectFile = tmp.file("site.tvp");
    p.PrepareDirectories();
    const std::string m = p.paths.matchesDir, r = p.paths.reconstructionDir, v = p.paths.mvsDir;
    WriteFileBytes(m + "/gcp_i.json", "keep");
    WriteFileBytes(m + "/GCP_I.JSON", "go");
    WriteFileBytes(m + "/sfm_data.json", "go");
    WriteFileBytes(r + "/sfm_data.bin", "go");
    WriteFileBytes(v + "/scene.mvs", "go");
    fs::create_directory(v + "/undistorted");
    WriteFileBytes(v + "/undistorted/0.png", "stays");
    // Links are not followed: neither a link to a file nor a folder that is a link.
    fs::create_directory(tmp.file("precious"));
    WriteFileBytes(tmp.file("precious/data.txt"), "stays");
    fs::create_symlink(tmp.file("precious/data.txt"), v + "/link.txt");
    // scene.mvs exists before the clean, so HasSceneMvs reports 1, and 0 after it.
    EXPECT_EQ(p.HasSceneMvs(), 1);

    p.CleanPreviousResults();
    EXPECT_TRUE(fs::exists(m + "/gcp_i.json"));
    EXPECT_FALSE(fs::exists(m + "/GCP_I.JSON"));
    EXPECT_FALSE(fs::exists(m + "/sfm_data.json"));
    EXPECT_FALSE(fs::exists(r + "/sfm_data.bin"));
    EXPECT_FALSE(fs::exists(v + "/scene.mvs"));
    EXPECT_TRUE(fs::exists(v + "/undistorted/0.png"));
    EXPECT_TRUE(fs::is_symlink(v + "/link.txt"));
    EXPECT_TRUE(fs::exists(tmp.file("precious/data.txt")));
    EXPECT_EQ(p.HasSceneMvs(), 0);

    fs::create_directory_symlink(tmp.file("precious"), tmp.file("linked"));
    // A folder reached through a directory link is not emptied.
    CProjectData::DeleteFilesExcept(tmp.file("linked") + "/", "");
    EXPECT_TRUE(fs::exists(tmp.file("precious/data.txt")));
    CProjectData::DeleteFilesExcept(tmp.file("missing"), "");  // no folder: nothing
}

// The sys/ folder that the build copies beside the program.
TEST(ShippedSysFolder, PipelineExpandsCompletelyAndKeepsTheStepTexts)
{
    const char* bin = std::getenv("TOVAK_BIN_DIR");
    // The test needs TOVAK_BIN_DIR, and the '/' added after it follows the program-folder form the
    // other tests use.
    ASSERT_NE(bin, nullptr);
    FakeServices fakes;
    platform::SetAppDirForTesting(std::string(bin) + "/");
    CProjectData p;
    EXPECT_EQ(p.ReadToolConfig(), 1);
    p.paths.projectFile = "/w/site.tvp";
    p.paths.outputDir = "/w/site/outReconstruction";
    p.paths.workspaceDir = "/w/site";
    p.paths.inputDir = "/w/site/images";
    std::string out = p.paths.outputDir + "/";
    p.paths.matchesDir = out + "matches";
    p.paths.reconstructionDir = out + "reconstruction_sequential";
    p.paths.mvsDir = out + "mvs";
    p.makeSurface = 1;
    p.useExifGps = 1;
    Commands all = p.BuildCommandList();
    // The program folder is reset before the ASSERT, so a failing check cannot leave it set for
    // later tests.
    platform::SetAppDirForTesting("");
    ASSERT_GT(all.size(), 8u);
    EXPECT_TRUE(fakes.messages.shown.empty());
    EXPECT_TRUE(fs::exists(p.paths.cameraDatabase));
    std::string joined;
    for (const auto& c : all) {
        // No '%' is left, so each placeholder in the shipped file was filled.
        EXPECT_EQ(c.find('%'), std::string::npos) << c;
        joined += c + "\n";
    }
    for (const char* text : {"openMVG_main_SfMInit_ImageListing", "openMVG_main_geodesy_registration_to_gps_position",
                             "extrinsics.json", "scene.mvs", "scene_dense.ply", "ReconstructMesh scene_dense.mvs",
                             "Skivra /w/site/outReconstruction/mvs/scene_mesh_texture.obj"})
        EXPECT_NE(joined.find(text), std::string::npos) << text;
    // The GCP merge step is in the file (it is skipped here because EXIF GPS is on).
    EXPECT_NE(p.pipelineCommands.size(), all.size());
    bool hasMerge = false;
    // pipelineCommands still holds every line of the file, including the GcpMarge step that
    // BuildCommandList left out.
    for (const auto& c : p.pipelineCommands)
        hasMerge = hasMerge || c.find("GcpMarge") != std::string::npos;
    EXPECT_TRUE(hasMerge);
}
