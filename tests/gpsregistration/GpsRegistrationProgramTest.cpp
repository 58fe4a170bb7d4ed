// The GpsRegistration program as the pipeline runs it, over the stand-in converter: what it
// writes on success, and that a failure writes nothing.
#include "platform/ChildProcess.h"
#include "sfm/LocalOrigin.h"
#include "sfm/SfmData.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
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
    int Run(const std::vector<std::string>& args)
    {
        const char* bin = std::getenv("TOVAK_BIN_DIR");
        platform::ChildProcess child;
        if (!child.Start(std::string(bin ? bin : ".") + "/GpsRegistration", args, "",
                         platform::ChildProcess::Output::Discard))
            return -1;
        child.WaitFor(-1);
        return child.Exited() ? child.ExitCode() : -1;
    }
    std::vector<std::string> Args(const std::string& zone) const
    {
        return {"-i", scene, "-o", scene, "-z", zone, "-r", tools + "openMVG_main_geodesy_registration_to_gps_position"};
    }
};

TEST_F(ProgramTest, WritesTheLocalSceneAndItsOrigin)
{
    ASSERT_EQ(Run(Args("9")), 0);
    Eigen::Vector3d o;
    ASSERT_TRUE(sfm::ReadLocalOrigin(origin, &o));
    EXPECT_NEAR(o.x(), -6900, 1500);
    EXPECT_NEAR(o.y(), -35000, 1500);
    sfm::SfmData registered;
    std::string error;
    ASSERT_TRUE(registered.LoadFile(scene, &error)) << error;
    ASSERT_EQ(registered.Poses().size(), 12u);
    for (const sfm::Pose& pose : registered.Poses())
        EXPECT_LT(pose.center.norm(), 30.0);
    EXPECT_TRUE(registered.Views().front().hasPrior);  // the priors stay as they were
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

TEST_F(ProgramTest, FailuresWriteNothing)
{
    struct Case {
        const char* name;
        std::vector<std::string> args;
    } cases[] = {
        {"zone out of range", Args("20")},
        {"zone not a number", Args("9x")},
        {"no converter beside the named tool",
         {"-i", scene, "-o", scene, "-z", "9", "-r", dir.dir() + "nowhere/openMVG_main_geodesy_registration_to_gps_position"}},
        {"missing input", {"-i", recon + "none.bin", "-o", scene, "-z", "9", "-r", tools + "x"}},
        {"unknown option", {"-i", scene, "-o", scene, "-z", "9", "-M", "1"}},
        {"no -r", {"-i", scene, "-o", scene, "-z", "9"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.args), 1);
        EXPECT_EQ(ReadFileBytes(scene), sample);
        EXPECT_FALSE(fs::exists(origin));
    }
    // A scene whose photos have no GPS.
    std::string noGps = sample;
    for (std::size_t at = 0; (at = noGps.find("\"use_pose_center_prior\": true", at)) != std::string::npos;)
        noGps.replace(at, 29, "\"use_pose_center_prior\": false");
    WriteFileBytes(scene, noGps);
    EXPECT_EQ(Run(Args("9")), 1);
    EXPECT_EQ(ReadFileBytes(scene), noGps);
    EXPECT_FALSE(fs::exists(origin));
}

}  // namespace
