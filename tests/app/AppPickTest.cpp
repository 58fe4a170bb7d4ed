// Picking in the shown program window, driven as a user does: the cloud comes in through the
// open-cloud command, the tools are switched by their actions, and Shift + clicks and the
// deletion rectangle are real mouse events on the 3D widget, also while the view still refines
// a large cloud. Where each point appears on the
// screen is computed here from the camera and the widget's own size, not asked of the scene,
// so a render window that has lost the widget's size shows up as picks far from the click.
#include "app/QueltApp.h"
#include "app/QueltDoc.h"
#include "frame/CommandIds.h"
#include "frame/MainFrame.h"
#include "support/FakeServices.h"
#include "support/SceneTestMain.h"
#include "support/SceneCamera.h"
#include "support/TempDir.h"
#include "view/QueltView.h"
#include "view/scene/PclScene.h"
#include "view/scene/Scene.h"

#include <Eigen/Geometry>
#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <QAction>
#include <QApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QTest>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sstream>

using testing_support::FakeServices;
using testing_support::Camera;
using testing_support::Mouse;
using testing_support::ParseCameraFile;
using testing_support::ScreenPosition;
using testing_support::TempDir;

namespace {

// An 11 x 11 grid, 1 m apart, at survey-sized coordinates; heights differ per point so that a
// pick that returns the offset's height is caught.
constexpr double kEast0 = 12000.0, kNorth0 = 35090.0, kHeight0 = 40.0;
constexpr int kSide = 11;

double HeightAt(int i, int j) { return kHeight0 + 0.25 * i + 0.125 * j; }

std::string GridPly()
{
    std::ostringstream s;
    s << "ply\nformat ascii 1.0\nelement vertex " << kSide * kSide
      << "\nproperty double x\nproperty double y\nproperty double z\n"
         "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n";
    char line[128];
    for (int j = 0; j < kSide; ++j)
        for (int i = 0; i < kSide; ++i) {
            std::snprintf(line, sizeof line, "%.3f %.3f %.3f 255 255 0\n", kEast0 + i, kNorth0 + j, HeightAt(i, j));
            s << line;
        }
    return s.str();
}

Eigen::Vector3d GridPoint(int i, int j) { return {kEast0 + i, kNorth0 + j, HeightAt(i, j)}; }

// A dense carpet of points, 10 m square, with lone targets each in a hole of its own, and four
// corner points far out that widen the cloud so that the camera placed above it sees the whole
// carpet: more points in view than the first frame draws, so the view goes on refining them for
// a while after they show. Binary PLY; every target lies exactly on a float.
struct DenseSite {
    std::string ply;
    std::size_t carpet = 0;
    std::vector<Eigen::Vector3d> targets;
};

DenseSite DenseSitePly(std::size_t carpet)
{
    DenseSite site;
    const Eigen::Vector3d centre(kEast0 + 5.0, kNorth0 + 5.0, kHeight0);
    for (const Eigen::Vector3d& d : {Eigen::Vector3d(-2.0, 1.5, 0.375), Eigen::Vector3d(2.5, -1.0, 0.625),
                                     Eigen::Vector3d(-1.0, -2.5, 0.25), Eigen::Vector3d(1.5, 2.0, 0.875)})
        site.targets.push_back(centre + d);
    std::vector<Eigen::Vector3f> points;
    std::mt19937 random(3);
    std::uniform_real_distribution<double> across(-5.0, 5.0), height(0.0, 1.0);
    while (points.size() < carpet) {
        const Eigen::Vector3d p = centre + Eigen::Vector3d(across(random), across(random), height(random));
        bool inHole = false;
        for (const Eigen::Vector3d& t : site.targets)
            inHole = inHole || (p - t).head<2>().norm() < 0.75;
        if (!inHole)
            points.push_back(p.cast<float>());
    }
    site.carpet = points.size();
    for (const Eigen::Vector3d& t : site.targets)
        points.push_back(t.cast<float>());
    for (double dx : {-10.0, 10.0})
        for (double dy : {-10.0, 10.0})
            points.push_back((centre + Eigen::Vector3d(dx, dy, 0.0)).cast<float>());
    std::ostringstream s;
    s << "ply\nformat binary_little_endian 1.0\nelement vertex " << points.size()
      << "\nproperty float x\nproperty float y\nproperty float z\n"
         "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n";
    site.ply = s.str();
    const std::size_t header = site.ply.size();
    site.ply.resize(header + points.size() * 15);
    char* at = &site.ply[header];
    for (const Eigen::Vector3f& p : points) {
        std::memcpy(at, p.data(), 12);
        at[12] = static_cast<char>(40), at[13] = static_cast<char>(160), at[14] = static_cast<char>(60);
        at += 15;
    }
    return site;
}

class AppPickTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.InitInstance({}));
        frame = app.GetMainWnd();
        view = frame->GetActiveView();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(frame));
        ResizeFrame(0.85);
        Settle();
    }

    static void Settle() { QTest::qWait(300); }

    // The main window as a share of the screen, so that a scaled screen (a device pixel ratio
    // above 1) gets a window that fits as well.
    void ResizeFrame(double share)
    {
        const QSize screen = frame->screen()->availableGeometry().size();
        const QSize want(static_cast<int>(screen.width() * share), static_cast<int>(screen.height() * share));
        frame->resize(want);
        // The window manager answers in its own time.
        EXPECT_TRUE(QTest::qWaitFor([&] { return frame->size() == want; }, 5000));
    }

    void Trigger(int command)
    {
        QAction* action = frame->Action(command);
        ASSERT_NE(action, nullptr) << command;
        action->trigger();
        Settle();
    }

    // The open-cloud command (Ctrl+L) with the chosen file.
    void OpenCloud(const std::string& path)
    {
        fakes.dialogs.multi.push_back({path});
        Trigger(cmd::OpenPointCloud);
    }

    QWidget* SceneWidget() { return view->Scene().Widget(); }

    Camera CurrentCamera()
    {
        Camera c;
        const std::string path = dir.file("camera-now.txt");
        EXPECT_TRUE(view->Scene().SaveCameraParameters(path));
        EXPECT_TRUE(ParseCameraFile(path, c));
        return c;
    }

    Eigen::Vector3d Local(const Eigen::Vector3d& absolute) const { return absolute - view->GetOffset(); }

    QPoint Where(int i, int j) { return ScreenPosition(CurrentCamera(), Local(GridPoint(i, j)), *SceneWidget()); }

    void ShiftClick(QPoint at)
    {
        testing_support::ShiftClick(SceneWidget(), at);
        Settle();
    }

    Eigen::Vector3d LastPickedPoint()
    {
        return testing_support::LastPickedPoint(app.GetDocument()->LineSets(), view->GetOffset());
    }

    // Shift + clicks where grid points are drawn; each pick is that point within millimetres.
    void ExpectPicksLandOnClickedPoints(const char* when)
    {
        SCOPED_TRACE(when);
        const QSize size = SceneWidget()->size();
        // The size the scene draws and picks with is the widget's own.
        int w = 0, h = 0;
        dynamic_cast<scene::PclScene&>(view->Scene()).RenderWindowSize(w, h);
        const double dpr = SceneWidget()->devicePixelRatioF();
        EXPECT_EQ(w, static_cast<int>(std::lround(size.width() * dpr)));
        EXPECT_EQ(h, static_cast<int>(std::lround(size.height() * dpr)));
        const int targets[][2] = {{5, 5}, {2, 3}, {8, 7}, {3, 8}};
        for (const auto& t : targets) {
            SCOPED_TRACE(testing::Message() << "grid point " << t[0] << "," << t[1]);
            const QPoint at = Where(t[0], t[1]);
            ASSERT_TRUE(QRect(QPoint(0, 0), size).contains(at)) << at.x() << "," << at.y();
            ShiftClick(at);
            const Eigen::Vector3d got = LastPickedPoint();
            const Eigen::Vector3d want = GridPoint(t[0], t[1]);
            EXPECT_NEAR(got.x(), want.x(), 0.005);
            EXPECT_NEAR(got.y(), want.y(), 0.005);
            EXPECT_NEAR(got.z(), want.z(), 0.005);
        }
    }

    // The distance and section tools: two Shift + clicks give a line between the two points.
    void ExpectLineToolsJoinTheClickedPoints()
    {
        struct Tool { int command; const char* set; };
        for (const Tool& tool : {Tool{cmd::ShowDistance, "arrows"}, Tool{cmd::CreateSection, "sec"}}) {
            SCOPED_TRACE(tool.set);
            Trigger(tool.command);
            const int ends[2][2] = {{2, 3}, {7, 6}};
            for (const auto& e : ends)
                ShiftClick(Where(e[0], e[1]));
            const Polyline3* line = GetLineSet(app.GetDocument()->LineSets(), tool.set).GetCurrentLine();
            ASSERT_TRUE(line);
            ASSERT_EQ(line->size(), 2u);
            for (int k = 0; k < 2; ++k) {
                const LinePoint3& p = (*line)[static_cast<std::size_t>(k)];
                const Eigen::Vector3d got = Eigen::Vector3d(p.x, p.y, p.z) + view->GetOffset();
                EXPECT_LT((got - GridPoint(ends[k][0], ends[k][1])).norm(), 0.005) << k;
            }
        }
    }

    FakeServices fakes;
    TempDir dir;
    CQueltApp app;
    CMainFrame* frame = nullptr;
    CQueltView* view = nullptr;
};

}  // namespace

TEST_F(AppPickTest, PicksLandOnTheClickedPointAfterLoadResetAndResize)
{
    const std::string cloud = dir.file("grid.ply");
    testing_support::WriteFileBytes(cloud, GridPly());
    OpenCloud(cloud);
    ASSERT_TRUE(view->HasCloud());
    ASSERT_EQ(view->GetCloud()->size(), static_cast<std::size_t>(kSide * kSide));
    Trigger(cmd::ShowPointCoordinates);
    ASSERT_EQ(view->GetToolMode(), 2);

    ExpectPicksLandOnClickedPoints("after the cloud was opened");

    Trigger(cmd::ResetCamera);
    ExpectPicksLandOnClickedPoints("after the 3D viewpoint was reset");
    ExpectLineToolsJoinTheClickedPoints();
    Trigger(cmd::ShowPointCoordinates);

    // A resize of the window keeps picks right as well.
    ResizeFrame(0.7);
    Settle();
    ExpectPicksLandOnClickedPoints("after the window was resized");
}

TEST_F(AppPickTest, PicksLandOnTheClickedPointWithTheCameraFileOfAProject)
{
    // A project whose camera file was written at another window size, opened with File > Open
    // in the shown window.
    std::string project = dir.file("site.tvp");
    {
        CProjectData& p = app.GetDocument()->GetProject();
        p.paths.projectFile = project;
        p.PrepareDirectories();
        testing_support::WriteFileBytes(p.paths.mvsDir + "/scene_dense.ply", GridPly());
        ASSERT_EQ(app.GetDocument()->OnSaveDocument(project), 1);
        std::ofstream(p.paths.viewPositionFile) << "0.01,1000/0,0,0/-2,-6,12/0,0.9,0.45/0.8575/1600,1000/0,0\n";
    }
    fakes.dialogs.paths.push_back(project);
    Trigger(cmd::FileOpen);
    ASSERT_TRUE(view->HasCloud());
    Trigger(cmd::ShowPointCoordinates);
    ExpectPicksLandOnClickedPoints("after a project with a camera file was opened");

    // "３D視点をリセット" from the turned camera of the file.
    Trigger(cmd::ResetCamera);
    ExpectPicksLandOnClickedPoints("after the 3D viewpoint was reset");
}

TEST_F(AppPickTest, PicksDuringRefinementLabelTheClickedPointAtOnceAndRefinementGoesOn)
{
    const DenseSite site = DenseSitePly(3000000);
    const std::string cloud = dir.file("dense.ply");
    testing_support::WriteFileBytes(cloud, site.ply);
    Trigger(cmd::ShowPointCoordinates);
    // The cloud opened as the user opens it; the clicks come while the view refines it.
    fakes.dialogs.multi.push_back({cloud});
    frame->Action(cmd::OpenPointCloud)->trigger();
    ASSERT_TRUE(view->HasCloud());
    ASSERT_EQ(view->GetToolMode(), 2);
    auto& scene = dynamic_cast<scene::PclScene&>(view->Scene());
    const std::size_t firstFrame = scene.DrawnLastFrame();
    EXPECT_GT(firstFrame, 0u);
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.DrawnLastFrame() > firstFrame; }, 30000));

    for (std::size_t k = 0; k < site.targets.size(); ++k) {
        SCOPED_TRACE(testing::Message() << "target " << k);
        ASSERT_TRUE(scene.Refining()) << "the view was refined before the click";
        const QPoint at = ScreenPosition(CurrentCamera(), Local(site.targets[k]), *SceneWidget());
        ASSERT_TRUE(QRect(QPoint(0, 0), SceneWidget()->size()).contains(at)) << at.x() << "," << at.y();
        // The press is handled and its label drawn at once; neither its frame nor that of the
        // release waits for the refinement: they show what is drawn so far.
        Mouse(SceneWidget(), QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
        const std::size_t shownAtPress = scene.DrawnLastFrame();
        Mouse(SceneWidget(), QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
        EXPECT_EQ(scene.DrawnLastFrame(), shownAtPress);
        const Polyline3* line = GetLineSet(app.GetDocument()->LineSets(), "points").GetCurrentLine();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->size(), k + 1);
        const Eigen::Vector3d got = LastPickedPoint();
        EXPECT_NEAR(got.x(), site.targets[k].x(), 0.005);
        EXPECT_NEAR(got.y(), site.targets[k].y(), 0.005);
        EXPECT_NEAR(got.z(), site.targets[k].z(), 0.005);
        QTest::qWait(20);
    }

    // Once the clicks stop, the view refines on until every point in view is drawn.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scene.Refining(); }, 120000));
    EXPECT_GE(scene.DrawnLastFrame(), site.carpet + site.targets.size());
}

TEST_F(AppPickTest, DeletionRectangleRemovesExactlyThePointsInsideIt)
{
    const std::string cloud = dir.file("grid.ply");
    testing_support::WriteFileBytes(cloud, GridPly());
    OpenCloud(cloud);
    ASSERT_TRUE(view->HasCloud());
    Trigger(cmd::DeletePoints);
    ASSERT_EQ(view->GetToolMode(), 8);

    // Corners halfway between grid points: columns 3 to 5 and rows 2 to 6 lie inside.
    const Camera cam = CurrentCamera();
    auto screen = [&](double i, double j) {
        const Eigen::Vector3d absolute(kEast0 + i, kNorth0 + j, kHeight0 + 0.25 * i + 0.125 * j);
        return ScreenPosition(cam, Local(absolute), *SceneWidget());
    };
    const QPoint from = screen(2.5, 1.5), to = screen(5.5, 6.5);
    QWidget* w = SceneWidget();
    Mouse(w, QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    for (int k = 1; k <= 4; ++k)
        Mouse(w, QEvent::MouseMove, from + (to - from) * k / 4, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    Mouse(w, QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    Settle();

    const auto& left = *view->GetCloud();
    ASSERT_EQ(left.size(), static_cast<std::size_t>(kSide * kSide - 3 * 5));
    for (const auto& p : left) {
        const Eigen::Vector3d a = Eigen::Vector3d(p.x, p.y, p.z) + view->GetOffset();
        const long i = std::lround(a.x() - kEast0), j = std::lround(a.y() - kNorth0);
        EXPECT_FALSE(i >= 3 && i <= 5 && j >= 2 && j <= 6) << i << "," << j;
        // Every point keeps its absolute position.
        EXPECT_NEAR(a.z(), HeightAt(static_cast<int>(i), static_cast<int>(j)), 0.005);
    }
}

TEST_F(AppPickTest, PicksAreChangesOfTheProjectAndKeepTheirPlaceWhenTheCloudChanges)
{
    std::string project = dir.file("site.tvp");
    CProjectData& p = app.GetDocument()->GetProject();
    p.paths.projectFile = project;
    p.PrepareDirectories();
    const std::string dense = p.paths.mvsDir + "/scene_dense.ply";
    testing_support::WriteFileBytes(dense, GridPly());
    ASSERT_EQ(app.GetDocument()->OnSaveDocument(project), 1);
    fakes.dialogs.paths.push_back(project);
    Trigger(cmd::FileOpen);
    ASSERT_TRUE(view->HasCloud());
    EXPECT_FALSE(frame->isWindowModified());

    // A pick changes the project: the title shows it and closing asks.
    Trigger(cmd::ShowPointCoordinates);
    ShiftClick(Where(5, 5));
    ASSERT_LT((LastPickedPoint() - GridPoint(5, 5)).norm(), 0.005);
    EXPECT_TRUE(app.GetDocument()->IsModified());
    EXPECT_TRUE(frame->isWindowModified());
    EXPECT_TRUE(frame->windowTitle().contains("[*]"));
    fakes.messages.answers.push_back(platform::Answer::Cancel);
    frame->close();
    EXPECT_TRUE(frame->isVisible());
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{"site.tvp への変更を保存しますか?"});

    // The dense cloud changes, as a new calculation changes it: another extent, so another
    // offset. The pick keeps its place on the ground.
    const cloudio::Offset before = view->GetOffset();
    std::string bigger = GridPly();
    bigger.replace(bigger.find("element vertex 121"), 18, "element vertex 122");
    testing_support::WriteFileBytes(dense, bigger + "12030.000 35070.000 37.400 255 255 0\n");
    OpenCloud(dense);
    ASSERT_EQ(view->GetCloud()->size(), 122u);
    EXPECT_GT((view->GetOffset() - before).norm(), 1.0);
    EXPECT_LT((LastPickedPoint() - GridPoint(5, 5)).norm(), 0.005);

    // Saved, then opened again with the first cloud back on disk: the pick is where it was.
    Trigger(cmd::FileSave);
    EXPECT_FALSE(frame->isWindowModified());
    testing_support::WriteFileBytes(dense, GridPly());
    fakes.dialogs.paths.push_back(project);
    Trigger(cmd::FileOpen);
    ASSERT_EQ(view->GetCloud()->size(), 121u);
    EXPECT_LT((view->GetOffset() - before).norm(), 1e-9);
    EXPECT_LT((LastPickedPoint() - GridPoint(5, 5)).norm(), 0.005);
}

int main(int argc, char** argv) { return testing_support::RunSceneTests(argc, argv); }
