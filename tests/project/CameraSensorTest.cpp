#include "project/ProjectData.h"

#include "PhotoFixtures.h"
#include "support/FakeServices.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <unistd.h>

namespace fs = std::filesystem;
using platform::Answer;
using platform::MsgButtons;
using testing_support::ExifTags;
using testing_support::FakeServices;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using testing_support::WriteJpeg;

namespace {

const char* kNoSensorData = "exif情報のカメラセンサーデータが取得できません\n1/2.3インチ型センサーの一般値を適用して計算を続行"
                            "します\n\nよろしいですか ?";

// A program folder with the command file and the sensor database, and one photo.
class CameraSensorTest : public ::testing::Test {
protected:
    TempDir tmp;
    FakeServices fakes;
    CProjectData project;
    std::string database;
    std::string photo;

    void SetUp() override
    {
        fs::create_directories(tmp.dir() + "sys");
        WriteFileBytes(tmp.dir() + "sys/_sfmPipeline.txt", "tool %f_option%\n");
        database = tmp.dir() + "sys/sensor_width_camera_database.txt";
        platform::SetAppDirForTesting(tmp.dir());
        photo = tmp.file("p0.jpg");
        project.images = {photo, tmp.file("p1.jpg")};
    }
    void TearDown() override { platform::SetAppDirForTesting(""); }

    static ExifTags Camera(double f, std::uint16_t f35, std::uint32_t w, std::uint32_t h)
    {
        ExifTags t;
        t.make = "Canon ";
        t.model = " Canon PowerShot X";
        t.focalLength = Exiv2::Rational(static_cast<int>(f * 10), 10);
        t.focalLength35 = f35;
        t.pixelX = w;
        t.pixelY = h;
        return t;
    }
};

TEST_F(CameraSensorTest, ExactNameAfterTrimAndUpperCaseWritesNothing)
{
    const std::string db = "DJI FC330;6.17\r\n  canon canon powershot x ;6.17\r\nNIKON D750;35.9\r\n";
    WriteFileBytes(database, db);
    ExifTags tags = Camera(4.5, 24, 4000, 3000);
    WriteJpeg(photo, 40, 30, &tags);
    project.exifUsable = 0;

    EXPECT_EQ(project.LookupCameraSensor(), 1);
    EXPECT_EQ(ReadFileBytes(database), db);
    EXPECT_EQ(project.exifUsable, 1);
    EXPECT_EQ(project.paths.cameraDatabase, database);
    EXPECT_TRUE(fakes.messages.shown.empty());
}

// What is appended when the database does not name the camera: the derived width, else the
// width of the last entry whose name contains the model, else (after asking) 6.2.
struct AppendCase {
    const char* name;
    double f;
    std::uint16_t f35;
    std::uint32_t w, h;
    const char* databaseLines;
    std::vector<Answer> answers;
    int result;
    const char* appended;  // the bytes after the old ones; nullptr: the database stays as it was
    bool asked;
};

class CameraSensorAppendTest : public CameraSensorTest, public ::testing::WithParamInterface<AppendCase> {};

TEST_P(CameraSensorAppendTest, AppendsTheEntryOnANewLine)
{
    const AppendCase& c = GetParam();
    WriteFileBytes(database, c.databaseLines);
    ExifTags tags = Camera(c.f, c.f35, c.w, c.h);
    WriteJpeg(photo, 40, 30, &tags);
    fakes.messages.answers.assign(c.answers.begin(), c.answers.end());

    EXPECT_EQ(project.LookupCameraSensor(), c.result);
    std::string expected = c.databaseLines;
    if (c.appended)
        expected += c.appended;
    EXPECT_EQ(ReadFileBytes(database), expected);
    ASSERT_EQ(fakes.messages.shown.size(), c.asked ? 1u : 0u);
    if (c.asked) {
        EXPECT_EQ(fakes.messages.shown[0].text, kNoSensorData);
        EXPECT_EQ(fakes.messages.shown[0].buttons, MsgButtons::OkCancel);
    }
    EXPECT_EQ(project.exifUsable, 1);
}

INSTANTIATE_TEST_SUITE_P(
    Widths, CameraSensorAppendTest,
    ::testing::Values(
        // The entry ends as the file's lines end; a last line without one gets one first.
        AppendCase{"Derived", 4.5, 24, 4000, 3000, "DJI FC330;6.17", {}, 1,
                   "\r\nCANON CANON POWERSHOT X;6.49005\r\n", false},
        AppendCase{"LastSimilarEntry", 0, 24, 4000, 3000,
                   "CANON POWERSHOT X;5.1\nNIKON CANON POWERSHOT X2;7.25\nDJI FC330;6.17\n", {}, 1,
                   "CANON CANON POWERSHOT X;7.25000\n", false},
        AppendCase{"GeneralValueAfterOk", 0, 24, 4000, 3000, "DJI FC330;6.17", {Answer::Ok}, 1,
                   "\r\nCANON CANON POWERSHOT X;6.20000\r\n", true},
        AppendCase{"DeclinedWritesNothing", 0, 24, 4000, 3000, "DJI FC330;6.17", {Answer::Cancel}, 0, nullptr, true},
        // A 35 mm focal length of 0 would give an infinite width: never written.
        AppendCase{"InfiniteWidthFallsBack", 4.5, 0, 4000, 3000, "DJI FC330;6.17", {Answer::Ok}, 1,
                   "\r\nCANON CANON POWERSHOT X;6.20000\r\n", true},
        AppendCase{"NoPixelSizeFallsBack", 4.5, 24, 0, 0, "CANON POWERSHOT X;5.1", {}, 1,
                   "\r\nCANON CANON POWERSHOT X;5.10000\r\n", false},
        // Neither a name without ";" nor an entry that starts with ";" counts.
        AppendCase{"MalformedLinesIgnored", 0, 24, 4000, 3000, "CANON CANON POWERSHOT X\n;7.5\n", {Answer::Ok}, 1,
                   "CANON CANON POWERSHOT X;6.20000\n", true},
        AppendCase{"CrLfFileWithoutAFinalLineEnd", 4.5, 24, 4000, 3000, "DJI FC330;6.17\r\nDJI FC220;6.17", {}, 1,
                   "\r\nCANON CANON POWERSHOT X;6.49005\r\n", false}),
    [](const auto& info) { return std::string(info.param.name); });

// EXIF text is the photo's: it becomes a key without control characters or ";", with single
// blanks; each camera is written once, and a model of nothing but such text is no model.
TEST_F(CameraSensorTest, HostileExifTextBecomesOneCleanEntry)
{
    struct Case {
        std::optional<std::string> make;
        std::string model;
        const char* line;  // nullptr: no model, nothing written
    } const cases[] = {
        {"Canon", "Cam5\nEVIL LINE;99", "CANON CAM5EVIL LINE99;6.49005"},
        {std::nullopt, " PowerShot   X ", "POWERSHOT X;6.49005"},
        {"", "PowerShot X", "POWERSHOT X;6.49005"},
        {" Ca;non\t ", "X\r", "CANON X;6.49005"},
        {"Canon", "\x01\x02 \x7f", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const std::string db = "DJI FC330;6.17\n";
        WriteFileBytes(database, db);
        ExifTags tags = Camera(4.5, 24, 4000, 3000);
        tags.make = c.make;
        tags.model = c.model;
        WriteJpeg(photo, 40, 30, &tags);
        fakes.messages.shown.clear();
        for (int lookup = 0; lookup < 2; ++lookup)  // the second finds the entry of the first
            EXPECT_EQ(project.LookupCameraSensor(), c.line ? 1 : 0);
        EXPECT_EQ(ReadFileBytes(database), c.line ? db + c.line + "\n" : db);
        EXPECT_EQ(fakes.messages.shown.size(), c.line ? 0u : 2u);
    }
}

TEST_F(CameraSensorTest, PhotoWithoutExifGivesTheFocalOptionFromItsWidth)
{
    WriteFileBytes(database, "DJI FC330;6.17");
    WriteJpeg(photo, 40, 30);
    project.pipelineCommands = {"tool %f_option%"};

    EXPECT_EQ(project.LookupCameraSensor(), 0);
    EXPECT_EQ(project.exifUsable, 0);
    EXPECT_EQ(project.pixelWidth, 40);
    EXPECT_EQ(project.ExpandCommand(0), "tool -f 48");
    EXPECT_EQ(ReadFileBytes(database), "DJI FC330;6.17");
    EXPECT_TRUE(fakes.messages.shown.empty());
}

TEST_F(CameraSensorTest, ExifWithoutModelUsesTheGeneralFocalLength)
{
    WriteFileBytes(database, "DJI FC330;6.17");
    ExifTags tags;
    tags.make = "Canon";
    WriteJpeg(photo, 40, 30, &tags);

    EXPECT_EQ(project.LookupCameraSensor(), 0);
    EXPECT_EQ(fakes.messages.Texts(),
              std::vector<std::string>{"Exif属性にカメラモデル名が含まれていないため、一般値が使用されます"});
    EXPECT_EQ(project.exifUsable, 0);
    EXPECT_EQ(project.pixelWidth, 40);
    EXPECT_EQ(ReadFileBytes(database), "DJI FC330;6.17");
}

TEST_F(CameraSensorTest, FailuresLeaveTheDatabaseAndStopTheLookupOnly)
{
    // No photo at all.
    CProjectData empty;
    EXPECT_EQ(empty.LookupCameraSensor(), 0);

    // No database beside the program: EXIF usable stays set.
    ExifTags tags = Camera(4.5, 24, 4000, 3000);
    WriteJpeg(photo, 40, 30, &tags);
    project.exifUsable = 0;
    EXPECT_EQ(project.LookupCameraSensor(), 0);
    EXPECT_EQ(project.exifUsable, 1);
    EXPECT_FALSE(fs::exists(database));

    // A read-only database is not rewritten.
    WriteFileBytes(database, "DJI FC330;6.17");
    fs::permissions(database, fs::perms::owner_read);
    if (::access(database.c_str(), W_OK) != 0) {  // root may write anyway
        EXPECT_EQ(project.LookupCameraSensor(), 0);
        EXPECT_EQ(ReadFileBytes(database), "DJI FC330;6.17");
    }
    fs::permissions(database, fs::perms::owner_all);

    // A first photo that is not an image: said so, settings unchanged.
    WriteFileBytes(photo, "not a photo");
    project.exifUsable = 1;
    project.pixelWidth = 7;
    EXPECT_EQ(project.LookupCameraSensor(), 0);
    ASSERT_EQ(fakes.messages.shown.size(), 1u);
    EXPECT_EQ(fakes.messages.shown[0].text, photo + "\nファイルを開けません。");
    EXPECT_EQ(project.exifUsable, 1);
    EXPECT_EQ(project.pixelWidth, 7);
    EXPECT_EQ(ReadFileBytes(database), "DJI FC330;6.17");
}

}  // namespace
