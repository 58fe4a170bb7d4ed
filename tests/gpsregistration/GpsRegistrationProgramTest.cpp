// The GpsRegistration program as the pipeline runs it, over the stand-in converter: what it
// writes and prints on success, and that a failure writes nothing and says why in Japanese.
#include "sfm/LocalOrigin.h"
#include "sfm/SfmData.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

namespace {

struct ProgramTest : ::testing::Test {
    testing_support::TempDir dir;
    std::string tools = dir.dir() + "mvg/", recon = dir.dir() + "reconstruction_sequential/";
    std::string scene = recon + "sfm_data.bin", origin = recon + "local_frame_origin.txt";
    std::string sample;

    ProgramTest()
    {
        fs::create_directories(tools);
        fs::create_directories(recon);
        const char* testBin = std::getenv("TOVAK_TEST_BIN_DIR");
        fs::create_symlink(std::string(testBin ? testBin : ".") + "/tovak_standin_tool",
                           tools + "openMVG_main_ConvertSfM_DataFormat");
        const char* data = std::getenv("TOVAK_TEST_DATA");
        sample = ReadFileBytes(std::string(data ? data : ".") + "/reconstruction/sfm_data_no_gps.json");
        WriteFileBytes(scene, sample);  // the stand-ins' ".bin" holds the JSON text
    }
    static std::string LastLine(const std::string& printed)
    {
        std::istringstream lines(printed);
        std::string last;
        for (std::string line; std::getline(lines, line);)
            last = line;
        return last;
    }
    std::vector<std::string> Args(const std::string& zone) const
    {
        return {"-i", scene, "-o", scene, "-z", zone, "-r", tools + "openMVG_main_geodesy_registration_to_gps_position"};
    }
};

TEST_F(ProgramTest, WritesTheLocalSceneAndItsOriginAndNamesTheOriginsAxes)
{
    // The photos were taken in zone 9 near X（南北） -35,500 and Y（東西） -6,600: the origin file
    // keeps x east and y north, the report says X north first. ECEF's axes are the earth's.
    const struct {
        const char* zone;
        Eigen::Vector3d near, within;  // the origin file's x, y, z
        const char* line;              // printf of the origin line from the file's x, y, z
    } cases[] = {
        {"9", {-6600, -35500, 60}, {1500, 1500, 100},
         "ローカル原点 (平面直角座標系 第 9 系): X（南北） %2$.3f, Y（東西） %1$.3f, Z（標高） %3$.3f\n"},
        {"0", {-3960000, 3350000, 3700000}, {100000, 100000, 100000},
         "ローカル原点 (地心直交座標 ECEF): X %1$.3f, Y %2$.3f, Z %3$.3f\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.zone);
        WriteFileBytes(scene, sample);
        const testing_support::ProgramRun run = testing_support::RunOurProgram("GpsRegistration", Args(c.zone));
        ASSERT_EQ(run.exitCode, 0) << run.printed;
        Eigen::Vector3d o;
        ASSERT_TRUE(sfm::ReadLocalOrigin(origin, &o));
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(o[i], c.near[i], c.within[i]) << i;
        char line[256];
        std::snprintf(line, sizeof line, c.line, o.x(), o.y(), o.z());
        EXPECT_NE(run.printed.find(line), std::string::npos) << line << run.printed;
        sfm::SfmData registered;
        std::string error;
        ASSERT_TRUE(registered.LoadFile(scene, &error)) << error;
        ASSERT_EQ(registered.Poses().size(), 12u);
        for (const sfm::Pose& pose : registered.Poses())
            EXPECT_LT(pose.center.norm(), 30.0);
        EXPECT_TRUE(registered.Views().front().hasPrior);  // the priors stay as they were
    }
}

TEST_F(ProgramTest, ACalibrationTheReconstructionMovedIsReported)
{
    // The real tools' listing of the same photos: their reconstruction moved the principal
    // point 36 px down (7.4 % of the height). The listing is found in the matches folder
    // beside the reconstruction's folder, or where -l says.
    const std::string listing = ReadFileBytes(std::string(std::getenv("TOVAK_TEST_DATA")) +
                                              "/reconstruction/sfm_data_image_listing.json");
    const std::string elsewhere = dir.dir() + "listing.json";
    fs::create_directories(dir.dir() + "matches");
    WriteFileBytes(dir.dir() + "matches/sfm_data.json", listing);
    WriteFileBytes(elsewhere, listing);
    const std::string warning = "警告: 復元でカメラの内部標定が写真の情報から変わりました: 焦点距離 600.0 → 589.5 px "
                                "(-1.7 %), 主点 (320.0, 240.0) → (323.8, 275.7) px (幅の +0.6 %, 高さの +7.4 %)。";
    std::vector<std::string> withListing = Args("9");
    withListing.insert(withListing.end(), {"-l", elsewhere});
    for (const std::vector<std::string>& args : {Args("9"), withListing}) {
        WriteFileBytes(scene, sample);
        const testing_support::ProgramRun run = testing_support::RunOurProgram("GpsRegistration", args);
        EXPECT_EQ(run.exitCode, 0) << run.printed;
        EXPECT_EQ(run.printed.rfind(warning, 0), 0u) << run.printed;  // printed first, before the fit
        EXPECT_NE(run.printed.find("GPS 座標合わせ: カメラ 12 台"), std::string::npos) << run.printed;
    }

    // Without a listing the check is not made, and the run says so.
    fs::remove(dir.dir() + "matches/sfm_data.json");
    WriteFileBytes(scene, sample);
    const testing_support::ProgramRun run = testing_support::RunOurProgram("GpsRegistration", Args("9"));
    EXPECT_EQ(run.exitCode, 0) << run.printed;
    EXPECT_NE(run.printed.find("写真一覧を読めないため、カメラの内部標定を確かめていません"), std::string::npos)
        << run.printed;
    EXPECT_EQ(run.printed.find("警告"), std::string::npos) << run.printed;
}

TEST_F(ProgramTest, FailuresWriteNothingAndSayWhyInJapanese)
{
    // A scene whose photos have no GPS.
    std::string noGps = sample;
    for (std::size_t at = 0; (at = noGps.find("\"use_pose_center_prior\": true", at)) != std::string::npos;)
        noGps.replace(at, 29, "\"use_pose_center_prior\": false");
    const std::string kept = " シーンは変更していません。";
    const std::string usage = "  -z 0: 地心直交座標 (ECEF), 1〜19: 平面直角座標系の系番号";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        std::string lastLine;  // its start, when the rest is the scene reader's
        std::string text = "";
    } cases[] = {
        {"zone out of range", Args("20"),
         "座標系 \"20\" はありません (0: 地心直交座標 ECEF, 1〜19: 平面直角座標系の系番号)。" + kept},
        {"zone not a number", Args("9x"),
         "座標系 \"9x\" はありません (0: 地心直交座標 ECEF, 1〜19: 平面直角座標系の系番号)。" + kept},
        {"no converter beside the named tool",
         {"-i", scene, "-o", scene, "-z", "9", "-r", dir.dir() + "nowhere/openMVG_main_geodesy_registration_to_gps_position"},
         "シーンを読めません: "},
        {"missing input", {"-i", recon + "none.bin", "-o", scene, "-z", "9", "-r", tools + "x"}, "シーンを読めません: "},
        {"unknown option", {"-i", scene, "-o", scene, "-z", "9", "-M", "1"}, usage},
        {"no -r", {"-i", scene, "-o", scene, "-z", "9"}, usage},
        {"photos without GPS", Args("9"),
         "GPS による座標合わせができません: 配置されたカメラに使える GPS 位置がありません。" + kept, noGps},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string before = c.text.empty() ? sample : c.text;
        WriteFileBytes(scene, before);
        const testing_support::ProgramRun run = testing_support::RunOurProgram("GpsRegistration", c.args);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(LastLine(run.printed).rfind(c.lastLine, 0), 0u) << run.printed;
        if (c.lastLine == usage)
            EXPECT_EQ(run.printed.rfind("使い方: GpsRegistration -i sfm_data.bin ", 0), 0u) << run.printed;
        EXPECT_EQ(ReadFileBytes(scene), before);
        EXPECT_FALSE(fs::exists(origin));
    }
}

}  // namespace
