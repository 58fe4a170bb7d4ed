/*
 * Tests how CProjectData writes and reads project files through an attached document that holds
 * the offset, line sets, areas and dimensions. Writes are compared byte for byte against a golden
 * file and against a write-read-write round trip. A failed write must keep the old file. Reading
 * is checked for the JSON form, malformed input, the line-based legacy form, folders derived from
 * the project file's location, and paths rejected for holding control characters. The save test
 * uses FakeServices' queued dialog answers, where an empty queue means a cancelled dialog.
 */
#include "project/ProjectData.h"

#include "FakeDocument.h"
#include "support/FakeServices.h"
#include "GoldenFile.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <csignal>
#include <sys/resource.h>

namespace fs = std::filesystem;
using testing_support::FakeServices;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// The small project of the golden file "site.tvp".
void FillSmallProject(CProjectData& p, FakeDocument& doc)
{
    // The writer takes the offset and all annotation lists from the attached FakeDocument, so
    // these fields together fix the golden bytes.
    p.SetDocument(&doc);
    p.paths.workspaceDir = "/data/survey/site";
    p.paths.inputDir = "/data/survey/site/images";
    p.paths.outputDir = "/data/survey/site/outReconstruction";
    p.paths.viewPositionFile = "/data/survey/site/outReconstruction/viewposition.txt";
    p.makeSurface = 1;
    p.resume = 0;
    p.useExifGps = 0;
    p.coordinateSystem = 9;
    p.density = 0;
    doc.offset = {12345.678f, -5, -20};
    doc.sets["arrows"] = {{{1, 2, 3}, {4.5f, -1, 0}}};
    doc.sets["points"] = {{{0.25f, 0.5f, -16}}};
    // One polyline with no points, and a set with no polylines at all, so both empty shapes are
    // written.
    doc.sets["polyline"] = {{}};
    doc.sets["sec"] = {};
    // The dimension text mixes non-ASCII bytes, a tab, quotes, a slash, a backslash and a DEL
    // byte, so the golden file pins down the writer's string escaping.
    doc.dims.push_back({{CPoint2D(100, 200.5), CPoint2D(-17, 42), CPoint2D(0.1, 3)},
                        "\xe8\xb7\x9d\xe9\x9b\xa2\t\"A\"/B\\C\x7f"});
}

}  // namespace

TEST(ProjectFile, WritesTheGoldenBytes)
{
    TempDir tmp;
    CProjectData p;
    FakeDocument doc;
    FillSmallProject(p, doc);
    p.paths.projectFile = tmp.file("site.tvp");
    // WriteProjectJson returns 1 on success and 0 on failure.
    EXPECT_EQ(p.WriteProjectJson(), 1);
    EXPECT_EQ(ReadFileBytes(tmp.file("site.tvp")), Golden("site.tvp"));
}

TEST(ProjectFile, EmptyProjectHasOnlyTheOffsetAndEmptyAnnotationLists)
{
    TempDir tmp;
    CProjectData p;
    FakeDocument doc;
    p.SetDocument(&doc);
    doc.offset = {0, -5, -20};
    p.paths.projectFile = tmp.file("a.tvp");
    ASSERT_EQ(p.WriteProjectJson(), 1);
    std::string text = ReadFileBytes(tmp.file("a.tvp"));
    // The expected text pins the number format: the zero component comes out as 0 and the others
    // with six decimals.
    EXPECT_NE(text.find("\"FEATURES\":{\"SHIFT_COORD\":[0,-5.000000,-20]}"), std::string::npos);
    EXPECT_NE(text.find("\"ORTHO_SETTINGS\":{\"FEATURES2D\":{\"AREAS\":[],\"DIMS\":[]}}"), std::string::npos);
    // Density is written as a quoted string, here the default 1.
    EXPECT_NE(text.find("\"num_density\":\"1\""), std::string::npos);
}

// Writing, reading into a fresh record and writing again must give identical bytes. The only value
// copied back by hand is the offset, which reading does not restore.
TEST(ProjectFile, RoundTripGivesTheSameBytes)
{
    TempDir tmp;
    CProjectData p;
    FakeDocument doc;
    FillSmallProject(p, doc);
    // Folders that exist, so that reading keeps them as they are.
    p.paths.workspaceDir = tmp.file("site");
    p.paths.inputDir = tmp.file("site/images");
    p.paths.outputDir = tmp.file("site/outReconstruction");
    fs::create_directories(p.paths.inputDir);
    fs::create_directories(p.paths.outputDir);
    p.resume = 1;
    p.useExifGps = 1;
    p.paths.projectFile = tmp.file("site.tvp");
    ASSERT_EQ(p.WriteProjectJson(), 1);
    const std::string first = ReadFileBytes(tmp.file("site.tvp"));

    CProjectData q;
    FakeDocument doc2;
    // This dimension must be gone after reading, leaving exactly the one from the file.
    doc2.dims.push_back({{CPoint2D(9, 9)}, "dropped"});  // reading empties the lists first
    q.SetDocument(&doc2);
    ASSERT_EQ(q.ReadProjectFile(tmp.file("site.tvp")), 1);
    EXPECT_EQ(q.makeSurface, 1);
    EXPECT_EQ(q.resume, 1);
    EXPECT_EQ(q.useExifGps, 1);
    EXPECT_EQ(q.coordinateSystem, 9);
    EXPECT_EQ(q.density, 0);
    EXPECT_EQ(q.paths.projectFile, tmp.file("site.tvp"));
    // Reading prepares the working folders, deriving the matches folder from the output folder.
    EXPECT_EQ(q.paths.matchesDir, tmp.file("site/outReconstruction/matches"));  // folders prepared
    EXPECT_EQ(doc2.dims.size(), 1u);
    EXPECT_EQ(doc2.offset[0], 0);  // the offset is not restored
    doc2.offset = doc.offset;
    q.paths.projectFile = tmp.file("again.tvp");
    ASSERT_EQ(q.WriteProjectJson(), 1);
    EXPECT_EQ(ReadFileBytes(tmp.file("again.tvp")), first);
}

// The file sets only some settings. density and resume, absent here, keep the values set before
// reading.
TEST(ProjectFile, ReadingAppendsLineSetsAndKeepsOptionalSettings)
{
    TempDir tmp;
    WriteFileBytes(tmp.file("p.tvp"),
                   R"({"APPLICATION":{"name":"x","version":"1"},)"
                   R"("CALC_SETTINGS":{"num_jp_local_area":"25","sw_make_surface":"true","sw_use_exif_gps":"TRUE"},)"
                   R"("FEATURES":{"SHIFT_COORD":[1,2,3],"custom":[[[1,2,3,4]]],"sec":[[[0.1,0.2,0.3]],[]]},)"
                   R"("PATH":{"dir_inputfiles":"","dir_outpath":"","dir_viewpos":"v","dir_wrokspace":""}})");
    CProjectData p;
    FakeDocument doc;
    p.SetDocument(&doc);
    doc.sets["sec"] = {{{9, 9, 9}}};
    doc.areas.push_back({});
    p.density = 2;
    p.resume = 1;
    ASSERT_EQ(p.ReadProjectFile(tmp.file("p.tvp")), 1);
    // num_jp_local_area becomes the coordinate system as read.
    EXPECT_EQ(p.coordinateSystem, 25);  // no range test
    EXPECT_EQ(p.makeSurface, 0);        // only "TRUE" is true
    EXPECT_EQ(p.useExifGps, 1);
    EXPECT_EQ(p.density, 2);
    EXPECT_EQ(p.resume, 1);
    EXPECT_EQ(p.paths.viewPositionFile, tmp.file("v"));  // relative: beside the project file
    // The one polyline already in "sec" stays first, followed by the file's two, the last of them
    // empty.
    ASSERT_EQ(doc.sets["sec"].size(), 3u);  // earlier polylines stay in front
    EXPECT_EQ(doc.sets["sec"][1][0].y, 0.2f);
    EXPECT_TRUE(doc.sets["sec"][2].empty());
    ASSERT_EQ(doc.sets["custom"].size(), 1u);
    EXPECT_EQ(doc.sets["custom"][0][0].z, 3.0f);
    // SHIFT_COORD sits among the FEATURES but is not read as a line set. It becomes the document's
    // linesFrame instead.
    EXPECT_EQ(doc.sets.count("SHIFT_COORD"), 0u);
    // The offset is no set of lines but the frame of those read.
    EXPECT_EQ(doc.linesFrame, (std::array<double, 3>{1, 2, 3}));
    // Areas are cleared, because the file names none.
    EXPECT_TRUE(doc.areas.empty());
    // Folders derived from the project file, since the file names none.
    EXPECT_EQ(p.paths.workspaceDir, tmp.file("p"));
    EXPECT_TRUE(fs::is_directory(tmp.file("p/images")));
}

TEST(ProjectFile, MalformedFilesNeverThrowAndStopWhereThePartSays)
{
    TempDir tmp;
    const std::string good = R"({"APPLICATION":{"name":"x","version":"1"},)"
                             R"("CALC_SETTINGS":{"num_density":"0","num_jp_local_area":"3","sw_make_surface":"TRUE","sw_use_exif_gps":"FALSE"},)"
                             R"("PATH":{"dir_inputfiles":"i","dir_outpath":"o","dir_viewpos":"v","dir_wrokspace":"w"})";
    // Each case gives the file text, the expected return value, the coordinate system left after
    // reading, and the expected workspace. A null workspace means it is not checked.
    struct Case {
        const char* name;
        std::string text;
        int result;
        int coordinateSystem;  // what the read left (7 = untouched)
        const char* workspace;
    } const cases[] = {
        {"not json", "garbage", 1, 7, "old"},
        {"bom", "\xef\xbb\xbf" + good + "}", 1, 7, "old"},
        {"truncated", good.substr(0, good.size() / 2), 1, 7, "old"},
        {"root is an array", "[1,2]", 0, 7, "old"},
        {"number too large", "[1e400]", 1, 7, "old"},
        {"deep nesting", std::string(50000, '['), 1, 7, "old"},
        {"PATH of wrong type", R"({"APPLICATION":{"name":"x","version":"1"},"PATH":[]})", 0, 7, "old"},
        {"workspace of wrong type",
         R"({"APPLICATION":{"name":"x","version":"1"},"PATH":{"dir_wrokspace":5}})", 0, 7, "old"},
        {"missing CALC_SETTINGS member",
         R"({"APPLICATION":{"name":"x","version":"1"},"CALC_SETTINGS":{"sw_make_surface":"TRUE"},)"
         R"("PATH":{"dir_inputfiles":"i","dir_outpath":"o","dir_viewpos":"v","dir_wrokspace":"w"}})",
         0, 7, "w"},
        {"short line point", good + R"(,"FEATURES":{"sec":[[[1,2]]]}})", 0, 3, "w"},
        {"point beyond float", good + R"(,"FEATURES":{"sec":[[[1,2,1e300]]]}})", 0, 3, "w"},
        {"vertex text missing", good + R"(,"ORTHO_SETTINGS":{"FEATURES2D":{"AREAS":[],"DIMS":[{"vertex":[]}]}}})", 0, 3, "w"},
        {"huge index", R"({"APPLICATION":{"name":"x","version":"1"},)"
                       R"("CALC_SETTINGS":{"num_jp_local_area":"99999999999","sw_make_surface":"TRUE","sw_use_exif_gps":"FALSE"},)"
                       R"("PATH":{"dir_inputfiles":"i","dir_outpath":"o","dir_viewpos":"v","dir_wrokspace":"w"}})",
         1, 2147483647, nullptr},
    };
    for (const auto& c : cases) {
        CProjectData p;
        FakeDocument doc;
        p.SetDocument(&doc);
        p.coordinateSystem = 7;
        p.paths.workspaceDir = "old";
        // Each case overwrites the same file, so projectFile can be compared with one path.
        std::string path = tmp.file("bad.tvp");
        WriteFileBytes(path, c.text);
        EXPECT_EQ(p.ReadProjectFile(path), c.result) << c.name;
        EXPECT_EQ(p.coordinateSystem, c.coordinateSystem) << c.name;
        if (c.workspace) {  // a relative folder belongs to the project file's folder
            const std::string expected = std::string(c.workspace) == "old" ? "old" : tmp.file(c.workspace);
            EXPECT_EQ(p.paths.workspaceDir, expected) << c.name;
        }
        // The project path is recorded whatever the file held.
        EXPECT_EQ(p.paths.projectFile, path) << c.name;
    }
    CProjectData p;
    // A file that cannot be opened returns 0 and leaves the project path empty.
    EXPECT_EQ(p.ReadProjectFile(tmp.file("missing.tvp")), 0);
    EXPECT_EQ(p.paths.projectFile, "");
}

// The legacy form is read by line position: each header line is followed by its value in a fixed
// order. CRLF endings are accepted, and lines after the coordinate system are ignored.
TEST(ProjectFile, LegacyForm)
{
    TempDir tmp;
    fs::create_directories(tmp.file("ws/in"));
    std::string ws = tmp.file("ws");
    WriteFileBytes(tmp.file("old.tvp"), "[PROGRAM_NAME]\r\nTovak\r\n[WORKSPACE]\r\n" + ws + "\r\n[IN]\r\n" + ws +
                                            "/in\r\n[OUT]\r\n" + ws + "/out\r\n[SURFACE]\r\nTRUE\r\n[GPS]\r\nTRUE\r\n"
                                            "[DATUM]\r\n12\r\nignored\r\n");
    CProjectData p;
    p.density = 2;
    ASSERT_EQ(p.ReadProjectFile(tmp.file("old.tvp")), 1);
    EXPECT_EQ(p.paths.workspaceDir, ws);
    EXPECT_EQ(p.paths.inputDir, ws + "/in");
    EXPECT_EQ(p.paths.outputDir, ws + "/out");
    EXPECT_EQ(p.makeSurface, 1);
    EXPECT_EQ(p.useExifGps, 1);
    EXPECT_EQ(p.coordinateSystem, 12);
    EXPECT_EQ(p.density, 2);  // not in this form
    EXPECT_EQ(p.paths.projectFile, tmp.file("old.tvp"));
    // Reading prepares the output folder's mvs subfolder on disk.
    EXPECT_TRUE(fs::is_directory(ws + "/out/mvs"));

    // A workspace that no longer exists: the project file's folder, still the switches.
    WriteFileBytes(tmp.file("moved.tvp"), "[PROGRAM_NAME]\n\n\n/gone/ws\n\n/gone/in\n\n/gone/out\n\nTRUE\n\nFALSE\n\n4\n");
    CProjectData q;
    ASSERT_EQ(q.ReadLegacyProject(tmp.file("moved.tvp")), 1);
    EXPECT_EQ(q.paths.workspaceDir, tmp.path().string());
    EXPECT_EQ(q.paths.inputDir, tmp.file("images"));
    EXPECT_EQ(q.paths.outputDir, tmp.file("outReconstruction"));
    EXPECT_EQ(q.makeSurface, 1);
    EXPECT_EQ(q.useExifGps, 0);
    EXPECT_EQ(q.coordinateSystem, 4);

    // Ten lines only: no GPS switch and no coordinate system.
    WriteFileBytes(tmp.file("short.tvp"), "[PROGRAM_NAME]\n\n\n" + ws + "\n\n" + ws + "\n\n" + ws + "\n\nTRUE\n");
    CProjectData r;
    r.useExifGps = 1;
    r.coordinateSystem = 5;
    ASSERT_EQ(r.ReadLegacyProject(tmp.file("short.tvp")), 1);
    EXPECT_EQ(r.useExifGps, 0);
    EXPECT_EQ(r.coordinateSystem, 0);

    // A first line other than [PROGRAM_NAME] is rejected with 0, and no project path is recorded.
    WriteFileBytes(tmp.file("other.txt"), "[PROGRAM]\n");
    CProjectData s;
    EXPECT_EQ(s.ReadLegacyProject(tmp.file("other.txt")), 0);
    EXPECT_EQ(s.paths.projectFile, "");
}

// SaveProjectFile(0) opens the save dialog only when no project path is known; SaveProjectFile(1)
// always opens it. Each dialog shown adds one title, so the count of 2 shows the known-path save
// opened none.
TEST(ProjectFile, SaveAsksOnlyWithoutAPathAndDerivesTheWorkspace)
{
    TempDir tmp;
    FakeServices fakes;
    CProjectData p;
    EXPECT_EQ(p.SaveProjectFile(0), 0);  // dialog cancelled
    EXPECT_EQ(p.paths.projectFile, "");

    fakes.dialogs.paths.push_back(tmp.file("survey"));  // typed without the extension
    EXPECT_EQ(p.SaveProjectFile(0), 1);
    // The .tvp extension is added, and a workspace folder named after the file is created next to
    // it.
    EXPECT_EQ(p.paths.projectFile, tmp.file("survey.tvp"));
    EXPECT_EQ(p.paths.workspaceDir, tmp.file("survey"));
    EXPECT_TRUE(fs::is_directory(tmp.file("survey")));
    EXPECT_TRUE(fs::exists(tmp.file("survey.tvp")));

    EXPECT_EQ(p.SaveProjectFile(0), 1);  // a known path: no dialog
    EXPECT_EQ(fakes.dialogs.titles.size(), 2u);
    EXPECT_EQ(p.SaveProjectFile(1), 0);  // asked, cancelled
    EXPECT_EQ(fakes.dialogs.titles.size(), 3u);
}

// The old project file must survive a write that fails partway, and no temporary file may be left
// in the folder.
TEST(ProjectFile, AFailedWriteKeepsTheGoodFile)
{
    TempDir tmp;
    CProjectData p;
    p.paths.projectFile = tmp.file("site.tvp");
    ASSERT_EQ(p.WriteProjectJson(), 1);
    const std::string good = ReadFileBytes(tmp.file("site.tvp"));

    // A file-size limit makes the write itself fail, whatever the rights of the user.
    struct rlimit old;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    // Exceeding RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default; ignoring it makes
    // the write fail with an error instead. Both the limit and the handler are restored before any
    // check, so a failing check cannot leave them in place.
    auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tiny = old;
    // 64 bytes is far below a full project file, so this write cannot complete.
    tiny.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    p.coordinateSystem = 5;
    int result = p.WriteProjectJson();
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_EQ(result, 0);
    EXPECT_EQ(ReadFileBytes(tmp.file("site.tvp")), good);
    int entries = 0;
    for (const auto& e : fs::directory_iterator(tmp.path()))
        entries += e.path().filename() == "site.tvp" ? 1 : 100;  // no temporary file left
    EXPECT_EQ(entries, 1);

    CProjectData none;
    EXPECT_EQ(none.WriteProjectJson(), 0);  // no path: nothing written anywhere
}

// Paths a project file names: one holding a control character is not given at all (a NUL
// would cut it short for the system, and a run's clean-up would then delete whatever file
// the shorter path names); a relative one lies beside the project file.
TEST(ProjectFile, PathsWithControlCharactersAreNotGivenAndRelativeOnesFollowTheFile)
{
    // Each case rewrites this unrelated file. The check after each case confirms that reading and
    // preparing folders never touched it through a cut-short path.
    TempDir tmp;
    const std::string victim = tmp.file("b.doc");
    const std::string json = R"({"APPLICATION":{"name":"x","version":"1"},)"
                             R"("CALC_SETTINGS":{"num_jp_local_area":"0","sw_make_surface":"TRUE","sw_use_exif_gps":"FALSE"},)";
    // Builds a JSON project whose PATH names the given workspace, input and output folders, with
    // an empty view position.
    auto jsonPaths = [&](const std::string& ws, const std::string& in, const std::string& out) {
        return json + R"("PATH":{"dir_inputfiles":")" + in + R"(","dir_outpath":")" + out +
               R"(","dir_viewpos":"","dir_wrokspace":")" + ws + R"("}})";
    };
    // Builds a ten-line legacy project naming the three folders, with the surface switch on.
    auto legacy = [](const std::string& ws, const std::string& in, const std::string& out) {
        return "[PROGRAM_NAME]\n\n\n" + ws + "\n\n" + in + "\n\n" + out + "\n\nTRUE\n";
    };
    const std::string dir = tmp.path().string();
    struct Case {
        const char* name;
        std::string text;
        std::string workspace, input, output;
    } const cases[] = {
        // The output folder not given: derived from the project file, with its workspace.
        {"json NUL", jsonPaths(dir, dir + "/in", victim + "\\u0000"), tmp.file("p"), dir + "/in",
         tmp.file("p/outReconstruction")},
        {"json line break", jsonPaths(dir, dir + "/in\\nx", dir + "/out"), dir, dir + "/images", dir + "/out"},
        {"legacy NUL", legacy(dir, dir + "/in", victim + std::string(1, '\0')), dir, dir + "/in", ""},
        {"legacy workspace with a tab", legacy(dir + "\t", dir + "/in", dir + "/out"), dir, tmp.file("images"),
         tmp.file("outReconstruction")},
        {"json relative", jsonPaths("ws", "ws/in", "ws/out"), tmp.file("ws"), tmp.file("ws/in"), tmp.file("ws/out")},
        {"legacy relative", legacy("ws", "ws/in", "../" + tmp.path().filename().string() + "/ws/out"), tmp.file("ws"),
         tmp.file("ws/in"), tmp.file("../" + tmp.path().filename().string() + "/ws/out")},
    };
    // These folders exist so that the given paths are kept rather than replaced by derived ones.
    for (const char* folder : {"in", "out", "ws/in", "ws/out"})
        fs::create_directories(tmp.file(folder));
    // Relative paths must not depend on where the program happens to run.
    const fs::path cwd = fs::current_path();
    // With the working directory at the root, a path resolved against it instead of the project
    // file would create /ws, which the last check rules out.
    fs::current_path("/");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(victim, "unrelated");
        WriteFileBytes(tmp.file("p.tvp"), c.text);
        CProjectData p;
        ASSERT_EQ(p.ReadProjectFile(tmp.file("p.tvp")), 1);
        EXPECT_EQ(p.paths.workspaceDir, c.workspace);
        EXPECT_EQ(p.paths.inputDir, c.input);
        EXPECT_EQ(p.paths.outputDir, c.output);
        // What a run does first with the output folder: gcp_o.json goes for fewer than 2 GCPs.
        p.paths.projectFile = tmp.file("p.tvp");
        // Prepares the folders and writes the GCP file for a single GCP, the same steps a run
        // takes first on the output folder.
        p.PrepareDirectories();
        p.WriteGcpJson(1);
        EXPECT_EQ(ReadFileBytes(victim), "unrelated");
    }
    // The working directory is restored before the final check, so later tests do not run from the
    // root.
    fs::current_path(cwd);
    EXPECT_FALSE(fs::exists("/ws"));
}
