// A GPS-registered project end to end, as the user drives it: a calculation with the
// stand-in tools and our GpsRegistration step, then the cloud, the camera poses, a pick and a
// section export in zone 9 coordinates; a save that keeps the dense cloud in the tools' frame,
// an open, and a resumed meshing run that still fits its scene; the textured mesh the tools
// leave beside the cloud lies in the zone as the cloud does.
#include "GpsSite.h"
#include "app/QueltApp.h"
#include "app/QueltDoc.h"
#include "frame/CommandIds.h"
#include "frame/MainFrame.h"
#include "project/DlgBeforRunMessage.h"
#include "project/PipelineRun.h"
#include "section/DlgSectionView.h"
#include "sfm/LocalOrigin.h"
#include "standin/StandinInstall.h"
#include "support/FakeScene.h"
#include "support/FakeServices.h"
#include "support/TempDir.h"
#include "support/TexturedSquare.h"
#include "view/QueltView.h"
#include "view/cloudio/CloudTypes.h"
#include "view/cloudio/PlyCloudReader.h"
#include "view/scene/Scene.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;
using testing_support::GpsSite;
using testing_support::ReadFileBytes;

namespace {

class LocalOriginTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.InitInstance({}));
        pipeline_testing::SetStepPause(0);
        tools.UseShippedPipeline();
        GpsSite::WritePhotos(root.dir() + "site/images");
        fakes.dialogs.paths.push_back(root.file("site.tvp"));
        frame().RouteCommand(cmd::FileSaveAs);
        ASSERT_EQ(doc().GetProject().paths.projectFile, root.file("site.tvp"));
    }
    void TearDown() override { pipeline_testing::SetStepPause(2000); }

    CMainFrame& frame() { return *app.GetMainWnd(); }
    CQueltDoc& doc() { return *app.GetDocument(); }
    CQueltView& view() { return *frame().GetActiveView(); }
    testing_support::FakeScene& scene() { return static_cast<testing_support::FakeScene&>(view().Scene()); }

    // The calculation command with the confirmation dialog's OK; its closing message.
    std::string Calculate()
    {
        fakes.messages.shown.clear();
        QTimer::singleShot(0, [] {
            if (auto* dlg = qobject_cast<DlgBeforRunMessage*>(QApplication::activeModalWidget()))
                dlg->OkButton()->click();
        });
        frame().RouteCommand(cmd::StartCalculation);
        return fakes.messages.shown.empty() ? std::string() : fakes.messages.shown.back().text;
    }
    // The absolute position of cloud point i.
    Eigen::Vector3d Absolute(std::size_t i)
    {
        return cloudio::Absolute(view().GetCloud()->at(i), view().GetOffset());
    }
    // Distance in the plane to the nearest camera's GPS position, and the height below it.
    std::pair<double, double> NearestCamera(const Eigen::Vector3d& p) const
    {
        std::pair<double, double> best{1e300, 0.0};
        for (const Eigen::Vector3d& g : gps)
            if ((p - g).head<2>().norm() < best.first)
                best = {(p - g).head<2>().norm(), g.z() - p.z()};
        return best;
    }

    testing_support::FakeServices fakes;
    CQueltApp app;
    testing_support::TempDir root;
    testing_support::StandinInstall tools{root.dir()};
    const std::vector<Eigen::Vector3d> gps = GpsSite::InFrame(9);
};

TEST_F(LocalOriginTest, ZoneCoordinatesReachTheUserAndTheToolsKeepTheirLocalFrame)
{
    CProjectData& p = doc().GetProject();
    p.useExifGps = 1;
    p.coordinateSystem = 9;
    p.makeSurface = 1;
    ASSERT_EQ(Calculate(), "計算が終了しました");

    // The origin the step left, added to the cloud's offset and to the camera poses.
    Eigen::Vector3d origin;
    ASSERT_TRUE(sfm::ReadLocalOrigin(p.GetLocalOriginPath(), &origin));
    EXPECT_EQ(p.localOrigin, (std::array<double, 3>{origin[0], origin[1], origin[2]}));
    EXPECT_NEAR(origin[0], gps[0].x(), 10.0);
    EXPECT_NEAR(origin[1], gps[0].y(), 10.0);
    // The orthophoto's world file is in the zone too: the stand-in mosaic's corner at the
    // local scene's 0, 0 is the origin, to the world file's millimetre.
    const auto [c, f] = testing_support::WorldFileTranslation(p.paths.mvsDir + "/scene_mesh_texture.tfw");
    EXPECT_NEAR(c, origin[0], 5e-4);
    EXPECT_NEAR(f, origin[1], 5e-4);
    ASSERT_TRUE(view().HasCloud());
    ASSERT_EQ(p.cameraPoses.size(), gps.size());
    for (const CameraPose& pose : p.cameraPoses)
        EXPECT_LT((Eigen::Vector3d(pose.center[0], pose.center[1], pose.center[2]) - gps.at(pose.key)).norm(), 0.05);
    // The dense step put its points on the ground 5 m below the cameras, in 0.5 m patches.
    for (std::size_t i = 0; i < view().GetCloud()->size(); ++i) {
        const auto [distance, below] = NearestCamera(Absolute(i));
        EXPECT_LT(distance, 0.75) << i;
        EXPECT_NEAR(below, 5.0, 0.05) << i;
    }

    // A pick reads the zone's X (north) and Y (east): point 0 lies 5 m below the first camera.
    frame().RouteCommand(cmd::ShowPointCoordinates);
    const cloudio::Point& first = view().GetCloud()->at(0);
    scene().Pick(scene::PickEvent::Left, {first.x, first.y, first.z});
    const std::string label = scene::PointLabel(doc().LineSets()["points"].lines.back().back(), scene().Offset());
    double north = 0, east = 0, height = 0;
    ASSERT_EQ(std::sscanf(label.c_str(), "x:%lf y:%lf z:%lf", &north, &east, &height), 3) << label;
    EXPECT_NEAR(north, gps[0].y(), 0.06);
    EXPECT_NEAR(east, gps[0].x(), 0.06);
    EXPECT_NEAR(height, gps[0].z() - 5.0, 0.06);

    // A section across the site, exported: every row's X, Y, Z in the zone.
    frame().RouteCommand(cmd::CreateSection);
    const cloudio::Point& last = view().GetCloud()->back();
    scene().Pick(scene::PickEvent::Left, {first.x, first.y, first.z});
    scene().Pick(scene::PickEvent::Left, {last.x, last.y, last.z});
    QTest::keyClick(&view(), Qt::Key_Return);
    ASSERT_NE(view().SectionDialog(), nullptr);
    fakes.dialogs.paths = {root.file("section.csv")};
    view().SectionDialog()->OnExportPoints();
    std::istringstream rows(ReadFileBytes(root.file("section.csv")));
    int exported = 0;
    for (std::string row; std::getline(rows, row); ++exported) {
        double station, h, d, x, y, z;
        ASSERT_EQ(std::sscanf(row.c_str(), "%lf,%lf,%lf,%lf,%lf,%lf", &station, &h, &d, &x, &y, &z), 6) << row;
        const auto [distance, below] = NearestCamera({x, y, z});
        EXPECT_LT(distance, 0.75) << row;
        EXPECT_NEAR(below, 5.0, 0.05) << row;
    }
    EXPECT_GE(exported, 2);
    frame().RouteCommand(cmd::CreateSection);  // the tool off closes the dialog

    // The save writes the dense cloud back in the tools' frame, near their origin.
    const Eigen::Vector3d shownOffset = view().GetOffset();
    const Eigen::Vector3d shownFirst = Absolute(0);
    frame().RouteCommand(cmd::FileSave);
    auto saved = cloudio::LoadPlyCloud(p.GetDenseCloudPath());
    ASSERT_TRUE(saved);
    EXPECT_LT(saved->offset.norm(), 20.0);
    EXPECT_LT((saved->offset + origin - shownOffset).norm(), 1e-3);

    // Opened again, the project shows the same coordinates.
    frame().RouteCommand(cmd::FileNew);
    EXPECT_EQ(doc().GetProject().localOrigin, (std::array<double, 3>{0.0, 0.0, 0.0}));
    fakes.dialogs.paths = {root.file("site.tvp")};
    frame().RouteCommand(cmd::FileOpen);
    ASSERT_TRUE(view().HasCloud());
    EXPECT_LT((view().GetOffset() - shownOffset).norm(), 1e-3);
    EXPECT_LT((Absolute(0) - shownFirst).norm(), 1e-3);

    // A resumed run meshes the saved cloud, which must still fit its scene, and shows it in
    // the zone again.
    const std::string mesh = root.dir() + "site/outReconstruction/mvs/scene_dense_mesh.ply";
    fs::remove(mesh);
    doc().GetProject().resume = 1;
    tools.ClearSteps();
    EXPECT_EQ(Calculate(), "計算が終了しました");
    EXPECT_EQ(tools.StepNames(), (std::vector<std::string>{"ReconstructMesh", "TextureMesh", "Skivra"}));
    EXPECT_TRUE(fs::exists(mesh));
    EXPECT_TRUE(fs::exists(p.GetLocalOriginPath()));
    EXPECT_LT((view().GetOffset() - shownOffset).norm(), 1e-3);
}

TEST_F(LocalOriginTest, AnotherCloudSavedIntoTheProjectGoesIntoTheToolsFrame)
{
    // A cloud the dense step wrote elsewhere, opened by hand: its rows are in its own frame,
    // so the save writes its points moved into the project's local frame instead.
    CProjectData& p = doc().GetProject();
    p.useExifGps = 1;
    p.coordinateSystem = 9;
    ASSERT_EQ(Calculate(), "計算が終了しました");
    const char* data = std::getenv("TOVAK_TEST_DATA");
    fakes.dialogs.multi.push_back({std::string(data ? data : ".") + "/reconstruction/openmvs_scene_dense_500.ply"});
    frame().RouteCommand(cmd::OpenPointCloud);
    ASSERT_TRUE(view().HasCloud());
    const Eigen::Vector3d shown = Absolute(0);
    EXPECT_GT(shown.norm(), 1e5);  // UTM metres, as that file holds them
    frame().RouteCommand(cmd::FileSave);
    auto saved = cloudio::LoadPlyCloud(p.GetDenseCloudPath());
    ASSERT_TRUE(saved);
    const Eigen::Vector3d origin(p.localOrigin[0], p.localOrigin[1], p.localOrigin[2]);
    EXPECT_LT((cloudio::Absolute(saved->cloud->at(0), saved->offset) + origin - shown).norm(), 0.01);
}

TEST_F(LocalOriginTest, AMeshBesideTheDenseCloudLiesInTheZoneWithOrWithoutTheCloud)
{
    CProjectData& p = doc().GetProject();
    p.useExifGps = 1;
    p.coordinateSystem = 9;
    ASSERT_EQ(Calculate(), "計算が終了しました");
    const Eigen::Vector3d origin(p.localOrigin[0], p.localOrigin[1], p.localOrigin[2]);
    ASSERT_GT(origin.norm(), 1e4);
    // A textured square in the tools' frame, written beside the dense cloud and elsewhere.
    testing_support::TempDir written;
    testing_support::SquareSpec square;
    square.west = -10.0, square.south = -5.0, square.side = 20.0, square.height = -4.0;
    testing_support::WriteTexturedSquare(written, "mesh", testing_support::ObjStyle::Texturing, square);
    for (const auto& f : fs::directory_iterator(written.path()))
        fs::copy_file(f.path(), p.paths.mvsDir + "/" + f.path().filename().string());
    const Eigen::Vector3d firstVertex(square.west, square.south, square.height);
    // The absolute position of the shown mesh's first vertex, and the offset it was shown with.
    const auto openMesh = [&](const std::string& path) {
        fakes.messages.shown.clear();
        fakes.dialogs.paths = {path};
        frame().RouteCommand(cmd::OpenMesh);
        EXPECT_TRUE(fakes.messages.shown.empty());
        const std::vector<float>& v = scene().mesh.vertices;
        EXPECT_GE(v.size(), 3u);
        if (v.size() < 3)
            return Eigen::Vector3d(Eigen::Vector3d::Constant(NAN));
        return Eigen::Vector3d(Eigen::Vector3d(v[0], v[1], v[2]) + view().GetOffset());
    };

    // The cloud shown: the mesh takes its offset.
    const Eigen::Vector3d cloudOffset = view().GetOffset();
    EXPECT_LT((openMesh(p.paths.mvsDir + "/mesh.obj") - (firstVertex + origin)).norm(), 1e-3);
    EXPECT_EQ(view().GetOffset(), cloudOffset);
    EXPECT_EQ(scene().Offset(), (scene::Vec3d{cloudOffset.x(), cloudOffset.y(), cloudOffset.z()}));

    // No cloud (the project opened without its dense cloud): the mesh brings the offset, the
    // centre of its box in the zone, or in its own frame when it lies elsewhere.
    fs::rename(p.GetDenseCloudPath(), p.GetDenseCloudPath() + ".away");
    fakes.dialogs.paths = {root.file("site.tvp")};
    frame().RouteCommand(cmd::FileOpen);
    ASSERT_FALSE(view().HasCloud());
    const Eigen::Vector3d centre(0.0, 5.0, -4.0);
    EXPECT_LT((openMesh(p.paths.mvsDir + "/mesh.obj") - (firstVertex + origin)).norm(), 1e-3);
    EXPECT_LT((view().GetOffset() - (centre + origin)).norm(), 1e-6);
    const Eigen::Vector3d offset = view().GetOffset();
    EXPECT_EQ(scene().Offset(), (scene::Vec3d{offset.x(), offset.y(), offset.z()}));
    EXPECT_LT((openMesh(written.file("mesh.obj")) - firstVertex).norm(), 1e-3);
    EXPECT_LT((view().GetOffset() - centre).norm(), 1e-6);
}

TEST_F(LocalOriginTest, AProjectWithoutGpsKeepsTheToolsFrame)
{
    CProjectData& p = doc().GetProject();
    p.useExifGps = 0;
    ASSERT_EQ(Calculate(), "計算が終了しました");
    EXPECT_FALSE(fs::exists(p.GetLocalOriginPath()));
    EXPECT_EQ(p.localOrigin, (std::array<double, 3>{0.0, 0.0, 0.0}));
    auto raw = cloudio::LoadPlyCloud(p.GetDenseCloudPath());
    ASSERT_TRUE(raw);
    EXPECT_EQ(view().GetOffset(), raw->offset);
}

TEST_F(LocalOriginTest, AnUnreadableOriginIsReportedAndNotApplied)
{
    CProjectData& p = doc().GetProject();
    p.useExifGps = 1;
    p.coordinateSystem = 9;
    ASSERT_EQ(Calculate(), "計算が終了しました");
    testing_support::WriteFileBytes(p.GetLocalOriginPath(), "-6900.5\n-35000\n");
    fakes.messages.shown.clear();
    fakes.dialogs.paths = {root.file("site.tvp")};
    frame().RouteCommand(cmd::FileOpen);
    ASSERT_EQ(fakes.messages.shown.size(), 1u);
    EXPECT_EQ(fakes.messages.shown[0].text,
              p.GetLocalOriginPath() + "\n座標の原点を読めません。座標はツールの座標系で表示されます。");
    EXPECT_EQ(p.localOrigin, (std::array<double, 3>{0.0, 0.0, 0.0}));
    EXPECT_LT(view().GetOffset().norm(), 20.0);
}

}  // namespace
