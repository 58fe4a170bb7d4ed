#include "project/PipelineRun.h"

#include "GpsSite.h"
#include "QtTestApp.h"
#include "frame/OutputWnd.h"
#include "project/ProgressDialog.h"
#include "project/ProjectData.h"
#include "sfm/LocalOrigin.h"
#include "sfm/SfmData.h"
#include "standin/StandinInstall.h"
#include "support/FakeServices.h"
#include "support/ProgramRun.h"
#include "support/TempDir.h"

#include <Eigen/Geometry>
#include <QMainWindow>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace fs = std::filesystem;
using testing::ElementsAre;
using testing::MatchesRegex;
using testing_support::FakeServices;
using testing_support::ReadFileBytes;
using testing_support::StandinInstall;
using testing_support::TempDir;
using testing_support::WriteFileBytes;
using Strings = std::vector<std::string>;

namespace {

const char* kDone = "計算が終了しました";
const char* kCancelled = "計算が中断されました";
const char* kFailed = "何らかの原因により、計算が完了できませんでした";
const char* kElapsed = "Total days:0, 00:00'[0-5][0-9]\"";

// A project "site.tvp" in a temporary folder, run against the stand-in tools.
class RunTest : public ::testing::Test {
protected:
    testing_support::UsesTestApp app_;
    TempDir tmp;
    FakeServices fakes;
    StandinInstall install{tmp.dir()};
    CProjectData p;
    COutputList log;
    std::string out, mvs, matches;

    void SetUp() override
    {
        pipeline_testing::SetStepPause(0);
        p.paths.projectFile = tmp.dir() + "site.tvp";
        out = tmp.dir() + "site/outReconstruction";
        mvs = out + "/mvs";
        matches = out + "/matches";
        p.images = {tmp.dir() + "site/images/a.jpg", tmp.dir() + "site/images/b.jpg"};
    }
    void TearDown() override { pipeline_testing::SetStepPause(2000); }

    void Gcps(int n)
    {
        p.gcps.clear();
        for (int i = 1; i <= n; ++i) {
            p.gcps[i].X = p.gcps[i].Y = p.gcps[i].Z = i;
            p.SetObservation(0, i, CPoint2D(10.0 * i, 20.0 * i));
        }
    }
    // A full earlier run's folders, with a file in each.
    void EarlierRun(bool sceneMvs)
    {
        fs::create_directories(mvs);
        fs::create_directories(matches);
        WriteFileBytes(mvs + "/scene_dense.ply", "old cloud");
        WriteFileBytes(matches + "/gcp_o.json", "old gcp");
        if (sceneMvs)
            WriteFileBytes(mvs + "/scene.mvs", "old scene");
    }
    Strings Log() const
    {
        Strings lines;
        for (int i = 0; i < log.count(); ++i)
            lines.push_back(log.item(i)->text().toStdString());
        return lines;
    }
    // The one closing message, with its icon.
    void ExpectClosing(const char* text, platform::MsgIcon icon) const
    {
        ASSERT_EQ(fakes.messages.shown.size(), 1u);
        EXPECT_EQ(fakes.messages.shown[0].text, text);
        EXPECT_EQ(fakes.messages.shown[0].buttons, platform::MsgButtons::Ok);
        EXPECT_EQ(fakes.messages.shown[0].icon, icon);
    }
    int Run() { return p.RunCalculation(&log); }
};

}  // namespace

TEST_F(RunTest, SkippedStepsAreNeitherLoggedNorRun)
{
    install.WritePipeline(
        "// five steps; the first and the third are skipped without EXIF GPS and with 2 GCPs\n"
        "%mvg_bin_dir%openMVG_main_geodesy_registration_to_gps_position -i a -o b %datum_number%\n"
        "\n"
        "%mvg_bin_dir%openMVG_main_SfM -i \"%matches_dir%/sfm_data.json\" -o \"%reconstruction_dir%\"\n"
        "\"%tovak_bin_dir%GcpMarge\" -i a -g \"%matches_dir%/gcp_o.json\" -o b\n"
        "  %mvg_bin_dir%openMVG_main_openMVG2openMVS -o \"%mvs_dir%/scene.mvs\"   // conversion\n"
        "%mvs_bin_dir%DensifyPointCloud scene.mvs -w \"%mvs_dir%\" %resolution%\n");
    Gcps(2);
    log.addItem(QStringLiteral("from the last run"));

    EXPECT_EQ(Run(), 1);

    const std::string t = install.toolDir;
    const std::string cmd1 = t + "openMVG_main_SfM -i \"" + matches + "/sfm_data.json\" -o \"" + out +
                             "/reconstruction_sequential\"";
    const std::string cmd3 = t + "openMVG_main_openMVG2openMVS -o \"" + mvs + "/scene.mvs\"   ";
    const std::string cmd4 = t + "DensifyPointCloud scene.mvs -w \"" + mvs + "\" --max-resolution 1280";
    EXPECT_THAT(Log(), ElementsAre("計算を開始します...", "STEP #1.", cmd1, "STEP #3.", cmd3, "STEP #4.", cmd4,
                                   MatchesRegex(kElapsed)));
    EXPECT_THAT(install.StepNames(),
                ElementsAre("openMVG_main_SfM", "openMVG_main_openMVG2openMVS", "DensifyPointCloud"));
    // Arguments arrive as split by the quotes, without them.
    EXPECT_THAT(install.Steps()[0], ElementsAre("openMVG_main_SfM", "-i", matches + "/sfm_data.json", "-o",
                                                out + "/reconstruction_sequential"));
    EXPECT_TRUE(fs::exists(matches + "/gcp_o.json"));  // written for 2 GCPs, merge skipped all the same
    ExpectClosing(kDone, platform::MsgIcon::Information);
    EXPECT_EQ(p.progress, nullptr);
    EXPECT_EQ(p.log, &log);
    EXPECT_FALSE(IsCalculationRunning());
}

TEST_F(RunTest, GcpMergeAndGpsStepsFollowTheSwitchAndTheGcpCount)
{
    install.WritePipeline(
        "%mvg_bin_dir%openMVG_main_geodesy_registration_to_gps_position -i a -o b\n"
        "\"%tovak_bin_dir%GcpMarge\" -i a -g \"%matches_dir%/gcp_o.json\" -o b\n"
        "%mvs_bin_dir%DensifyPointCloud scene.mvs -w \"%mvs_dir%\"\n");
    struct Case {
        int useExifGps, gcps;
        Strings steps;
        bool gcpFile;
    } cases[] = {
        {0, 1, {"DensifyPointCloud"}, false},
        {0, 2, {"DensifyPointCloud"}, true},
        {0, 3, {"GcpMarge", "DensifyPointCloud"}, true},
        {1, 3, {"openMVG_main_geodesy_registration_to_gps_position", "DensifyPointCloud"}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("EXIF GPS " + std::to_string(c.useExifGps) + ", GCPs " + std::to_string(c.gcps));
        fs::remove(install.recordFile);
        p.useExifGps = c.useExifGps;
        Gcps(c.gcps);
        Run();
        EXPECT_EQ(install.StepNames(), c.steps);
        EXPECT_EQ(fs::exists(matches + "/gcp_o.json"), c.gcpFile);
    }
}

TEST_F(RunTest, WithoutSurfaceTheMeshingStepAndAllAfterItAreLeftOut)
{
    install.WritePipeline(
        "%mvs_bin_dir%DensifyPointCloud scene.mvs -w \"%mvs_dir%\"\n"
        "%mvs_bin_dir%ReconstructMesh scene_dense.mvs -p scene_dense.ply -w \"%mvs_dir%\"\n"
        "\"%tovak_bin_dir%Skivra\" \"%mvs_dir%/scene_mesh_texture.obj\"\n");
    p.makeSurface = 0;
    Run();
    EXPECT_THAT(install.StepNames(), ElementsAre("DensifyPointCloud"));
    EXPECT_EQ(Log().size(), 4u);
    ExpectClosing(kDone, platform::MsgIcon::Information);

    fs::remove(install.recordFile);
    p.makeSurface = 1;
    Run();
    EXPECT_THAT(install.StepNames(), ElementsAre("DensifyPointCloud", "ReconstructMesh", "Skivra"));
}

TEST_F(RunTest, ResumeStartsAtTheFirstMeshingStepOnlyWhenSceneMvsExists)
{
    install.WritePipeline(
        "%mvg_bin_dir%openMVG_main_openMVG2openMVS -o \"%mvs_dir%/scene.mvs\"\n"
        "%mvs_bin_dir%DensifyPointCloud scene.mvs -w \"%mvs_dir%\"\n"
        "%mvs_bin_dir%ReconstructMesh scene_dense.mvs -p scene_dense.ply -w \"%mvs_dir%\"\n"
        "%mvs_bin_dir%TextureMesh scene_dense.mvs -w \"%mvs_dir%\"\n");
    p.makeSurface = 1;
    p.resume = 1;
    Gcps(3);

    EarlierRun(true);
    Run();
    EXPECT_THAT(install.StepNames(), ElementsAre("ReconstructMesh", "TextureMesh"));
    EXPECT_EQ(Log()[1], "STEP #2.");
    EXPECT_EQ(ReadFileBytes(mvs + "/scene_dense.ply"), "old cloud");  // no clean-up
    EXPECT_EQ(ReadFileBytes(matches + "/gcp_o.json"), "old gcp");     // not rewritten
    // The meshing tool dies on the earlier run's cloud, which has no view lists: the outcome
    // stays the last step's, and the crash is named after it.
    ExpectClosing("計算が終了しました\nSTEP #2 の ReconstructMesh が異常終了しました (シグナル 11)", platform::MsgIcon::Warning);

    // Without "scene.mvs" the same settings give a full run with clean-up.
    fs::remove_all(out);
    fs::remove(install.recordFile);
    EarlierRun(false);
    Run();
    EXPECT_THAT(install.StepNames(),
                ElementsAre("openMVG_main_openMVG2openMVS", "DensifyPointCloud", "ReconstructMesh", "TextureMesh"));
    EXPECT_NE(ReadFileBytes(matches + "/gcp_o.json"), "old gcp");
    EXPECT_NE(ReadFileBytes(mvs + "/scene_dense.ply"), "old cloud");
}

TEST_F(RunTest, TheLastStepAndTheDenseCloudDecideTheClosingMessage)
{
    const std::string densify = "%mvs_bin_dir%DensifyPointCloud scene.mvs -w \"%mvs_dir%\"";
    const std::string sfm = "%mvg_bin_dir%openMVG_main_SfM -o \"%reconstruction_dir%\"";
    struct Case {
        const char* name;
        std::string pipeline;
        std::string message;
        platform::MsgIcon icon;
        Strings steps;
        Strings reports;  // what the log says of the steps beside their commands
    } cases[] = {
        // An early failure does not decide the outcome; the first one is named after it.
        {"an early failure does not count", sfm + " --standin-exit=3\n" + densify + "\n",
         std::string(kDone) + "\nSTEP #0 の openMVG_main_SfM が終了コード 3 で終了しました", platform::MsgIcon::Warning,
         {"openMVG_main_SfM", "DensifyPointCloud"}, {"終了コード 3 で終了しました"}},
        {"the first of the early failures is named", densify + "\n" + sfm + " --standin-signal\n" + sfm +
         " --standin-exit=4\n" + sfm + " --standin-exit=2\n",
         std::string(kFailed) + "\nSTEP #1 の openMVG_main_SfM が異常終了しました (シグナル 9)", platform::MsgIcon::Error,
         {"DensifyPointCloud", "openMVG_main_SfM", "openMVG_main_SfM", "openMVG_main_SfM"},
         {"異常終了しました (シグナル 9)", "終了コード 4 で終了しました", "終了コード 2 で終了しました"}},
        {"an early failure before a cancel", densify + "\n" + sfm + " --standin-exit=5\n" + sfm + " --standin-exit=255\n",
         std::string(kCancelled) + "\nSTEP #1 の openMVG_main_SfM が終了コード 5 で終了しました", platform::MsgIcon::Error,
         {"DensifyPointCloud", "openMVG_main_SfM", "openMVG_main_SfM"}, {"終了コード 5 で終了しました"}},
        {"last step fails", densify + "\n" + sfm + " --standin-exit=2\n", kFailed, platform::MsgIcon::Error,
         {"DensifyPointCloud", "openMVG_main_SfM"}, {"終了コード 2 で終了しました"}},
        {"no dense cloud", sfm + "\n", kFailed, platform::MsgIcon::Error, {"openMVG_main_SfM"}, {}},
        {"exit status 255 ends the run as a cancel", densify + "\n" + sfm + " --standin-exit=255\n" + sfm + "\n",
         kCancelled, platform::MsgIcon::Error, {"DensifyPointCloud", "openMVG_main_SfM"}, {}},
        {"death by a signal is a failure", densify + "\n" + sfm + " --standin-signal\n", kFailed,
         platform::MsgIcon::Error, {"DensifyPointCloud", "openMVG_main_SfM"}, {"異常終了しました (シグナル 9)"}},
        // Executable, so it passes the check before the run, but no program.
        {"a step that cannot start ends the run as a failure",
         densify + "\n\"%mvg_bin_dir%not a program\" -x\n" + densify + "\n", kFailed, platform::MsgIcon::Error,
         {"DensifyPointCloud"}, {"プログラムを起動できませんでした: " + install.toolDir + "not a program"}},
    };
    WriteFileBytes(install.toolDir + "not a program", "neither a program nor a script\n");
    fs::permissions(install.toolDir + "not a program", fs::perms::owner_all);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::remove(install.recordFile);
        fakes.messages.shown.clear();
        install.WritePipeline(c.pipeline);
        EXPECT_EQ(Run(), 1);
        ExpectClosing(c.message.c_str(), c.icon);
        EXPECT_EQ(install.StepNames(), c.steps);
        Strings reports;
        for (const std::string& line : Log())
            if (line.rfind("STEP #", 0) != 0 && line.find(install.toolDir) > 1 && line != Log().front() &&
                line != Log().back())
                reports.push_back(line);
        EXPECT_EQ(reports, c.reports);
    }
}

TEST_F(RunTest, TheShippedCommandFileRunsEveryStepOfASurfaceRun)
{
    install.UseShippedPipeline();
    p.makeSurface = 1;
    Gcps(3);
    // The listing makes a view of each photo in the folder; the poses come from those views.
    fs::create_directories(tmp.dir() + "site/images");
    for (const char* photo : {"a.jpg", "b.jpg"})
        WriteFileBytes(tmp.dir() + "site/images/" + photo, "photo");
    Run();
    EXPECT_THAT(install.StepNames(),
                ElementsAre("openMVG_main_SfMInit_ImageListing", "openMVG_main_ComputeFeatures",
                            "openMVG_main_PairGenerator", "openMVG_main_ComputeMatches",
                            "openMVG_main_GeometricFilter", "openMVG_main_SfM", "GcpMarge",
                            "openMVG_main_ConvertSfM_DataFormat", "openMVG_main_openMVG2openMVS",
                            "DensifyPointCloud", "ReconstructMesh", "TextureMesh", "Skivra"));
    ExpectClosing(kDone, platform::MsgIcon::Information);
    // What the program relies on after a run.
    EXPECT_TRUE(fs::exists(mvs + "/scene_dense.ply"));
    EXPECT_TRUE(fs::exists(mvs + "/scene.mvs"));
    EXPECT_TRUE(fs::exists(mvs + "/scene_mesh_texture.tif"));
    EXPECT_TRUE(fs::exists(mvs + "/scene_mesh_texture.tfw"));
    EXPECT_EQ(p.ReadExtrinsicsJson(), 1);
    EXPECT_EQ(p.cameraPoses.size(), 2u);
}

TEST_F(RunTest, TheGpsStepRegistersInTheChosenFrameAroundALocalOriginThatAFreshRunClears)
{
    install.UseShippedPipeline();
    p.useExifGps = 1;
    testing_support::GpsSite::WritePhotos(tmp.dir() + "site/images");
    const std::string origin = out + "/reconstruction_sequential/local_frame_origin.txt";
    for (int zone : {9, 0}) {
        SCOPED_TRACE(zone);
        fakes.messages.shown.clear();
        p.coordinateSystem = zone;
        Run();
        ExpectClosing(kDone, platform::MsgIcon::Information);
        // Our step ran in place of openMVG's registration, which only lends its folder.
        const Strings log = Log();
        EXPECT_NE(std::find_if(log.begin(), log.end(),
                               [&](const std::string& l) {
                                   return l.find("GpsRegistration\" -i") != std::string::npos &&
                                          l.find("-z " + std::to_string(zone) + " -r \"" + install.toolDir +
                                                 "openMVG_main_geodesy_registration_to_gps_position\"") !=
                                              std::string::npos;
                               }),
                  log.end());
        const Strings names = install.StepNames();
        EXPECT_EQ(std::count(names.begin(), names.end(), "openMVG_main_geodesy_registration_to_gps_position"), 0);

        // The scene the tools go on with lies near the origin; the poses with the origin added
        // lie where PROJ puts the photos' GPS positions.
        ASSERT_TRUE(fs::exists(origin));
        ASSERT_EQ(p.ReadLocalOrigin(), 1);
        p.localOrigin = {0.0, 0.0, 0.0};
        ASSERT_EQ(p.ReadExtrinsicsJson(), 1);
        ASSERT_EQ(p.cameraPoses.size(), 6u);
        for (const CameraPose& pose : p.cameraPoses)
            EXPECT_LT(Eigen::Vector3d(pose.center[0], pose.center[1], pose.center[2]).norm(), 10.0);
        ASSERT_EQ(p.ReadLocalOrigin(), 1);
        ASSERT_EQ(p.ReadExtrinsicsJson(), 1);
        const std::vector<Eigen::Vector3d> gps = testing_support::GpsSite::InFrame(zone);
        for (const CameraPose& pose : p.cameraPoses)
            EXPECT_LT((Eigen::Vector3d(pose.center[0], pose.center[1], pose.center[2]) - gps.at(pose.key)).norm(), 0.05)
                << pose.key;
    }
    // A fresh run that registers nothing leaves no origin of the run before.
    p.useExifGps = 0;
    fakes.messages.shown.clear();
    Run();
    EXPECT_FALSE(fs::exists(origin));
    EXPECT_EQ(p.ReadLocalOrigin(), 0);
    EXPECT_EQ(p.localOrigin, (std::array<double, 3>{0.0, 0.0, 0.0}));
}

// A whole run of the shipped command file with 3 GCPs and no EXIF GPS: the merge step is our
// GcpMarge, between stand-ins of the reconstruction tools. The stand-in reconstruction puts
// camera i at (i, 0, 5) looking down (focal length 768 px, 640 x 480 photos); the GCPs are
// marked where those cameras see them and surveyed in a plane rectangular frame.
class GcpRunTest : public RunTest {
protected:
    void SetUp() override
    {
        RunTest::SetUp();
        install.UseShippedPipeline();
        fs::remove(install.appDir + "GcpMarge");
        fs::create_symlink(std::string(std::getenv("TOVAK_BIN_DIR")) + "/GcpMarge", install.appDir + "GcpMarge");
        p.makeSurface = 1;
        p.useExifGps = 0;
        fs::create_directories(tmp.dir() + "site/images");
        p.images.clear();
        for (const char* photo : {"a.jpg", "b.jpg", "c.jpg", "d.jpg", "e.jpg"}) {
            WriteFileBytes(tmp.dir() + "site/images/" + photo, "photo");
            p.images.push_back(tmp.dir() + "site/images/" + photo);
        }
    }
    // Surveyed = 2 * (the scene turned 30 degrees about Z) + (-23000.5, 41000.25, 12).
    static Eigen::Vector3d Survey(const Eigen::Vector3d& scene)
    {
        return 2.0 * (Eigen::AngleAxisd(M_PI / 6, Eigen::Vector3d::UnitZ()) * scene) +
               Eigen::Vector3d(-23000.5, 41000.25, 12.0);
    }
    void MarkGcps(bool swapXY)
    {
        int number = 3;
        for (const Eigen::Vector3d& g : {Eigen::Vector3d(0.8, 0.6, 0), Eigen::Vector3d(3.1, -0.7, 0),
                                         Eigen::Vector3d(2.2, 1.1, 0.3)}) {
            GcpPoint& gcp = p.gcps[number++];
            const Eigen::Vector3d s = Survey(g);
            gcp.X = swapXY ? s.y() : s.x();
            gcp.Y = swapXY ? s.x() : s.y();
            gcp.Z = s.z();
            for (int i = 0; i < 5; ++i) {
                const double x = 768.0 * (g.x() - i) / (5.0 - g.z()) + 320.0;
                const double y = 768.0 * -g.y() / (5.0 - g.z()) + 240.0;
                if (x > 0 && x < 640)
                    gcp.observations[i] = CPoint2D(x, y);
            }
        }
    }
    std::string reconstruction() const { return out + "/reconstruction_sequential"; }
};

TEST_F(GcpRunTest, TheMergeStepFitsTheSceneToTheGcps)
{
    MarkGcps(false);
    Run();
    ExpectClosing(kDone, platform::MsgIcon::Information);
    // GcpMarge read the scene through the converter, wrote it and read back what was written,
    // between SfM and the pose export.
    Strings steps = install.StepNames();
    const auto sfm = std::find(steps.begin(), steps.end(), "openMVG_main_SfM");
    ASSERT_NE(sfm, steps.end());
    EXPECT_THAT(Strings(sfm, sfm + 6),
                ElementsAre("openMVG_main_SfM", "openMVG_main_ConvertSfM_DataFormat",
                            "openMVG_main_ConvertSfM_DataFormat", "openMVG_main_ConvertSfM_DataFormat",
                            "openMVG_main_ConvertSfM_DataFormat", "openMVG_main_openMVG2openMVS"));

    // The scene and the poses shown are in the surveyed frame, less the origin beside them.
    Eigen::Vector3d origin;
    ASSERT_TRUE(sfm::ReadLocalOrigin(reconstruction() + "/local_frame_origin.txt", &origin));
    sfm::SfmData scene;
    ASSERT_TRUE(scene.LoadFile(reconstruction() + "/sfm_data.bin", nullptr));
    ASSERT_EQ(scene.Poses().size(), 5u);
    for (const sfm::Pose& pose : scene.Poses())
        EXPECT_LT((pose.center + origin - Survey(Eigen::Vector3d(pose.id, 0, 5))).norm(), 1e-3) << pose.id;
    EXPECT_LT((origin - Eigen::Vector3d(-23000, 41005, 12)).norm(), 10.0);
    EXPECT_EQ(p.ReadExtrinsicsJson(), 1);
    ASSERT_EQ(p.cameraPoses.size(), 5u);
    EXPECT_LT((Eigen::Vector3d(p.cameraPoses[2].center[0], p.cameraPoses[2].center[1], p.cameraPoses[2].center[2]) +
               origin - Survey(Eigen::Vector3d(2, 0, 5))).norm(), 1e-3);

    // The orthophoto's world file is in the surveyed frame: the stand-in mosaic's corner lies
    // at the local scene's 0, 0, so the origin itself, to the world file's millimetre.
    const auto [c, f] = testing_support::WorldFileTranslation(mvs + "/scene_mesh_texture.tfw");
    EXPECT_NEAR(c, origin.x(), 5e-4);
    EXPECT_NEAR(f, origin.y(), 5e-4);
    const Strings skivra = install.Steps().back();
    EXPECT_THAT(skivra, ElementsAre("Skivra", mvs + "/scene_mesh_texture.obj", "--origin",
                                    reconstruction() + "/local_frame_origin.txt"));
}

TEST_F(GcpRunTest, ARefusedFitIsToldWithItsReasonInTheClosingMessage)
{
    MarkGcps(true);  // X and Y the other way round: a mirror image
    Run();
    ASSERT_EQ(fakes.messages.shown.size(), 1u);
    const testing_support::ShownMessage closing = fakes.messages.shown[0];
    EXPECT_EQ(closing.icon, platform::MsgIcon::Warning);
    // The merge step's own words are on the screen, and its last ones are the reason.
    const Strings log = Log();
    const auto failed = std::find(log.begin(), log.end(), "GCP 座標への座標合わせができませんでした。");
    ASSERT_NE(failed, log.end());
    ASSERT_GE(failed - log.begin(), 2);
    EXPECT_THAT(failed[-1], testing::StartsWith("終了コード "));
    EXPECT_THAT(failed[-2], testing::HasSubstr("鏡像"));
    // The failed step is named after the outcome, its reason after that.
    EXPECT_EQ(closing.text, "計算が終了しました\nSTEP #7 の GcpMarge が" + failed[-1] +
                                "\n\nGCP 座標への座標合わせができなかったため、計算結果は GCP 座標に合わせられていません。\n" +
                                failed[-2]);
    // The run went on with the scene of the reconstruction, unchanged.
    EXPECT_FALSE(fs::exists(reconstruction() + "/local_frame_origin.txt"));
    sfm::SfmData scene;
    ASSERT_TRUE(scene.LoadFile(reconstruction() + "/sfm_data.bin", nullptr));
    EXPECT_EQ(scene.FindPose(3)->center, Eigen::Vector3d(3, 0, 5));
    // Without an origin the orthophoto stays in the scene's own frame.
    EXPECT_EQ(testing_support::WorldFileTranslation(mvs + "/scene_mesh_texture.tfw"), std::make_pair(0.0, 0.0));

    // With EXIF GPS the GCPs are not for this run; the GPS fit fails on photos without GPS,
    // and that is told with its reason instead.
    fakes.messages.shown.clear();
    p.useExifGps = 1;
    Run();
    ASSERT_EQ(fakes.messages.shown.size(), 1u);
    EXPECT_EQ(fakes.messages.shown[0].icon, platform::MsgIcon::Warning);
    EXPECT_THAT(fakes.messages.shown[0].text,
                testing::MatchesRegex("計算が終了しました\nSTEP #[0-9]+ の GpsRegistration が終了コード [0-9]+ で終了しました\n\n"
                                      "GPS 座標への座標合わせができなかったため、計算結果は選んだ座標系に合わせられていません。\n.*"));
    EXPECT_THAT(fakes.messages.shown[0].text, testing::Not(testing::HasSubstr("GCP")));
}

// Warnings our fit steps give are repeated in the closing message, which then warns.
TEST_F(RunTest, WarningsOfTheFitStepsAreRepeatedAtTheEnd)
{
    install.WritePipeline("\"%tovak_bin_dir%GcpMarge\" \"--standin-say=警告: GCP 7 は 1 枚の写真にしかありません。\"\n"
                          "%mvs_bin_dir%DensifyPointCloud scene.mvs -w \"%mvs_dir%\" \"--standin-say=警告: not ours\"\n");
    Gcps(3);
    Run();
    // Printed on both streams, the warning comes twice.
    ExpectClosing("計算が終了しました\n\n警告: GCP 7 は 1 枚の写真にしかありません。\n警告: GCP 7 は 1 枚の写真にしかありません。",
                  platform::MsgIcon::Warning);
}

// A step whose program cannot be started stops the run before anything of the last result is
// deleted; the message names the program and the key of the tool configuration to set.
TEST_F(RunTest, AMissingProgramStopsTheRunBeforeAnythingIsDeleted)
{
    install.UseShippedPipeline();
    Gcps(3);
    const struct {
        const char* what;
        std::string missing;
        const char* key;
    } cases[] = {
        {"openMVG", install.toolDir + "openMVG_main_SfM", "sys/config.txt の OPENMVG_BIN に"},
        {"openMVS", install.toolDir + "DensifyPointCloud", "sys/config.txt の OPENMVS_BIN に"},
        {"our own", install.appDir + "GcpMarge", "このプログラムがあることを確かめてください。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EarlierRun(true);
        fs::rename(c.missing, c.missing + ".away");
        fakes.messages.shown.clear();
        log.clear();
        install.ClearSteps();
        EXPECT_EQ(Run(), 0);
        fs::rename(c.missing + ".away", c.missing);
        ASSERT_EQ(fakes.messages.shown.size(), 1u);
        const std::string& text = fakes.messages.shown[0].text;
        EXPECT_THAT(text, testing::StartsWith("計算に必要なプログラムを起動できません。\n\n" + c.missing + "\n"));
        EXPECT_THAT(text, testing::HasSubstr(c.key));
        EXPECT_THAT(text, testing::EndsWith("計算は開始していません。前回の計算結果はそのまま残っています。"));
        EXPECT_TRUE(install.StepNames().empty());
        EXPECT_EQ(ReadFileBytes(mvs + "/scene_dense.ply"), "old cloud");
        EXPECT_EQ(ReadFileBytes(matches + "/gcp_o.json"), "old gcp");
        EXPECT_EQ(ReadFileBytes(mvs + "/scene.mvs"), "old scene");
        EXPECT_EQ(log.count(), 0);
    }
    // A tool folder set wrong names each of its programs' folder once.
    WriteFileBytes(install.appDir + "sys/config.txt", "OPENMVG_BIN=/nowhere/\nOPENMVS_BIN=/nowhere/\n");
    fakes.messages.shown.clear();
    EXPECT_EQ(Run(), 0);
    ASSERT_EQ(fakes.messages.shown.size(), 1u);
    EXPECT_EQ(fakes.messages.shown[0].text,
              "計算に必要なプログラムを起動できません。\n\n"
              "/nowhere/openMVG_main_SfMInit_ImageListing\n" + install.appDir +
                  "sys/config.txt の OPENMVG_BIN に、このプログラムのあるフォルダを設定してください。\n\n"
                  "/nowhere/DensifyPointCloud\n" + install.appDir +
                  "sys/config.txt の OPENMVS_BIN に、このプログラムのあるフォルダを設定してください。\n\n"
                  "計算は開始していません。前回の計算結果はそのまま残っています。");
    EXPECT_EQ(ReadFileBytes(mvs + "/scene_dense.ply"), "old cloud");
}

TEST_F(RunTest, NothingToRunDoesNothing)
{
    install.WritePipeline("// only a comment\n\n   // and another\n");
    log.addItem(QStringLiteral("kept"));
    EXPECT_EQ(Run(), 0);
    EXPECT_TRUE(fakes.messages.shown.empty());
    EXPECT_THAT(Log(), ElementsAre("kept"));
    EXPECT_FALSE(fs::exists(tmp.dir() + "site"));  // no folder prepared, nothing cleaned

    fs::remove(install.appDir + "sys/_sfmPipeline.txt");
    EXPECT_EQ(Run(), 0);
    EXPECT_EQ(fakes.messages.Texts(), Strings{"コマンド設定ファイルが開けません"});
    EXPECT_THAT(Log(), ElementsAre("kept"));
}

TEST_F(RunTest, CancelEndsTheSleepingStepWithItsChildrenAndNoLaterStepRuns)
{
    const std::string pids = tmp.file("pids.txt");
    // The step and its child ignore SIGTERM: only the kill after the grace ends them.
    install.WritePipeline("%mvg_bin_dir%openMVG_main_SfM --standin-sleep=30000 --standin-child "
                          "--standin-ignore-term --standin-pid=" +
                          pids + "\n%mvs_bin_dir%DensifyPointCloud scene.mvs -w \"%mvs_dir%\"\n");
    const std::pair<const char*, std::function<void(CProgressDialog&)>> ways[] = {
        {"button", [](CProgressDialog& d) { QTest::mouseClick(d.CancelButton(), Qt::LeftButton); }},
        {"escape", [](CProgressDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close box", [](CProgressDialog& d) { d.close(); }},
        {"main window hook", [](CProgressDialog&) { RequestCalculationCancel(); }},
    };
    for (const auto& [name, cancel] : ways) {
        SCOPED_TRACE(name);
        fs::remove(install.recordFile);
        fs::remove(pids);
        fakes.messages.shown.clear();
        std::chrono::steady_clock::time_point pressed;
        bool running = false;
        QTimer timer;
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, [&, cancel = cancel] {
            running = IsCalculationRunning();
            pressed = std::chrono::steady_clock::now();
            cancel(*p.progress);
        });
        timer.start(700);

        EXPECT_EQ(Run(), 1);
        const auto took = std::chrono::steady_clock::now() - pressed;

        EXPECT_TRUE(running);
        EXPECT_LT(took, std::chrono::milliseconds(1000));
        std::ifstream in(pids);
        pid_t step = 0, child = 0;
        ASSERT_TRUE(in >> step >> child);
        EXPECT_TRUE(testing_support::GoneWithin(step, 500));
        EXPECT_TRUE(testing_support::GoneWithin(child, 500));
        EXPECT_THAT(install.StepNames(), ElementsAre("openMVG_main_SfM"));
        ExpectClosing(kCancelled, platform::MsgIcon::Error);
        const Strings lines = Log();
        EXPECT_THAT(lines.back(), MatchesRegex(kElapsed));
        EXPECT_EQ(lines.size(), 4u);
    }
}

TEST_F(RunTest, DuringARunNothingElseStartsAndTheDialogKeepsItsPlace)
{
    pipeline_testing::ForgetProgressPlacement();
    QMainWindow main;
    main.setGeometry(20, 30, 700, 500);
    main.show();
    install.WritePipeline("%mvs_bin_dir%DensifyPointCloud scene.mvs -w \"%mvs_dir%\"\n"
                          "%mvs_bin_dir%DensifyPointCloud scene.mvs -w \"%mvs_dir%\"\n");

    // Runs at the first pump of the run, before the first step starts.
    auto during = [](std::function<void()> f) { QTimer::singleShot(0, f); };
    QPoint first, second;
    int width = 0, lower = -1, upper = -1, again = -1;
    during([&] {
        first = p.progress->pos();
        width = p.progress->frameGeometry().width();
        lower = p.progress->Lower();
        upper = p.progress->Upper();
        EXPECT_TRUE(p.progress->isVisible());
        EXPECT_EQ(p.progress->parentWidget(), &main);
        again = p.RunCalculation(&log);
        p.progress->move(30, 40);
    });
    Run();
    // The top right corner of the main window, frames included.
    const QRect frame = main.frameGeometry();
    EXPECT_EQ(first, QPoint(frame.x() + frame.width() - width, frame.y()));
    EXPECT_EQ(lower, 0);
    EXPECT_EQ(upper, 1);
    EXPECT_EQ(again, 0);
    EXPECT_EQ(install.StepNames().size(), 2u);
    EXPECT_EQ(fakes.messages.shown.size(), 1u);

    during([&] { second = p.progress->pos(); });
    Run();
    EXPECT_EQ(second, QPoint(30, 40));
    pipeline_testing::ForgetProgressPlacement();
}

TEST_F(RunTest, CommandLinesReachTheProgramWithoutAShell)
{
    const std::string spaced = tmp.dir() + "tool folder/";
    fs::create_directories(spaced);
    fs::create_symlink(StandinInstall::ToolBinary(), spaced + "GcpMarge");
    CProgressDialog dialog;
    p.progress = &dialog;
    EXPECT_EQ(p.RunCommandWait("\"" + spaced + "GcpMarge\" \"a;b c\" $HOME `x` --standin-exit=7", false), 7);
    p.progress = nullptr;
    EXPECT_THAT(install.Steps().at(0),
                ElementsAre("GcpMarge", "a;b c", "$HOME", "`x`", "--standin-exit=7"));
    EXPECT_EQ(p.RunCommandWait("", false), 1);
}

// The command file's line is split before the folders are put in: whatever a folder's name
// holds, each step receives exactly the intended arguments, and no name decides which steps
// run. The program folder and the tool folders carry the name too.
TEST_F(RunTest, FolderNamesNeverChangeAStepsArguments)
{
    const char* names[] = {"x\" -o \"/etc", "q\"x", "it's", " two  blanks ", "a;b", "$(touch pwned)",
                           "%input_dir%", "\xe5\x86\x99\xe7\x9c\x9f \xe3\x83\x95\xe3\x82\xa9\xe3\x83\xab\xe3\x83\x80",
                           "ReconstructMesh scene_dense.mvs"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        const std::string root = tmp.dir() + name + "/";
        fs::create_directories(root);
        StandinInstall tools(root);
        tools.WritePipeline(
            "%mvg_bin_dir%openMVG_main_SfMInit_ImageListing -i \"%input_dir%\" -d \"%camera_file_params%\" "
            "-o \"%matches_dir%\" -P %f_option%\n"
            "\"%tovak_bin_dir%GcpMarge\" -i \"%reconstruction_dir%/sfm_data.bin\" -g %matches_dir%/gcp_o.json\n"
            "%mvs_bin_dir%DensifyPointCloud scene.mvs -w \"%mvs_dir%\" %resolution% --zone=%datum_number%\n");
        CProjectData q;
        q.paths.projectFile = root + "site.tvp";
        q.images = {root + "site/images/a.jpg"};
        for (int i = 1; i <= 3; ++i) {
            q.gcps[i].X = q.gcps[i].Y = q.gcps[i].Z = i;
            q.SetObservation(0, i, CPoint2D(i, i));
        }
        q.exifUsable = 0;
        q.pixelWidth = 4000;
        q.coordinateSystem = 9;
        q.makeSurface = 0;
        fakes.messages.shown.clear();
        EXPECT_EQ(q.RunCalculation(&log), 1);

        const std::string ws = root + "site", out = ws + "/outReconstruction";
        EXPECT_EQ(tools.Steps(),
                  (std::vector<Strings>{
                      {"openMVG_main_SfMInit_ImageListing", "-i", ws + "/images", "-d",
                       root + "app/sys/sensor_width_camera_database.txt", "-o", out + "/matches", "-P", "-f", "4800"},
                      {"GcpMarge", "-i", out + "/reconstruction_sequential/sfm_data.bin", "-g",
                       out + "/matches/gcp_o.json"},
                      {"DensifyPointCloud", "scene.mvs", "-w", out + "/mvs", "--max-resolution", "1280", "--zone=9"}}));
        ExpectClosing(kDone, platform::MsgIcon::Information);
    }
    EXPECT_FALSE(fs::exists("pwned"));
}

// What the steps print: all of it in the run log file; on the screen our own fit steps'
// lines always, a failed step's last lines, and everything as it comes when the user asked for
// the steps' messages ("メッセージプロンプト").
TEST_F(RunTest, StepOutputGoesToTheLogFileAndToThePaneAsTheUserAsked)
{
    install.WritePipeline(
        "%mvg_bin_dir%openMVG_main_SfM --standin-say=sfm-said-this\n"
        "\"%tovak_bin_dir%GcpMarge\" --standin-say=residual-of-the-fit\n"
        "/bin/sh -c \"printf 'x\\r50%%\\r100%%\\nlast of the progress\\n'; echo early; sleep 1.2\"\n"
        "%mvs_bin_dir%DensifyPointCloud scene.mvs -w \"%mvs_dir%\" --standin-say=densify-failed --standin-exit=2\n");
    Gcps(3);
    auto count = [this](const std::string& line) {
        const Strings log = Log();
        return std::count(log.begin(), log.end(), line);
    };
    for (int console : {0, 1}) {
        SCOPED_TRACE(console ? "with the steps' messages" : "without");
        p.showConsole = console;
        // While the third step sleeps, what it printed before is on the screen or not yet.
        bool earlyShown = false;
        QTimer::singleShot(800, [&] {
            const Strings now = Log();
            earlyShown = std::find(now.begin(), now.end(), "early") != now.end();
        });
        Run();
        EXPECT_EQ(earlyShown, console == 1);
        // Printed on both streams, each line comes twice.
        EXPECT_EQ(count("sfm-said-this"), console ? 2 : 0);
        EXPECT_EQ(count("residual-of-the-fit"), 2);
        EXPECT_EQ(count("densify-failed"), 2);
        EXPECT_EQ(count("100%"), console ? 1 : 0);  // a progress display leaves its last state
        EXPECT_EQ(count("x"), 0);
        EXPECT_EQ(count("終了コード 2 で終了しました"), 1);

        // The file holds the pane's lines and every step's output, in order.
        const std::string file = ReadFileBytes(out + "/run_log.txt");
        const Strings expected = {"計算を開始します...", "STEP #0.", "sfm-said-this", "STEP #1.", "residual-of-the-fit",
                                  "STEP #2.", "100%", "last of the progress", "early", "STEP #3.",
                                  "densify-failed", "終了コード 2 で終了しました", kFailed};
        std::size_t at = 0;
        for (const std::string& line : expected) {
            at = file.find(line + "\n", at);
            ASSERT_NE(at, std::string::npos) << line << "\n" << file;
        }
        EXPECT_EQ(file.find("\r"), std::string::npos);
    }
}

// A run log file that is not a plain file of its own (a link to a user's file, a second name
// of one, a pipe nobody reads, a folder) is never written through: the pane says the log could
// not be made and the run goes on.
TEST_F(RunTest, TheRunLogIsNeverWrittenThroughALink)
{
    install.WritePipeline("%mvs_bin_dir%DensifyPointCloud scene.mvs -w \"%mvs_dir%\"\n");
    const std::string runLog = out + "/run_log.txt";
    const std::string users = tmp.file("notes.txt");
    const std::string kept = "the surveyor's own notes\n";
    const std::pair<const char*, std::function<void()>> cases[] = {
        {"symbolic link", [&] { fs::create_symlink(users, runLog); }},
        {"hard link", [&] { fs::create_hard_link(users, runLog); }},
        {"pipe", [&] { ASSERT_EQ(mkfifo(runLog.c_str(), 0600), 0); }},
        {"folder", [&] { fs::create_directory(runLog); }},
    };
    for (const auto& [name, plant] : cases) {
        SCOPED_TRACE(name);
        fakes.messages.shown.clear();
        install.ClearSteps();
        WriteFileBytes(users, kept);
        fs::create_directories(out);
        fs::remove_all(runLog);
        plant();
        EXPECT_EQ(Run(), 1);
        ExpectClosing(kDone, platform::MsgIcon::Information);
        const Strings lines = Log();
        EXPECT_NE(std::find(lines.begin(), lines.end(), "ログファイルを作成できません: " + runLog), lines.end());
        EXPECT_THAT(install.StepNames(), ElementsAre("DensifyPointCloud"));
        EXPECT_EQ(ReadFileBytes(users), kept);
    }
    // A plain file left by an earlier run is written anew.
    fs::remove_all(runLog);
    WriteFileBytes(runLog, "an earlier run's log, longer than this one's will be" + std::string(10000, '.') + "\n");
    Run();
    EXPECT_EQ(ReadFileBytes(runLog).rfind("計算を開始します...\n", 0), 0u);
    EXPECT_EQ(ReadFileBytes(runLog).find("earlier"), std::string::npos);
}

// Megabytes of lines at once, as a chatty tool prints them: a failed step still shows its
// true last lines.
TEST_F(RunTest, AFailedStepShowsItsLastLinesAfterMegabytesOfOutput)
{
    p.log = &log;
    EXPECT_EQ(p.RunCommandWait("/bin/sh -c \"seq 1 300000; exit 3\"", false), 3);
    Strings expected;
    for (int i = 299993; i <= 300000; ++i)
        expected.push_back(std::to_string(i));
    expected.push_back("終了コード 3 で終了しました");
    EXPECT_EQ(Log(), expected);
}

// With the console switch the steps' output also reaches the program's own output, where a
// step that wrote there itself left it.
TEST_F(RunTest, StepOutputReachesTheProgramsOwnOutputOnlyWithTheConsoleSwitch)
{
    const std::string tool = install.toolDir + "openMVG_main_SfM --standin-say=";
    for (bool console : {false, true}) {
        SCOPED_TRACE(console ? "shown" : "discarded");
        const std::string captured = tmp.file(console ? "shown.txt" : "discarded.txt");
        std::fflush(stdout);
        std::fflush(stderr);
        const int savedOut = dup(1), savedErr = dup(2);
        const int file = open(captured.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        dup2(file, 1);
        dup2(file, 2);
        const int code = p.RunCommandWait(tool + "step-said-this", console);
        std::fflush(stdout);
        dup2(savedOut, 1);
        dup2(savedErr, 2);
        close(file);
        close(savedOut);
        close(savedErr);
        EXPECT_EQ(code, 0);
        const std::string text = ReadFileBytes(captured);
        std::size_t first = text.find("step-said-this\n");
        EXPECT_EQ(first != std::string::npos, console);
        if (console)  // once on each stream
            EXPECT_NE(text.find("step-said-this\n", first + 1), std::string::npos);
    }
}

TEST_F(RunTest, AppendLogAddsOneEntryPerLine)
{
    p.AppendLog("nobody listens");  // no list yet: nothing happens
    p.log = &log;
    p.AppendLog("one\ntwo\n");
    p.AppendLog("three");
    EXPECT_THAT(Log(), ElementsAre("one", "two", "three"));
}
