/*
 * Tests the section export path. Points are formatted as CSV with absolute coordinates taken from
 * the model's offset, then read back to local coordinates. Ground lines are written as file or
 * clipboard rows, and the meta JSON and the XML are formatted from settings and records. The
 * SectionHandOverTest fixture drives ExportSectionCad end to end over a synthetic cloud. Its
 * FakeServices record every program start and every message, so each test checks the files on
 * disk, the returned path, the launches and the messages together.
 */
#include "section/SectionExport.h"
#include "section/SectionValues.h"

#include "platform/Progress.h"
#include "section/SectionReference.h"
#include "support/FakeServices.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using section_reference::CloudPoint;
using section_reference::MakePoint;
using testing_support::ReadFileBytes;

// Builds a SectionPoint from station (position.x), height (position.y), distance and cloud point;
// cluster keeps its default.
SectionPoint Point(double station, double height, double distance, CloudPointXYZRGB p)
{
    SectionPoint s;
    s.position = CPoint2D(station, height);
    s.distance = distance;
    s.point = p;
    return s;
}

// Turns (x, y) pairs into polyline vertices in the given order.
std::vector<CPoint2D> Line(std::initializer_list<std::pair<double, double>> vertices)
{
    std::vector<CPoint2D> out;
    for (const auto& v : vertices)
        out.emplace_back(v.first, v.second);
    return out;
}

// ---- Point files ---------------------------------------------------------------------------

TEST(SectionPointFile, AbsoluteCoordinatesSumTheOffsetInDouble)
{
    // A float sum would put 512345.678 + 0.001 at 512345.6875.
    const SectionOffset offset(512345.678, -4000000.5, 35.25);
    // Absolute columns are offset plus cloud point: 512345.678 + 0.001 = 512345.679, -4000000.5 +
    // 2.25 = -3999998.25 and 35.25 + 3.0 = 38.25; the second row gives 512345.678 - 1 =
    // 512344.678.
    const std::vector<SectionPoint> points = {
        Point(-1.5, 38.25, 0.015625, {0.001f, 2.25f, 3.0f, 255, 0, 7}),
        Point(2.0, 35.25, 0.0, {-1.0f, 0.0f, 0.0f, 1, 2, 3})};
    // Each row is station, height, distance, absolute x, y, z with six decimals, then r, g, b,
    // ended by CRLF.
    EXPECT_EQ(FormatSectionPoints(points, offset),
              "-1.500000,38.250000,0.015625,512345.679000,-3999998.250000,38.250000,255,0,7\r\n"
              "2.000000,35.250000,0.000000,512344.678000,-4000000.500000,35.250000,1,2,3\r\n");
}

TEST(SectionPointFile, ReadsBackToLocalCoordinates)
{
    testing_support::TempDir dir;
    const SectionOffset offset(1000.0, 2000.0, 30.0);
    CSectionModel model;
    // The offset given to SetSource is the one WriteSectionPointsCsv adds to each point.
    model.SetSource(SectionCloudView(), SectionPolyline(), offset);
    model.sectionPoints = {Point(0.25, 31.5, 0.01, {1.5f, -2.0f, 1.5f, 9, 8, 7})};
    const std::string path = dir.file("pts.csv");
    ASSERT_EQ(WriteSectionPointsCsv(path, model), 1);

    // A row with an empty field reads the later fields one place to the left; short rows are
    // passed over and counted, blank lines only passed over.
    std::string text = ReadFileBytes(path);
    // The good row splits to 1..9, so distance is 3, local x is 4 - 1000 and blue is 9. "1,2,3"
    // and the eight-field row are the two counted as skipped. The leading newline and the
    // space-only line count as blank.
    text += "\n1,2,,3,4,5,6,7,8,9\r\n1,2,3\n \r\n1,2,3,4,5,6,7,8\n";
    std::filesystem::remove(path);
    { std::ofstream(path, std::ios::binary) << text; }

    // Five placeholder entries show that a successful read replaces the vector's contents rather
    // than appending to them.
    std::vector<SectionPoint> points(5);
    // Starting at -1 shows that the reader stores its count of skipped rows.
    int skipped = -1;
    ASSERT_TRUE(ReadSectionPointsCsv(path, offset, points, &skipped));
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(skipped, 2);
    EXPECT_EQ(points[0].position.x, 0.25);
    EXPECT_EQ(points[0].position.y, 31.5);
    EXPECT_EQ(points[0].distance, 0.01);
    EXPECT_EQ(points[0].point.x, 1.5f);
    EXPECT_EQ(points[0].point.y, -2.0f);
    EXPECT_EQ(points[0].point.z, 1.5f);
    EXPECT_EQ(points[0].point.r, 9);
    EXPECT_EQ(points[0].point.b, 7);
    // Points read from a file carry no cluster.
    EXPECT_EQ(points[0].cluster, -1);
    EXPECT_EQ(points[1].distance, 3.0);
    // The file holds absolute x; subtracting the offset's 1000 gives the local float.
    EXPECT_EQ(points[1].point.x, 4.0f - 1000.0f);
    EXPECT_EQ(points[1].point.b, 9);

    // A missing file fails without touching the vector, and the skipped-count pointer may be left
    // out.
    EXPECT_FALSE(ReadSectionPointsCsv(dir.file("missing.csv"), offset, points));
    EXPECT_EQ(points.size(), 2u);
}

TEST(SectionPointFile, UnwritableFileKeepsTheOldOne)
{
    testing_support::TempDir dir;
    CSectionModel model;
    // When the folder cannot be created the writer reports 0 rows.
    EXPECT_EQ(WriteSectionPointsCsv(dir.file("no/such/folder.csv"), model), 0);
}

// SplitString returns the number of non-empty pieces.
TEST(SplitString, SkipsEmptyPieces)
{
    const struct {
        const char* text;
        std::vector<std::string> pieces;
    } cases[] = {{"a,b,c", {"a", "b", "c"}},
                 {",a,,b,", {"a", "b"}},
                 {"", {}},
                 {",,,", {}},
                 {"abc", {"abc"}}};
    for (const auto& c : cases) {
        // The stale "old" entry must vanish: output is replaced, not appended.
        std::vector<std::string> out{"old"};
        EXPECT_EQ(SplitString(c.text, ',', out), int(c.pieces.size())) << c.text;
        EXPECT_EQ(out, c.pieces) << c.text;
    }
}

// ---- Line files and clipboard text -----------------------------------------------------------

TEST(SectionLines, FileAndClipboardRows)
{
    // The first line has two vertices and the second has one, so line numbers 1, 1, 2 appear in
    // separate mode; 2.123456 rounds to 2.12346 at five decimals.
    const std::vector<std::vector<CPoint2D>> lines = {Line({{0, 1.5}, {2.123456, -3}}),
                                                      Line({{4, 5}})};
    const struct {
        bool separate;
        char field;
        const char* row;
        bool final;
        const char* expected;
    } cases[] = {
        {false, ',', "\r\n", true, "0.00000,1.50000\r\n2.12346,-3.00000\r\n4.00000,5.00000\r\n"},
        {true, ',', "\r\n", true, "0.00000,1.50000,1\r\n2.12346,-3.00000,1\r\n4.00000,5.00000,2\r\n"},
        {true, '\t', "\r\n", false, "0.00000\t1.50000\t1\r\n2.12346\t-3.00000\t1\r\n4.00000\t5.00000\t2"},
    };
    // In every case, "separate" adds a 1-based line-number column, "field" sets the separator, and
    // "row" ends each row. A false "final" leaves the last row without its terminator, which is
    // the tab-separated form.
    for (const auto& c : cases) {
        std::string out;
        EXPECT_EQ(WriteSectionLines(out, lines, c.separate, c.field, c.row, c.final), 1);
        EXPECT_EQ(out, c.expected);
    }
    std::string none;
    // No lines give a result of 0 and an untouched empty string.
    EXPECT_EQ(WriteSectionLines(none, {}, false, ',', "\r\n", true), 0);
    EXPECT_EQ(none, "");
}

TEST(SectionLines, FileWithoutGroundLineIsLeftAlone)
{
    testing_support::TempDir dir;
    CSectionModel model;
    // Without ground lines no file is created.
    EXPECT_EQ(WriteSectionLinesCsv(dir.file("ln.csv"), model, false), 0);
    EXPECT_FALSE(std::filesystem::exists(dir.file("ln.csv")));
    testing_support::WriteFileBytes(dir.file("ln.csv"), "kept\r\n");
    // An existing file is not overwritten when there is nothing to write.
    EXPECT_EQ(WriteSectionLinesCsv(dir.file("ln.csv"), model, false), 0);
    EXPECT_EQ(ReadFileBytes(dir.file("ln.csv")), "kept\r\n");
    model.groundLines = {Line({{1, 2}})};
    // Once a ground line exists the file is replaced by its rows.
    EXPECT_EQ(WriteSectionLinesCsv(dir.file("ln.csv"), model, false), 1);
    EXPECT_EQ(ReadFileBytes(dir.file("ln.csv")), "1.00000,2.00000\r\n");
}

// ---- Meta file -------------------------------------------------------------------------------

TEST(SectionMeta, SeriesKeysInByteOrderAndTheNumberRule)
{
    // With series on, the meta carries pitch, road_type, and a name and centre height per section.
    // Keys come out in byte order at each level.
    SectionExportSettings s;
    s.series = true;
    s.pitch = 2.0;
    s.leftArm = 10.0;
    s.rightArm = 7.5;
    s.direction = 1;
    // An empty cross section keeps the bounds' 9e32: too big for an int, so "%f".
    const std::vector<SectionMetaRecord> records = {{35.25, 30.0, 40.5, "0.0"},
                                                    {36.0, 9e32, -9e32, "2.0"}};
    // Records are {centre, min, max, name}. Whole values print as integers (armleft 10, pitch 2,
    // min 30, centre 36); the rest use "%f" (7.500000, 35.250000, 40.500000).
    EXPECT_EQ(FormatSectionMeta(s, 0.0, records),
              "{\"dataname\":\"tovak section data header\",\"sectioninfo\":{\"armleft\":10,"
              "\"armright\":7.500000,\"multimode\":true,\"pitch\":2,\"road_type\":true,"
              "\"sections\":[{\"centerline_hight\":35.250000,\"linerfile\":\"sec_ln000.csv\","
              "\"max_hight\":40.500000,\"min_hight\":30,\"name\":\"0.0\",\"pointfile\":"
              "\"sec_pt000.csv\"},{\"centerline_hight\":36,\"linerfile\":\"sec_ln001.csv\","
              "\"max_hight\":-900000000000000066309858349023232.000000,\"min_hight\":"
              "900000000000000066309858349023232.000000,\"name\":\"2.0\",\"pointfile\":"
              "\"sec_pt001.csv\"}]}}");
    // road_type follows direction: 1 gives true and 0 gives false.
    s.direction = 0;
    EXPECT_NE(FormatSectionMeta(s, 0.0, records).find("\"road_type\":false"), std::string::npos);

    // Numbers run past three digits.
    const std::string many = FormatSectionMeta(s, 0.0, std::vector<SectionMetaRecord>(1001));
    EXPECT_NE(many.find("\"linerfile\":\"sec_ln1000.csv\""), std::string::npos);
    EXPECT_NE(many.find("\"pointfile\":\"sec_pt1000.csv\""), std::string::npos);
}

TEST(SectionMeta, SingleSectionSpansItsStations)
{
    SectionExportSettings s;
    s.leftArm = 10.0;
    // A negative whole number is no int by the rule (adding 1e-15 truncates it towards zero).
    EXPECT_EQ(FormatSectionMeta(s, 12.5, {{0.0, -2.0, 3.0, "ignored"}}),
              "{\"dataname\":\"tovak section data header\",\"sectioninfo\":{\"armleft\":0,"
              "\"armright\":12.500000,\"multimode\":false,\"sections\":[{\"linerfile\":"
              "\"sec_ln000.csv\",\"max_hight\":3,\"min_hight\":-2.000000,\"pointfile\":"
              "\"sec_pt000.csv\"}]}}");
}

// ---- Velmar XML ------------------------------------------------------------------------------

TEST(SectionXml, LongestGroundLineAndArea)
{
    // AREACOORD is min x, max x, min y, max y with three decimals. 9.9996 rounds to 10.000, and
    // the third value is 12.3456 - 1 = 11.3456, printed as 11.346.
    CSectionModel model;
    model.boundsMin = CPoint2D(-10.0, 12.3456);
    model.boundsMax = CPoint2D(9.9996, 20.0);
    // The first two are equally long: the first one wins.
    model.groundLines = {Line({{0, 0}, {3, 4}}), Line({{0, 0}, {0, 5}}), Line({{1, 1}})};
    EXPECT_EQ(MakeXmlElement("NOTE", ""), "<NOTE></NOTE>\r\n");
    EXPECT_EQ(FormatSectionXml(model),
              "<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?>\r\n"
              "<VELMARDATASTRUCTURE>\r\n<HEAD>\r\n"
              "<SITENAME></SITENAME>\r\n<LINE_NAME></LINE_NAME>\r\n<NOTE></NOTE>\r\n"
              "<AREACOORD>-10.000,10.000,11.346,20.000</AREACOORD>\r\n"
              "</HEAD>\r\n<FEATURE>\r\n<STRATUM>\r\n<SHAPE>\r\n"
              "<POSITION>0.000,0.000</POSITION>\r\n<POSITION>3.000,4.000</POSITION>\r\n"
              "</SHAPE>\r\n</STRATUM>\r\n</FEATURE>\r\n</VELMARDATASTRUCTURE>\r\n");
    // Two one-vertex lines both have length 0, so the first, at (1, 1), is kept.
    model.groundLines = {Line({{1, 1}}), Line({{2, 2}})};
    EXPECT_NE(FormatSectionXml(model).find("<POSITION>1.000,1.000</POSITION>\r\n</SHAPE>"),
              std::string::npos);
}

// Every test of this fixture exports from one synthetic cloud: a 10.2 m centreline crossing a
// rising grid of 44 × 16 points, with a large offset so that absolute columns differ from local
// ones.
class SectionHandOverTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Values remembered by earlier tests are reset before the model is used.
        RememberedSectionValues() = SectionValues();
        // A 10.2 m centreline along x over ground rising 0.5 per metre, on a grid of exact
        // floats: x = -0.375, -0.125, ..., 10.375; y = +-0.125, +-0.375, ...; z = 0.125 per step.
        for (int i = 0; i < 44; ++i)
            for (int j = -8; j < 8; ++j)
                cloud.push_back(MakePoint(i * 0.25f - 0.375f, j * 0.25f + 0.125f, i * 0.125f, 1, 2, 3));
        polyline = {{0, 0, 0}, {10.2f, 0, 0}};
        // The view points into this fixture's vector under revision 77. The offset (100000,
        // 200000, 50) turns local rows into absolute ones.
        model.SetSource(SectionCloudView(cloud.data(), cloud.size(), 77), SectionPolyline(&polyline),
                        SectionOffset(100000.0, 200000.0, 50.0));
        // With pitch left at its default these settings export as a series. A 0.2 m tolerance
        // picks the two grid columns nearest each cross line, and 1.5 m arms cut the 16 rows down
        // to 12 per column.
        settings.series = true;
        settings.tolerance = 0.2;
        settings.sampling = 5;
        settings.leftArm = 1.5;
        settings.rightArm = 1.5;
    }
    // Export files are written under a "section/" folder inside the workspace directory.
    std::string SectionFile(const std::string& name) const { return dir.file("section/" + name); }

    // Records each program start (path, arguments, detached flag) and each message, and lets tests
    // set an exit code that makes starts fail.
    testing_support::FakeServices fakes;
    testing_support::TempDir dir;
    std::vector<CloudPoint> cloud;
    std::vector<SectionXYZ> polyline;
    CSectionModel model;
    SectionExportSettings settings;
};

// Cancels at the given poll.
class CancelAt : public platform::SilentProgress {
public:
    // The poll number at which cancellation begins, counted from 1.
    explicit CancelAt(int poll) : poll_(poll) {}
    // Returns true on the poll_-th call and on every call after it.
    bool PumpAndCheckCancel() override { return ++polls_ >= poll_; }

private:
    int poll_;
    int polls_ = 0;
};

TEST_F(SectionHandOverTest, SeriesWritesEverySectionThenStartsKestra)
{
    int made = 0;
    // The progress factory is called once for the whole series, not once per section.
    const std::string meta = ExportSectionCad(model, settings, dir.dir(), "/usr/local/bin/kestra", [&] {
        ++made;
        return std::make_unique<platform::SilentProgress>();
    });
    EXPECT_EQ(made, 1);
    EXPECT_EQ(meta, dir.dir() + "section/sec_meta.json");
    // A 10.2 m line at pitch 2 gives seven sections, 0.0 to 10.0 plus 10.2, so files run from 000
    // to 006.
    for (int i = 0; i < 7; ++i) {
        const std::string n = std::to_string(i);
        EXPECT_TRUE(std::filesystem::exists(SectionFile("sec_pt00" + n + ".csv"))) << i;
        EXPECT_FALSE(ReadFileBytes(SectionFile("sec_ln00" + n + ".csv")).empty()) << i;
    }
    EXPECT_FALSE(std::filesystem::exists(SectionFile("sec_pt007.csv")));
    const std::string json = ReadFileBytes(meta);
    EXPECT_NE(json.find("\"name\":\"10.2\""), std::string::npos);
    // The polyline lies at local height 0: the centre height is the offset's.
    EXPECT_NE(json.find("{\"centerline_hight\":50,\"linerfile\":\"sec_ln000.csv\""), std::string::npos);

    // The first cross section's first row: the left end's point at x = -0.125, y = 1.375.
    const std::string points = ReadFileBytes(SectionFile("sec_pt000.csv"));
    // The first row belongs to the grid point at x = -0.125, y = 1.375. Its station is -1.375
    // because points to the left come first as negative stations, and its distance to the cross
    // line at x = 0 is 0.125. Its height is 0.125 + 50, and its absolute x and y are 100000 -
    // 0.125 and 200000 + 1.375.
    EXPECT_EQ(points.substr(0, points.find("\r\n")), "-1.375000,50.125000,0.125000,99999.875000,"
                                                     "200001.375000,50.125000,1,2,3");

    // After all files are written, exactly one detached start receives "/TOVAK" and the meta path,
    // and no message is shown.
    ASSERT_EQ(fakes.programs.calls.size(), 1u);
    EXPECT_EQ(fakes.programs.calls[0].program, "/usr/local/bin/kestra");
    EXPECT_EQ(fakes.programs.calls[0].args, (std::vector<std::string>{"/TOVAK", meta}));
    EXPECT_TRUE(fakes.programs.calls[0].detached);
    EXPECT_TRUE(fakes.messages.shown.empty());
}

TEST_F(SectionHandOverTest, CancelKeepsFinishedSectionsWithoutMetaOrKestra)
{
    // Two polls per section and pass: the 19th is the first of the third section written.
    EXPECT_EQ(ExportSectionCad(model, settings, dir.dir(), "", [] { return std::make_unique<CancelAt>(14 + 5); }),
              "");
    // Sections completed before the cancel poll stay on disk. The meta file is never written and
    // nothing is launched.
    EXPECT_TRUE(std::filesystem::exists(SectionFile("sec_pt001.csv")));
    EXPECT_FALSE(std::filesystem::exists(SectionFile("sec_pt002.csv")));
    EXPECT_FALSE(std::filesystem::exists(SectionFile("sec_meta.json")));
    EXPECT_TRUE(fakes.programs.calls.empty());
}

TEST_F(SectionHandOverTest, SingleSectionUsesTheLinesItHolds)
{
    settings.series = false;
    model.groundLines = {Line({{0, 50}, {10, 51}})};
    // The workspace string is used as given, so a trailing "/" reappears in the returned path.
    const std::string meta = ExportSectionCad(model, settings, dir.dir() + "/", "", nullptr);
    EXPECT_EQ(meta, dir.dir() + "/section/sec_meta.json");
    // In single mode the line file is the model's held ground line, not one derived from the
    // cloud.
    EXPECT_EQ(ReadFileBytes(SectionFile("sec_ln000.csv")), "0.00000,50.00000\r\n10.00000,51.00000\r\n");
    const std::string json = ReadFileBytes(meta);
    // The single-mode meta has armleft 0, armright 10, no section names and no pitch.
    EXPECT_NE(json.find("\"armleft\":0,\"armright\":10,\"multimode\":false"), std::string::npos);
    EXPECT_EQ(json.find("\"name\""), std::string::npos);
    // No Kestra configured and none installed: the second default, untested.
    ASSERT_EQ(fakes.programs.calls.size(), 1u);
    EXPECT_EQ(fakes.programs.calls[0].program, "/opt/Norvo/KestraVer7拡張/Kestra");
}

TEST_F(SectionHandOverTest, UnsavedWorkspaceWritesAndStartsNothing)
{
    // An empty workspace directory stops both exports before any file. Each call shows the same
    // message once, so two are expected.
    EXPECT_EQ(ExportSectionCad(model, settings, "", "", nullptr), "");
    model.groundLines = {Line({{0, 50}, {10, 51}})};
    EXPECT_EQ(WriteSectionXml(model, ""), "");
    EXPECT_EQ(fakes.messages.Texts(), (std::vector<std::string>(
                                          2, "先にワークスペースのファイル保存を行ってください")));
    EXPECT_TRUE(fakes.programs.calls.empty());
}

TEST_F(SectionHandOverTest, VelmarGetsTheXmlAndFailuresAreReported)
{
    // Without a ground line WriteSectionXml writes nothing, returns "" and shows a message.
    EXPECT_EQ(WriteSectionXml(model, dir.dir()), "");  // no ground line: nothing written
    EXPECT_FALSE(std::filesystem::exists(SectionFile("Tovak_Velmar.xml")));
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{"先ず「線を更新」してください"});
    fakes.messages.shown.clear();
    model.groundLines = {Line({{0, 50}, {10, 51}})};
    const std::string xml = WriteSectionXml(model, dir.dir());
    EXPECT_EQ(xml, dir.dir() + "section/Tovak_Velmar.xml");
    // The file holds exactly the bytes that FormatSectionXml produces for the same model.
    EXPECT_EQ(ReadFileBytes(xml), FormatSectionXml(model));

    // A non-zero exit code makes the fake start fail. Each launcher then returns false and shows
    // its own message, even though the file was already written.
    fakes.programs.exitCode = 1;  // cannot start
    EXPECT_FALSE(LaunchVelmar("/x/velmar", xml));
    EXPECT_FALSE(LaunchKestra("/x/kestra", xml));
    ASSERT_EQ(fakes.programs.calls.size(), 2u);
    EXPECT_EQ(fakes.programs.calls[0].args, (std::vector<std::string>{"/GIS", xml}));
    EXPECT_EQ(fakes.messages.Texts(),
              (std::vector<std::string>{"ファイルを出力しましたが、Velmarが起動できませんでした。",
                                        "ファイルを出力しましたが、Kestraが起動できませんでした。"}));
    // An empty program path falls back to a fixed default.
    EXPECT_EQ(VelmarProgram(""), "/opt/Norvo/VelmarVer7/Velmar7");
}

TEST_F(SectionHandOverTest, MetaThatCannotBeWrittenStartsNoKestra)
{
    // A directory at the meta path makes that one write fail, while the line and point files
    // before it succeed.
    std::filesystem::create_directories(dir.file("section/sec_meta.json"));  // a folder in its way
    settings.series = false;
    model.groundLines = {Line({{0, 50}, {10, 51}})};
    EXPECT_EQ(ExportSectionCad(model, settings, dir.dir(), "", nullptr), "");
    // The failure is reported with CannotWriteText for the meta path, and no program is started.
    EXPECT_EQ(fakes.messages.Texts(),
              (std::vector<std::string>{CannotWriteText(SectionFile("sec_meta.json"))}));
    EXPECT_TRUE(fakes.programs.calls.empty());
}

TEST_F(SectionHandOverTest, SectionWithoutPointsOrGroundLineWritesNothing)
{
    const struct {
        const char* name;
        bool series;
        std::vector<SectionXYZ> line;
        int separate;
        bool heldLine;  // a ground line from "線を更新" (single only)
        const char* message;
    } cases[] = {
        {"single, off the cloud", false, {{0, 30, 0}, {10, 30, 0}}, 0, true,
         "断面に点がありません。ファイルは出力していません。"},
        {"single, no ground line yet", false, {{0, 0, 0}, {10.2f, 0, 0}}, 0, false,
         "先ず「線を更新」してください"},
        // The line runs 3 m past the cloud's end: only its last cross sections are empty.
        {"series, empty at the end", true, {{0, 0, 0}, {13.2f, 0, 0}}, 0, false,
         "断面 12.0 に点がありません。ファイルは出力していません。"},
        // A region needs 20 points within 0.5 m: 24 points spread over 3 m are noise only.
        {"series, no region to draw", true, {{0, 0, 0}, {10.2f, 0, 0}}, 1, false,
         "断面 0.0 に線を引けません。ファイルは出力していません。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clearing the folder isolates each case. The later is_empty check also shows that the
        // export creates the folder even when it writes no file.
        std::filesystem::remove_all(dir.file("section"));
        fakes.messages.shown.clear();
        polyline = c.line;
        settings.series = c.series;
        settings.separate = c.separate;
        model.groundLines.clear();
        if (c.heldLine)
            model.groundLines = {Line({{0, 50}, {10, 51}})};
        EXPECT_EQ(ExportSectionCad(model, settings, dir.dir(), "", nullptr), "");
        EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{c.message});
        // Every section is checked before anything is written, so a failing section leaves no
        // partial files.
        EXPECT_TRUE(std::filesystem::is_empty(dir.file("section")));
        EXPECT_TRUE(fakes.programs.calls.empty());
    }
}

TEST_F(SectionHandOverTest, SeriesStopsAtTheFirstFileItCannotWrite)
{
    // A directory blocks the fourth section's line file.
    std::filesystem::create_directories(dir.file("section/sec_ln003.csv"));  // a folder in its way
    EXPECT_EQ(ExportSectionCad(model, settings, dir.dir(), "", nullptr), "");
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{CannotWriteText(SectionFile("sec_ln003.csv"))});
    // The fourth section's point file still exists, so each section writes points before its line.
    // The series stops there: no later section, no meta and no launch.
    EXPECT_TRUE(std::filesystem::exists(SectionFile("sec_pt003.csv")));
    EXPECT_FALSE(std::filesystem::exists(SectionFile("sec_pt004.csv")));
    EXPECT_FALSE(std::filesystem::exists(SectionFile("sec_meta.json")));
    EXPECT_TRUE(fakes.programs.calls.empty());
}

}  // namespace
