// The GCP merge step on a synthetic scene: cameras over a site, GCPs marked in the photos with
// pixel noise, surveyed coordinates made from the true positions by a known similarity.
#include "gcpmarge/GcpMarge.h"

#include "gcpmarge/GcpFit.h"
#include "sfm/LocalOrigin.h"
#include "sfm/SfmData.h"
#include "support/MakeLens.h"
#include "support/SceneFile.h"
#include "support/TempDir.h"

#include <Eigen/Eigenvalues>
#include <Eigen/Geometry>
#include <gtest/gtest.h>
#include <picojson.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <random>
#include <sstream>

namespace fs = std::filesystem;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

using testing_support::JsonEntry;
using testing_support::JsonNumber;
using testing_support::JsonVector;

// The site: a 4 x 3 grid of cameras 10 units above ground, slightly tilted, with a lens that
// has radial and tangential distortion. Photo "p00.jpg" is the last view, so photo indexes
// and view ids differ.
struct Site {
    sfm::Intrinsic lens = testing_support::MakeLens("pinhole_brown_t2", 1200, 900, 1000, {603.5, 447.25},
                                                    {-0.12, 0.05, -0.01, 0.0012, -0.0008});
    std::vector<Eigen::Matrix3d> rotations;
    std::vector<Eigen::Vector3d> centers;
    std::vector<std::string> photos;  // sorted as the project lists them
    int ViewOfPhoto(int photo) const { return static_cast<int>(photos.size()) - 1 - photo; }

    Site()
    {
        const Eigen::Matrix3d down = Eigen::Vector3d(1, -1, -1).asDiagonal();
        for (int i = 0; i < 12; ++i) {
            const Eigen::Matrix3d tilt =
                (Eigen::AngleAxisd(0.03 * (i % 3 - 1), Eigen::Vector3d::UnitX()) *
                 Eigen::AngleAxisd(0.02 * (i % 4 - 1.5), Eigen::Vector3d::UnitY())).toRotationMatrix();
            rotations.push_back(tilt * down);
            centers.emplace_back(4.0 * (i % 4), 4.0 * (i / 4), 10.0 + 0.2 * (i % 2));
            char name[16];
            std::snprintf(name, sizeof name, "p%02d.jpg", i);
            photos.push_back(name);
        }
    }

    // The scene file as the reconstruction writes it, with landmarks on the GCPs' ground.
    std::string SceneJson(const std::string& root) const
    {
        std::vector<testing_support::SceneCamera> cameras;
        for (int photo = 0; photo < static_cast<int>(photos.size()); ++photo) {
            const auto p = static_cast<std::size_t>(photo);
            cameras.push_back({photos[p], static_cast<std::uint32_t>(ViewOfPhoto(photo)), rotations[p], centers[p]});
        }
        std::vector<Eigen::Vector3d> landmarks;
        for (int k = 0; k < 20; ++k)
            landmarks.emplace_back(0.7 * k, 0.4 * k, 0.0);
        return testing_support::SceneFileText(root, lens, cameras, landmarks);
    }

    // Where a photo shows a point, with noise; false when the photo does not show it.
    bool Mark(int photo, const Eigen::Vector3d& X, std::mt19937& rng, double noise, Eigen::Vector2d* px) const
    {
        const auto p = static_cast<std::size_t>(photo);
        if (!lens.Project(rotations[p] * (X - centers[p]), px))
            return false;
        std::normal_distribution<double> n(0.0, noise);
        *px += Eigen::Vector2d(n(rng), n(rng));
        return px->x() > 0 && px->y() > 0 && px->x() < lens.width && px->y() < lens.height;
    }
};

struct Gcp {
    Eigen::Vector3d truth;     // in the scene's frame
    Eigen::Vector3d surveyed;  // as the surveyor entered it
    int maxPhotos = 99;
};

class GcpMargeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        truth.scale = 2.5;
        truth.rotation = Eigen::AngleAxisd(0.9, Eigen::Vector3d::UnitZ()).toRotationMatrix() *
                         Eigen::AngleAxisd(0.05, Eigen::Vector3d::UnitX()).toRotationMatrix();
        truth.translation = Eigen::Vector3d(-35120.4, 12044.8, 51.3);
        fs::create_directories(dir.file("images"));
        for (const std::string& photo : site.photos)
            WriteFileBytes(dir.file("images/" + photo), "photo");
        WriteFileBytes(scenePath, site.SceneJson(dir.file("images")));
        // GCPs on gently rolling ground in the scene's frame.
        for (const Eigen::Vector3d& x : {Eigen::Vector3d(1, 1.5, 0.2), Eigen::Vector3d(11, 0.5, -0.3),
                                         Eigen::Vector3d(12.5, 8, 0.1), Eigen::Vector3d(2, 7.5, 0.4),
                                         Eigen::Vector3d(6, 4, -0.1)})
            gcps.push_back({x, truth.Apply(x)});
    }

    // gcp_o.json as the program writes it: keys from 0, marks keyed by photo index.
    void WriteGcps(const std::string& photoFolder)
    {
        std::mt19937 rng(7);
        picojson::array points;
        for (std::size_t i = 0; i < gcps.size(); ++i) {
            picojson::array marks;
            for (int photo = 0; photo < static_cast<int>(site.photos.size()); ++photo) {
                Eigen::Vector2d px;
                if (static_cast<int>(marks.size()) < gcps[i].maxPhotos && site.Mark(photo, gcps[i].truth, rng, 0.3, &px)) {
                    picojson::object mark;
                    mark["id_feat"] = JsonNumber(0);
                    mark["x"] = JsonVector({px.x(), px.y()});
                    marks.push_back(JsonEntry(photo, picojson::value(mark)));
                }
            }
            picojson::object value;
            const Eigen::Vector3d& s = gcps[i].surveyed;
            value["X"] = JsonVector({s.x(), s.y(), s.z()});
            value["observations"] = picojson::value(marks);
            points.push_back(JsonEntry(static_cast<double>(i), picojson::value(value)));
        }
        picojson::object root;
        root["control_points"] = picojson::value(points);
        for (const char* empty : {"extrinsics", "intrinsics", "structure", "views"})
            root[empty] = picojson::value(picojson::array());
        root["root_path"] = picojson::value(photoFolder);
        root["sfm_data_version"] = picojson::value(std::string("0.3"));
        WriteFileBytes(gcpPath, picojson::value(root).serialize());
    }

    int Run(std::vector<std::string> args = {})
    {
        if (args.empty())
            args = {"-i", scenePath, "-g", gcpPath, "-o", scenePath};
        gcpmarge::Options o;
        std::string error;
        EXPECT_TRUE(gcpmarge::ParseArguments(args, &o, &error)) << error;
        std::ostringstream out;
        const int rc = gcpmarge::RunGcpMarge(o, out);
        printed = out.str();
        return rc;
    }

    // Every camera of the written scene where the true similarity puts it, less the origin.
    void ExpectFittedScene(const std::string& path, double tolerance, double turn = 1e-3)
    {
        Eigen::Vector3d origin;
        ASSERT_TRUE(sfm::ReadLocalOrigin(dir.file(sfm::kLocalOriginFileName), &origin));
        Eigen::Vector3d mean = Eigen::Vector3d::Zero();
        for (const Gcp& g : gcps)
            mean += g.surveyed;
        EXPECT_EQ(origin, (mean / gcps.size()).array().round().matrix());
        sfm::SfmData fitted;
        ASSERT_TRUE(fitted.LoadFile(path, nullptr));
        for (std::size_t photo = 0; photo < site.photos.size(); ++photo) {
            const sfm::Pose* pose = fitted.FindPose(static_cast<std::uint32_t>(site.ViewOfPhoto(static_cast<int>(photo))));
            ASSERT_NE(pose, nullptr);
            EXPECT_LT((pose->center + origin - truth.Apply(site.centers[photo])).norm(), tolerance) << photo;
            EXPECT_LT((pose->rotation - site.rotations[photo] * truth.rotation.transpose()).norm(), turn) << photo;
        }
        const Eigen::Vector3d l = fitted.Structure()[3].X + origin;
        EXPECT_LT((l - truth.Apply(Eigen::Vector3d(2.1, 1.2, 0))).norm(), tolerance);
    }

    TempDir dir;
    Site site;
    gcpmarge::Similarity truth;
    std::vector<Gcp> gcps;
    std::string scenePath = dir.file("sfm_data.json");
    std::string gcpPath = dir.file("gcp_o.json");
    std::string printed;
};

TEST_F(GcpMargeTest, FitsTheSceneToTheSurveyedGcpsToTheNoiseLevel)
{
    // Three GCPs always lie in one plane, which its mirror image matches as well: the
    // cameras' side of the ground tells them apart.
    // Fewer GCPs carry the noise further: 3 GCPs close together leave about 0.1 degree.
    for (std::size_t count : {5u, 3u}) {
        SCOPED_TRACE(std::to_string(count) + " GCPs");
        gcps.clear();
        SetUp();
        gcps.resize(count);
        WriteGcps(dir.file("images"));
        ASSERT_EQ(Run(), 0) << printed;
        // 0.3 px of noise is about 3 mm on the ground, 7.5 mm after the scale of 2.5.
        ExpectFittedScene(scenePath, count == 5 ? 0.03 : 0.06, count == 5 ? 1e-3 : 3e-3);
        for (std::size_t i = 0; i < count; ++i)
            EXPECT_NE(printed.find("GCP #" + std::to_string(i) + ": 残差 0.0"), std::string::npos) << printed;
    }

    // The photo folder gone: the scene's own photos give the same photo order.
    gcps.clear();
    SetUp();
    WriteGcps(dir.file("images"));
    fs::remove_all(dir.file("images"));
    ASSERT_EQ(Run(), 0) << printed;
    ExpectFittedScene(scenePath, 0.03);
}

TEST_F(GcpMargeTest, BinarySceneGoesThroughTheConverterAndIsReplacedWhole)
{
    // The stand-in converter: a binary scene holds the JSON text.
    fs::create_directories(dir.file("mvg"));
    fs::create_symlink(std::string(std::getenv("TOVAK_TEST_BIN_DIR")) + "/tovak_standin_tool",
                       dir.file("mvg/openMVG_main_ConvertSfM_DataFormat"));
    const std::string bin = dir.file("sfm_data.bin");
    fs::rename(scenePath, bin);
    WriteGcps(dir.file("images"));
    ASSERT_EQ(Run({"-i", bin, "-g", gcpPath, "-o", bin, "-m", dir.file("mvg") + "/"}), 0) << printed;
    ExpectFittedScene(bin, 0.03);
    EXPECT_FALSE(fs::exists(scenePath));
    // Nothing but the scene, its origin and the inputs is left in the folder.
    for (const auto& e : fs::directory_iterator(dir.path()))
        EXPECT_TRUE(e.path().filename().string()[0] != '.') << e.path();

    // Without a converter the scene cannot be read: refused, nothing changed.
    const std::string before = ReadFileBytes(bin);
    EXPECT_EQ(Run({"-i", bin, "-g", gcpPath, "-o", bin, "-m", dir.file("none")}), 1);
    EXPECT_EQ(ReadFileBytes(bin), before);
}

TEST_F(GcpMargeTest, RefusesAFitThatCannotBeTrustedAndLeavesTheSceneAsItWas)
{
    using Change = std::function<void(std::vector<Gcp>&, const gcpmarge::Similarity&)>;
    const struct {
        const char* name;
        Change change;
        const char* message;
    } cases[] = {
        {"two GCPs", [](auto& g, auto&) { g.resize(2); }, "3 点以上が必要です"},
        {"one of three seen in a single photo", [](auto& g, auto&) { g.resize(3); g[1].maxPhotos = 1; },
         "3 点以上が必要です"},
        {"one of three without coordinates", [](auto& g, auto&) { g.resize(3); g[2].surveyed.z() = -9e32; },
         "3 点以上が必要です"},
        {"X and Y entered the other way round",
         [](auto& g, auto&) { for (Gcp& x : g) std::swap(x.surveyed.x(), x.surveyed.y()); }, "鏡像"},
        {"three GCPs, X and Y the other way round",
         [](auto& g, auto&) { g.resize(3); for (Gcp& x : g) std::swap(x.surveyed.x(), x.surveyed.y()); }, "鏡像"},
        {"GCPs spread in height, X negated",
         [](auto& g, auto& truth) {
             g[2].truth.z() = 3;
             g[4].truth.z() = -3;
             for (Gcp& x : g) {
                 x.surveyed = truth.Apply(x.truth);
                 x.surveyed.x() = -x.surveyed.x();
             }
         },
         "鏡像"},
        {"heights three times what the scene shows",
         [](auto& g, auto&) {
             // Three times as far from the GCPs' own plane: the same layout in that plane.
             Eigen::Vector3d mean = Eigen::Vector3d::Zero();
             for (const Gcp& x : g)
                 mean += x.surveyed / static_cast<double>(g.size());
             Eigen::Matrix3d scatter = Eigen::Matrix3d::Zero();
             for (const Gcp& x : g)
                 scatter += (x.surveyed - mean) * (x.surveyed - mean).transpose();
             const Eigen::Vector3d n = Eigen::SelfAdjointEigenSolver<Eigen::Matrix3d>(scatter).eigenvectors().col(0);
             for (Gcp& x : g)
                 x.surveyed += 2 * n * n.dot(x.surveyed - mean);
         },
         "平面位置では合いますが、高さが合いません"},
        {"a GCP 2 % of the site off", [](auto& g, auto&) { g[3].surveyed.y() += 0.8; }, "許容値"},
        {"two GCPs exchanged", [](auto& g, auto&) { std::swap(g[0].surveyed, g[2].surveyed); }, "許容値"},
        {"three on one line",
         [](auto& g, auto& truth) {
             g.resize(3);
             g[1].truth = (g[0].truth + g[2].truth) / 2;
             g[1].surveyed = truth.Apply(g[1].truth);
         },
         "一直線"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        gcps.clear();
        SetUp();
        c.change(gcps, truth);
        WriteGcps(dir.file("images"));
        const std::string before = ReadFileBytes(scenePath);
        EXPECT_EQ(Run(), 1);
        EXPECT_NE(printed.find(c.message), std::string::npos) << c.name << printed;
        EXPECT_NE(printed.find("シーンは変更していません。"), std::string::npos);
        EXPECT_EQ(ReadFileBytes(scenePath), before);
        EXPECT_FALSE(fs::exists(dir.file(sfm::kLocalOriginFileName)));
    }
}

TEST_F(GcpMargeTest, AGcpWhoseOthersLieOnOneLineIsNeitherConfirmedNorDoubted)
{
    // Four GCPs, three of them along a road: without the fourth, the turn about the road is
    // open, so nothing predicts where the fourth should be.
    gcps.resize(4);
    gcps[1].truth = (gcps[0].truth + gcps[2].truth) / 2;
    gcps[1].surveyed = truth.Apply(gcps[1].truth);
    WriteGcps(dir.file("images"));
    ASSERT_EQ(Run(), 0) << printed;
    EXPECT_NE(printed.find("), 除外時誤差 なし (ほかの GCP が一直線上)\n"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("警告"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("nan"), std::string::npos) << printed;
}

// Surveyed coordinates that are all wrong: every GCP the others do not confirm is named on a
// whole line, however many were set aside before it.
TEST_F(GcpMargeTest, EveryUnconfirmedGcpIsNamedOnAWholeLine)
{
    gcps.clear();
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> off(-2.0, 2.0);
    for (int row = 0; row < 10; ++row)
        for (int column = 0; column < 10; ++column) {
            const Eigen::Vector3d x(0.5 + 1.3 * column, 0.5 + 0.8 * row, 0.1 * ((row + column) % 3));
            gcps.push_back({x, truth.Apply(x) + Eigen::Vector3d(off(rng), off(rng), off(rng))});
        }
    WriteGcps(dir.file("images"));
    Run();
    int named = 0;
    std::istringstream lines(printed);
    for (std::string line; std::getline(lines, line);)
        if (line.find("の除外時誤差") != std::string::npos && line.rfind("警告: ", 0) == 0) {
            ++named;
            EXPECT_EQ(line.substr(line.size() - std::string("可能性があります。").size()), "可能性があります。") << line;
        }
    EXPECT_GT(named, 80) << printed;
}

TEST(GcpMargeOnARealScene, FitsTheSceneFileTheReconstructionWrote)
{
    // The reconstruction's own scene (its lens with radial distortion); five of its landmarks
    // serve as GCPs, marked where it observed them and surveyed 10 times as large, turned to
    // look down and moved to plane rectangular coordinates.
    TempDir dir;
    const std::string scenePath = dir.file("sfm_data.json");
    fs::copy_file(std::string(std::getenv("TOVAK_TEST_DATA")) + "/reconstruction/sfm_data_no_gps.json", scenePath);
    sfm::SfmData scene;
    ASSERT_TRUE(scene.LoadFile(scenePath, nullptr));
    gcpmarge::Similarity survey;
    survey.scale = 10;
    survey.rotation = (Eigen::AngleAxisd(0.4, Eigen::Vector3d::UnitZ()) * Eigen::AngleAxisd(M_PI, Eigen::Vector3d::UnitX()))
                          .toRotationMatrix();
    survey.translation = Eigen::Vector3d(-6021.5, 38077.25, 24.5);
    picojson::array points;
    int number = 0;
    for (const sfm::Landmark& l : scene.Structure()) {
        if (l.id != 511 && l.id != 1990 && l.id != 881 && l.id != 1589 && l.id != 304)
            continue;
        picojson::array marks;
        for (const sfm::Observation& o : l.observations) {
            picojson::object mark;
            mark["id_feat"] = JsonNumber(0);
            mark["x"] = JsonVector({o.x.x(), o.x.y()});
            marks.push_back(JsonEntry(o.viewId, picojson::value(mark)));  // photo view_NN.jpg is view NN
        }
        const Eigen::Vector3d q = survey.Apply(l.X);
        picojson::object value;
        value["X"] = JsonVector({q.x(), q.y(), q.z()});
        value["observations"] = picojson::value(marks);
        points.push_back(JsonEntry(number++, picojson::value(value)));
    }
    ASSERT_EQ(number, 5);
    picojson::object root;
    root["control_points"] = picojson::value(points);
    root["root_path"] = picojson::value(dir.file("no photos here"));
    WriteFileBytes(dir.file("gcp_o.json"), picojson::value(root).serialize());

    gcpmarge::Options o{scenePath, dir.file("gcp_o.json"), scenePath, ""};
    std::ostringstream out;
    ASSERT_EQ(gcpmarge::RunGcpMarge(o, out), 0) << out.str();
    Eigen::Vector3d origin;
    ASSERT_TRUE(sfm::ReadLocalOrigin(dir.file(sfm::kLocalOriginFileName), &origin));
    sfm::SfmData fitted;
    ASSERT_TRUE(fitted.LoadFile(scenePath, nullptr));
    // The file keeps at most four marks of a landmark, so the GCPs triangulate a little apart
    // from the landmarks (about a pixel, 2 cm surveyed): the cameras land within 1 dm.
    for (const sfm::Pose& before : scene.Poses())
        EXPECT_LT((fitted.FindPose(before.id)->center + origin - survey.Apply(before.center)).norm(), 0.1) << before.id;
}

TEST_F(GcpMargeTest, ArgumentsAndUnreadableFiles)
{
    gcpmarge::Options o;
    std::string error;
    for (const std::vector<std::string>& bad :
         {std::vector<std::string>{}, {"-i", "a", "-g", "b"}, {"-i", "a", "-g", "b", "-o"}, {"-i", "a", "-g", "b", "-o", "c", "-x", "d"}}) {
        EXPECT_FALSE(gcpmarge::ParseArguments(bad, &o, &error));
        EXPECT_NE(error.find("GcpMarge -i"), std::string::npos);
    }
    WriteFileBytes(gcpPath, "{\"control_points\": [");
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(printed.find("GCP ファイルを読めません"), std::string::npos);
    WriteGcps(dir.file("images"));
    WriteFileBytes(scenePath, "not a scene");
    EXPECT_EQ(Run(), 1);
    EXPECT_NE(printed.find("シーンを読めません"), std::string::npos);
    EXPECT_EQ(ReadFileBytes(scenePath), "not a scene");
}

}  // namespace
