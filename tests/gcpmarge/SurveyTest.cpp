// A drone survey with exact truth, from the photos to the fitted scene: photos of a site
// with printed markers rendered by a ray caster, the markers found by the project's ArUco
// detection, GCP marks written to "gcp_o.json" by the project, and GcpMarge run as the
// pipeline runs it on stand-in scenes built from the truth (exact, or with the calibration
// and heights distorted as a drifting reconstruction leaves them).
#include "gcpmarge/GcpFit.h"
#include "platform/Progress.h"
#include "project/ProjectData.h"
#include "sfm/LocalOrigin.h"
#include "sfm/SfmData.h"
#include "support/MakeLens.h"
#include "support/ProgramRun.h"
#include "support/SceneFile.h"
#include "support/SurveyRender.h"
#include "support/TempDir.h"

#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <regex>
#include <sstream>

namespace fs = std::filesystem;
using testing_support::GroundMarker;
using testing_support::SurveyCamera;

namespace {

// Markers 0 to 5 are the GCPs, 6 to 9 check points.
constexpr int kGcps = 6;
constexpr int kMarkers = 10;
// The first photos look straight down, the rest obliquely.
constexpr std::size_t kNadirPhotos = 12;

// The site's frame: x east, y north, z up, metres; the survey's coordinates are the site's
// moved by kSurveyOrigin.
const Eigen::Vector3d kSurveyOrigin(-35120.4, 12044.8, 51.3);

struct Survey {
    testing_support::TempDir dir;
    sfm::Intrinsic lens =
        testing_support::MakeLens("pinhole_radial_k3", 640, 480, 600, {321.7, 238.4}, {-0.02, 0.004, 0.0});
    std::unique_ptr<testing_support::SurveyGround> ground;
    std::vector<SurveyCamera> cameras;
    std::vector<std::string> photos;  // file names, in the project's order
    std::map<int, GcpPoint> marks;    // as the detection found them, by marker id
    std::string images = dir.file("images");

    Survey()
    {
        const double place[kMarkers][2] = {{-15, -11}, {1, -12}, {15, -10}, {-14, 11}, {0.5, 12},
                                           {16, 11},   {-7, -3}, {6, -5},   {-5, 6},   {8, 4}};
        const double yaw[kMarkers] = {0.3, 0.9, 1.2, 0.5, 0.7, 1.1, 0.4, 1.0, 0.6, 0.8};
        std::vector<GroundMarker> markers;
        for (int i = 0; i < kMarkers; ++i)
            markers.push_back({i, place[i][0], place[i][1], 1.0, yaw[i]});
        ground = std::make_unique<testing_support::SurveyGround>(markers, 2.0);
        // Twelve photos looking down from 30 m (5 cm a pixel), four oblique ones.
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 4; ++column) {
                const Eigen::Vector3d c(-12.0 + 8 * column, -8.0 + 8 * row, 30.0);
                cameras.push_back(SurveyCamera::LookingAt(lens, c, c + Eigen::Vector3d(-0.3, 0.2, -30)));
            }
        for (const Eigen::Vector3d& c : {Eigen::Vector3d(22, 0, 28), Eigen::Vector3d(-22, 0, 28),
                                         Eigen::Vector3d(0, 18, 28), Eigen::Vector3d(0, -18, 28)})
            cameras.push_back(SurveyCamera::LookingAt(lens, c, Eigen::Vector3d::Zero()));

        fs::create_directories(images);
        const testing_support::LensRays rays(lens);
        for (std::size_t k = 0; k < cameras.size(); ++k) {
            char name[16];
            std::snprintf(name, sizeof name, "p%02zu.jpg", k);
            photos.push_back(name);
            cv::imwrite(images + "/" + name, testing_support::RenderPhoto(*ground, cameras[k], rays, unsigned(k)),
                        {cv::IMWRITE_JPEG_QUALITY, 95});
        }
        CProjectData project;
        project.paths.inputDir = images;
        project.ListImages();
        platform::SilentProgress progress;
        project.DetectArMarkers(progress, nullptr);
        marks = project.gcps;
    }

    Eigen::Vector3d Truth(int marker) const
    {
        return ground->MarkerCentre(ground->Markers()[static_cast<std::size_t>(marker)]);
    }

    // Whether a photo shows the whole marker with its white margin, clear of the border.
    bool ShowsWhole(std::size_t photo, int marker) const
    {
        const GroundMarker& m = ground->Markers()[static_cast<std::size_t>(marker)];
        const Eigen::Vector3d centre = Truth(marker);
        const double reach = m.side * 0.5 * (1 + 2.0 / 6) * std::sqrt(2.0);
        for (int k = 0; k < 4; ++k) {
            const double a = m.yaw + M_PI / 4 + k * M_PI / 2;
            Eigen::Vector2d px;
            if (!cameras[photo].Project(centre + reach * Eigen::Vector3d(std::cos(a), std::sin(a), 0), &px) ||
                px.x() < 4 || px.y() < 4 || px.x() > lens.width - 5 || px.y() > lens.height - 5)
                return false;
        }
        return true;
    }

    // The mean ground sample distance at the markers from..to: their depth in the cameras that
    // marked them (along the optical axis) over the focal length.
    double Gsd(int from, int to) const
    {
        double sum = 0;
        int n = 0;
        for (int marker = from; marker <= to; ++marker)
            for (const auto& [photo, point] : marks.at(marker).observations) {
                const SurveyCamera& camera = cameras[static_cast<std::size_t>(photo)];
                sum += (camera.rotation * (Truth(marker) - camera.center)).z() / lens.focal;
                ++n;
            }
        return sum / n;
    }
    double Gsd(int marker) const { return Gsd(marker, marker); }
};

// How a stand-in reconstruction went wrong: its focal length and its heights above the ground
// scaled together. For photos looking straight down the two trade off exactly, as they do when
// the reconstruction lets the focal length drift on a weak layout; the oblique photos, which
// would not fit such a shape, are left unplaced.
struct Distortion {
    double focal = 1.0, heights = 1.0;
    bool Exact() const { return focal == 1.0 && heights == 1.0; }
};

struct MargeRun {
    std::string folder;
    testing_support::ProgramRun program;
    std::vector<std::string> lines;
};

class SurveyTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { survey_ = new Survey; }
    static void TearDownTestSuite()
    {
        delete survey_;
        survey_ = nullptr;
    }
    static const Survey& S() { return *survey_; }

    // The reconstruction's arbitrary frame: where a stand-in scene puts the site.
    static sfm::Similarity ReconstructionFrame()
    {
        sfm::Similarity s;
        s.scale = 0.37;
        s.rotation = Eigen::AngleAxisd(2.1, Eigen::Vector3d(0.3, -0.5, 0.8).normalized()).toRotationMatrix();
        s.translation = Eigen::Vector3d(3.2, -1.7, 0.4);
        return s;
    }

    // A pipeline run's folders for GcpMarge: the stand-in scene, the photo listing (the truth's
    // calibration), gcp_o.json with the GCPs' surveyed coordinates (changed by survey), and the
    // stand-in converter. Returns GcpMarge's run.
    // Without listingArgument the command line is an older pipeline's, without -l.
    MargeRun RunGcpMarge(const std::string& name, Distortion distortion = {},
                         const std::function<void(int, Eigen::Vector3d&)>& survey = nullptr,
                         bool listingArgument = true)
    {
        MargeRun run;
        run.folder = S().dir.file(name);
        const std::string matches = run.folder + "/matches", recon = run.folder + "/reconstruction_sequential";
        fs::create_directories(matches);
        fs::create_directories(recon);
        fs::create_directories(run.folder + "/mvg");
        fs::create_symlink(std::string(std::getenv("TOVAK_TEST_BIN_DIR")) + "/tovak_standin_tool",
                           run.folder + "/mvg/openMVG_main_ConvertSfM_DataFormat");

        const sfm::Similarity frame = ReconstructionFrame();
        auto bend = [&](Eigen::Vector3d p) {
            p.z() *= distortion.heights;
            return frame.Apply(p);
        };
        std::vector<testing_support::SceneCamera> cameras;
        for (std::size_t k = 0; k < S().cameras.size(); ++k)
            cameras.push_back({S().photos[k], static_cast<std::uint32_t>(40 - k),
                               S().cameras[k].rotation * frame.rotation.transpose(), bend(S().cameras[k].center),
                               distortion.Exact() || k < kNadirPhotos});
        std::vector<Eigen::Vector3d> landmarks;
        for (int i = 0; i < 30; ++i) {
            const double x = -16 + (i % 6) * 6.4, y = -12 + (i / 6) * 6.0;
            landmarks.push_back(bend(Eigen::Vector3d(x, y, S().ground->Height(x, y))));
        }
        sfm::Intrinsic lens = S().lens;
        lens.focal *= distortion.focal;
        testing_support::WriteFileBytes(recon + "/sfm_data.bin",
                                        testing_support::SceneFileText(S().images, lens, cameras, landmarks));
        testing_support::WriteFileBytes(matches + "/sfm_data.json",
                                        testing_support::SceneFileText(S().images, S().lens, cameras, {}, false));

        CProjectData project;
        project.paths.inputDir = S().images;
        project.paths.matchesDir = matches;
        project.ListImages();
        for (int id = 0; id < kGcps; ++id) {
            GcpPoint gcp = S().marks.at(id);
            Eigen::Vector3d q = S().Truth(id) + kSurveyOrigin;
            if (survey)
                survey(id, q);
            gcp.X = q.x();
            gcp.Y = q.y();
            gcp.Z = q.z();
            project.gcps[id] = gcp;
        }
        project.WriteGcpJson(1);

        std::vector<std::string> args{"-i", recon + "/sfm_data.bin", "-g", matches + "/gcp_o.json",
                                      "-o", recon + "/sfm_data.bin", "-m", run.folder + "/mvg/"};
        if (listingArgument)
            args.insert(args.end(), {"-l", matches + "/sfm_data.json"});
        run.program = testing_support::RunOurProgram("GcpMarge", args);
        std::istringstream lines(run.program.printed);
        for (std::string line; std::getline(lines, line);)
            run.lines.push_back(line);
        return run;
    }

    // The check points triangulated in the fitted scene, minus their surveyed truth.
    static std::map<int, Eigen::Vector3d> CheckPointErrors(const MargeRun& run)
    {
        const std::string recon = run.folder + "/reconstruction_sequential";
        Eigen::Vector3d origin;
        EXPECT_TRUE(sfm::ReadLocalOrigin(recon + "/" + sfm::kLocalOriginFileName, &origin));
        sfm::SfmData fitted;
        EXPECT_TRUE(fitted.LoadFile(recon + "/sfm_data.bin", nullptr));
        std::map<int, Eigen::Vector3d> errors;
        for (int id = kGcps; id < kMarkers; ++id) {
            std::vector<gcpmarge::Sight> sights;
            for (const auto& [photo, mark] : S().marks.at(id).observations) {
                const sfm::View* view = fitted.FindViewByFileName(S().photos[static_cast<std::size_t>(photo)]);
                const sfm::Pose* pose = fitted.FindPose(view->poseId);
                sights.push_back({fitted.FindIntrinsic(view->intrinsicId), pose->rotation, pose->center,
                                  Eigen::Vector2d(mark.x, mark.y)});
            }
            const gcpmarge::Triangulation t = gcpmarge::Triangulate(sights);
            EXPECT_TRUE(t.ok) << id << ": " << t.why;
            errors[id] = t.X + origin - (S().Truth(id) + kSurveyOrigin);
        }
        return errors;
    }

    // A GCP's residual and leave-one-out error as the report gives them: the length, then the
    // parts in the surveyor's axes, dX（南北）, dY（東西）, dZ（標高）.
    struct Reported {
        double residual = 0, leaveOneOut = 0;
        Eigen::Vector3d residualParts, leaveOneOutParts;
    };
    // Per GCP number of the report.
    static std::map<int, Reported> ReportedErrors(const MargeRun& run)
    {
        std::map<int, Reported> errors;
        const std::string parts = R"( \(dX（南北） (-?[0-9.]+), dY（東西） (-?[0-9.]+), dZ（標高） (-?[0-9.]+)\))";
        const std::regex line(R"(GCP #(\d+): 残差 ([0-9.]+))" + parts + R"(, 除外時誤差 ([0-9.]+))" + parts);
        for (const std::string& l : run.lines) {
            std::smatch m;
            if (!std::regex_match(l, m, line))
                continue;
            Reported& r = errors[std::stoi(m[1])];
            r.residual = std::stod(m[2]);
            r.residualParts = {std::stod(m[3]), std::stod(m[4]), std::stod(m[5])};
            r.leaveOneOut = std::stod(m[6]);
            r.leaveOneOutParts = {std::stod(m[7]), std::stod(m[8]), std::stod(m[9])};
        }
        return errors;
    }

    // Run.lines that begin with start.
    static std::vector<std::string> LinesStarting(const MargeRun& run, const std::string& start)
    {
        std::vector<std::string> found;
        for (const std::string& l : run.lines)
            if (l.rfind(start, 0) == 0)
                found.push_back(l);
        return found;
    }

    static std::size_t CountLines(const MargeRun& run, const std::string& part)
    {
        std::size_t n = 0;
        for (const std::string& l : run.lines)
            n += l.find(part) != std::string::npos;
        return n;
    }

private:
    static Survey* survey_;
};

Survey* SurveyTest::survey_ = nullptr;

TEST_F(SurveyTest, MarkerMarksAreTrueToAFewHundredthsOfAPixel)
{
    double sumX = 0, sumY = 0;
    int found = 0, shown = 0;
    for (std::size_t photo = 0; photo < S().cameras.size(); ++photo)
        for (int id = 0; id < kMarkers; ++id) {
            if (!S().ShowsWhole(photo, id))
                continue;
            ++shown;
            const auto& obs = S().marks.at(id).observations;
            const auto mark = obs.find(static_cast<int>(photo));
            if (mark == obs.end())
                continue;
            Eigen::Vector2d truth;
            ASSERT_TRUE(S().cameras[photo].Project(S().Truth(id), &truth));
            const Eigen::Vector2d error(mark->second.x - truth.x(), mark->second.y - truth.y());
            EXPECT_LT(error.norm(), 0.5) << "marker " << id << " in photo " << photo;
            sumX += error.x();
            sumY += error.y();
            ++found;
        }
    std::printf("marker marks: %d of %d markers found, mean error %+.3f, %+.3f px\n", found, shown, sumX / found,
                sumY / found);
    EXPECT_GE(found, shown * 8 / 10);
    EXPECT_LT(std::abs(sumX / found), 0.05);
    EXPECT_LT(std::abs(sumY / found), 0.05);
}

TEST_F(SurveyTest, AnExactSceneIsFittedToAFractionOfAGsdAtTheCheckPoints)
{
    const MargeRun run = RunGcpMarge("exact");
    ASSERT_EQ(run.program.exitCode, 0) << run.program.printed;
    EXPECT_EQ(CountLines(run, "警告: "), 0u) << run.program.printed;
    for (const auto& [id, e] : CheckPointErrors(run)) {
        const double gsd = S().Gsd(id);
        std::printf("check point %d: %.4f m across, %.4f m in height (%.2f and %.2f GSD)\n", id, e.head<2>().norm(),
                    std::abs(e.z()), e.head<2>().norm() / gsd, std::abs(e.z()) / gsd);
        EXPECT_LT(e.head<2>().norm(), 0.5 * gsd) << id;
        EXPECT_LT(std::abs(e.z()), 1.0 * gsd) << id;
    }
    // The report: every GCP with its residual and leave-one-out error well within a GSD, the
    // RMS of both in GSD, and the fitted scale (the reconstruction's frame was 0.37 times
    // the survey's).
    const auto reported = ReportedErrors(run);
    ASSERT_EQ(reported.size(), std::size_t(kGcps)) << run.program.printed;
    for (const auto& [id, e] : reported) {
        EXPECT_LT(e.residual, 0.5 * S().Gsd(id)) << id;
        EXPECT_LT(e.leaveOneOut, 1.0 * S().Gsd(id)) << id;
    }
    std::smatch m;
    const std::string printed = run.program.printed;
    ASSERT_TRUE(std::regex_search(printed, m,
                                  std::regex(R"(残差 RMS [0-9.]+ \(([0-9.]+) GSD\), 除外時誤差 RMS [0-9.]+ \(([0-9.]+) GSD\), GSD ([0-9.]+), 縮尺 ([0-9.]+))")))
        << printed;
    EXPECT_LT(std::stod(m[1]), 0.5);
    EXPECT_LT(std::stod(m[2]), 1.0);
    EXPECT_NEAR(std::stod(m[3]), S().Gsd(0, kGcps - 1), 1e-4);
    EXPECT_NEAR(std::stod(m[4]), 1 / 0.37, 1e-3);
}

TEST_F(SurveyTest, TheReportGivesPositionsAndTheOriginInTheSurveyorsAxes)
{
    // The survey's X is north and its Y east (12,045 and -35,120 here), the GCP files' and the
    // origin file's x east and y north.
    const MargeRun run = RunGcpMarge("axes");
    ASSERT_EQ(run.program.exitCode, 0) << run.program.printed;
    char expected[512];
    std::vector<Eigen::Vector3d> surveyed;
    for (int id = 0; id < kGcps; ++id) {
        const Eigen::Vector3d q = S().Truth(id) + kSurveyOrigin;
        surveyed.push_back(q);
        std::snprintf(expected, sizeof expected, "GCP #%d (X（南北） %.4f, Y（東西） %.4f, Z（標高） %.4f): 写真 ", id,
                      q.y(), q.x(), q.z());
        EXPECT_EQ(LinesStarting(run, expected).size(), 1u) << expected << "\n" << run.program.printed;
    }
    double largest = 0;
    for (const Eigen::Vector3d& a : surveyed)
        for (const Eigen::Vector3d& b : surveyed)
            largest = std::max(largest, (a - b).norm());
    Eigen::Vector3d origin;
    ASSERT_TRUE(sfm::ReadLocalOrigin(run.folder + "/reconstruction_sequential/" + sfm::kLocalOriginFileName, &origin));
    EXPECT_NEAR(origin.x(), kSurveyOrigin.x(), 2.0);
    EXPECT_NEAR(origin.y(), kSurveyOrigin.y(), 2.0);
    // The limit says what it limits; the turn from the reconstruction's own frame, which tells
    // the surveyor nothing, is not printed.
    std::snprintf(expected, sizeof expected,
                  "残差の許容値 %.4f (GCP 間の最大距離の 1 %%。残差がこれを超える GCP があるとシーンを合わせません)\n"
                  "GCP %d 点に合わせたシーンを書き込みました (原点 X（南北） %.4f, Y（東西） %.4f, Z（標高） %.4f)\n",
                  0.01 * largest, kGcps, origin.y(), origin.x(), origin.z());
    EXPECT_NE(run.program.printed.find(expected), std::string::npos) << expected << "\n" << run.program.printed;
    EXPECT_EQ(CountLines(run, "回転"), 0u) << run.program.printed;
}

TEST_F(SurveyTest, LeaveOneOutErrorsNameTheGcpTheOthersDoNotConfirm)
{
    // One GCP surveyed off by 6 to 7 GSD: within the refusal limit (1 % of the GCPs' 40 m
    // spread), so the scene is fitted, with a warning that names that GCP and no other. A
    // corner GCP leans the fit toward itself and keeps a residual far under its error.
    const double gsd = S().Gsd(0, kGcps - 1);
    const struct {
        const char* name;
        int id;
        Eigen::Vector3d move;  // north, east, up: the report's dX, dY, dZ
    } cases[] = {
        {"GCP 2 surveyed 35 cm east", 2, {0, 0.35, 0}},
        {"corner GCP 0 surveyed 6 GSD north", 0, {6 * gsd, 0, 0}},
        {"corner GCP 3 surveyed 6 GSD high", 3, {0, 0, 6 * gsd}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MargeRun run = RunGcpMarge(c.name, {}, [&](int id, Eigen::Vector3d& q) {
            if (id == c.id)
                q += Eigen::Vector3d(c.move.y(), c.move.x(), c.move.z());
        });
        ASSERT_EQ(run.program.exitCode, 0) << run.program.printed;
        const auto reported = ReportedErrors(run);
        ASSERT_EQ(reported.size(), std::size_t(kGcps)) << run.program.printed;
        // The others predict where the GCP should be: its leave-one-out error is what it is
        // off by, in the surveyor's axes, and the largest.
        const auto& off = reported.at(c.id);
        EXPECT_LT((off.leaveOneOutParts - c.move).norm(), gsd) << off.leaveOneOutParts.transpose();
        EXPECT_LT(off.residual, off.leaveOneOut);
        for (const auto& [id, e] : reported)
            if (id != c.id)
                EXPECT_LT(e.leaveOneOut, off.leaveOneOut) << id;
        char warning[128];
        std::snprintf(warning, sizeof warning, "警告: GCP #%d の除外時誤差 %.4f が 3 GSD ", c.id, off.leaveOneOut);
        const std::vector<std::string> named = LinesStarting(run, warning);
        ASSERT_EQ(named.size(), 1u) << warning << "\n" << run.program.printed;
        std::smatch m;
        ASSERT_TRUE(std::regex_match(named[0], m,
                                     std::regex(R"(.* \(([0-9.]+)\) を超えています。ほかの GCP はこの GCP の位置を裏付けていません。)"
                                                R"(座標か写真上の位置が誤っているか、復元の形が歪んでいる可能性があります。)")))
            << named[0];
        EXPECT_NEAR(std::stod(m[1]), 3 * gsd, 1e-3);
        // Every warning is about that GCP: the fits made without its neighbours lean toward
        // it too, yet they are not named.
        for (const std::string& line : LinesStarting(run, "警告: "))
            EXPECT_EQ(line.rfind("警告: GCP #" + std::to_string(c.id) + " の", 0), 0u) << line;
    }
}

TEST_F(SurveyTest, ACalibrationThatDriftedIsReportedWithItsValues)
{
    // The focal length 20 % long, and the heights with it: the GCPs' residuals stay within
    // 3 GSD and the fit is accepted; the calibration check tells why, whichever GCP the bent
    // shape leaves unconfirmed. An older pipeline's command line, without -l, finds the
    // listing beside gcp_o.json.
    for (bool listingArgument : {true, false}) {
        SCOPED_TRACE(listingArgument ? "-l" : "no -l");
        const MargeRun run = RunGcpMarge(listingArgument ? "drifted" : "drifted, older command line", {1.2, 1.2},
                                         nullptr, listingArgument);
        EXPECT_EQ(run.program.exitCode, 0) << run.program.printed;
        EXPECT_EQ(CountLines(run, "警告: 復元でカメラの内部標定が写真の情報から変わりました: 焦点距離 600.0 → 720.0 px "
                                  "(+20.0 %), 主点 (321.7, 238.4) → (321.7, 238.4) px"),
                  1u)
            << run.program.printed;
        for (const std::string& line : LinesStarting(run, "警告: GCP #"))
            EXPECT_NE(line.find("の除外時誤差"), std::string::npos) << line;
        EXPECT_EQ(CountLines(run, "鏡像"), 0u) << run.program.printed;
    }
}

TEST_F(SurveyTest, AMirroredSurveyAndADistortedShapeAreToldApart)
{
    const struct {
        const char* name;
        Distortion distortion;
        std::function<void(int, Eigen::Vector3d&)> survey;
        const char* reason;  // the refusal, the last line printed
        const char* not_;    // what must not be said
        std::size_t calibrationWarnings;
    } cases[] = {
        {"mirrored", {}, [](int, Eigen::Vector3d& q) { std::swap(q.x(), q.y()); },
         "GCP 座標に合わせるには鏡像が必要です。X と Y が入れ替わっていないか", "高さが合いません", 0},
        // Twice the focal length and the heights: the GCPs match in plan, their heights are
        // off by their own height above the ground.
        {"bent", {2.0, 2.0}, nullptr, "GCP は平面位置では合いますが、高さが合いません", "鏡像", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const MargeRun run = RunGcpMarge(c.name, c.distortion, c.survey);
        EXPECT_EQ(run.program.exitCode, 1);
        ASSERT_FALSE(run.lines.empty());
        EXPECT_NE(run.lines.back().find(c.reason), std::string::npos) << run.program.printed;
        EXPECT_EQ(CountLines(run, c.not_), 0u) << run.program.printed;
        EXPECT_EQ(CountLines(run, "警告: 復元でカメラの内部標定"), c.calibrationWarnings) << run.program.printed;
        EXPECT_FALSE(fs::exists(run.folder + "/reconstruction_sequential/" + sfm::kLocalOriginFileName));
    }
}

}  // namespace
