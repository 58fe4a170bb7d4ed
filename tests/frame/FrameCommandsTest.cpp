/*
 * Drives the main window as a user would, through RouteCommand, QAction triggers, key clicks and
 * modal dialogs, and checks what each command leaves in the document, the view, the fake scene and
 * files on disk. Every FrameTest starts from a freshly initialised CQueltApp whose window,
 * document and active view are reached through the fixture's accessors. FakeServices stand in for
 * message boxes, file and colour dialogs, the clipboard and external programs: tests queue dialog
 * paths and message answers before a command and read back the messages shown and the programs
 * called. main installs a FakeScene factory, so every view's scene can be cast to FakeScene to
 * script picks and deletions and to read its call log.
 */
#include "app/QueltApp.h"
#include "app/QueltDoc.h"
#include "frame/CommandIds.h"
#include "frame/MainFrame.h"
#include "frame/MenuTable.h"
#include "frame/OutputWnd.h"
#include "frame/panes/FileView.h"
#include "frame/panes/ViewTree.h"
#include "PhotoFixtures.h"
#include "project/DlgBeforRunMessage.h"
#include "project/PipelineRun.h"
#include "project/ProgressDialog.h"
#include "standin/StandinInstall.h"
#include "support/FakeScene.h"
#include "ortho/SaveOrthoTiff.h"
#include "section/DlgSectionView.h"
#include "section/SectionExport.h"
#include "section/SectionValues.h"
#include "view/DlgEnviromentSettings.h"
#include "view/PickTools.h"
#include "view/scene/Scene.h"
#include "support/BuiltPrograms.h"
#include "support/FakeServices.h"
#include "support/TempDir.h"
#include "view/QueltView.h"
#include "view/cloudio/CloudTypes.h"

#include <QAction>
#include <QCheckBox>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <QApplication>
#include <QMenuBar>
#include <gtest/gtest.h>

using testing_support::FakeServices;
using testing_support::TempDir;

// Fixture shared by the window tests; each test gets a new application instance, and the main
// window, the document and the active view are always reached through it.
class FrameTest : public ::testing::Test {
protected:
    // InitInstance with no arguments builds the window, document and view; a failure stops the
    // test before any accessor dereferences them.
    void SetUp() override { ASSERT_TRUE(app.InitInstance({})); }
    CMainFrame& frame() { return *app.GetMainWnd(); }
    CQueltDoc& doc() { return *app.GetDocument(); }
    CQueltView& view() { return *frame().GetActiveView(); }

    // Declared before app, so the fakes are constructed before the application and destroyed after
    // it.
    FakeServices fakes;
    CQueltApp app;
};

// Each listed command must report itself enabled and have a QAction; the rest checks the menu
// bar's shape and a few texts and shortcuts.
TEST_F(FrameTest, EveryMenuCommandHasAHandler)
{
    // Commands tested with their own dialogs and tools (photo dialog, GCP editor, ArUco, exports of
    // picked points, the screenshot, printing) are not listed here.
    const std::vector<int> bound = {
        cmd::FileNew, cmd::FileOpen, cmd::FileSave, cmd::FileSaveAs, cmd::OpenPointCloud,
        cmd::SavePointCloud, cmd::OpenMesh, cmd::SaveOrthoTiff, cmd::AppExit, cmd::GcpAddDelete,
        cmd::DeleteAllGcps, cmd::AddPhoto, cmd::RemovePhoto, cmd::DeletePoints, cmd::PhotoMode2D,
        cmd::CloudMode3D, cmd::ResetImageView, cmd::Settings, cmd::HelpManual, cmd::AppAbout,
        cmd::StartCalculation, cmd::SelectPhotos, cmd::ShowGcp3D, cmd::ShowCameras,
        cmd::ShowPointCoordinates, cmd::ShowDistance, cmd::CreateSection, cmd::CreateCrossSections};
    // The id is streamed into each failure so a missing handler names its command.
    for (int id : bound) {
        EXPECT_TRUE(frame().QueryCommandUI(id).enabled) << id;
        ASSERT_NE(frame().Action(id), nullptr) << id;
    }
    // Four top-level menus; the first one's caption and the tooltip below are the localised texts
    // the menu table sets.
    EXPECT_EQ(frame().menuBar()->actions().size(), 4);
    EXPECT_EQ(frame().menuBar()->actions()[0]->text(), QString::fromUtf8("ファイル(&F)"));
    EXPECT_EQ(frame().Action(cmd::FileOpen)->shortcut(), QKeySequence("Ctrl+O"));
    EXPECT_EQ(frame().Action(cmd::CreateSection)->toolTip(), QString::fromUtf8("断面図作成"));
}

// Tool commands are taken by the view: each sets the view's tool mode number, and the
// cross-section flag follows which section tool was chosen last.
TEST_F(FrameTest, ViewHandlesToolsBeforeTheDocument)
{
    // RouteCommand returns true here because a handler took the command.
    EXPECT_TRUE(frame().RouteCommand(cmd::CreateCrossSections));
    EXPECT_EQ(view().GetToolMode(), 10);
    EXPECT_EQ(CrossSectionFlag(), 1);
    EXPECT_TRUE(frame().QueryCommandUI(cmd::CreateCrossSections).checked);

    frame().RouteCommand(cmd::CreateCrossSections);  // the same tool again switches it off
    EXPECT_EQ(view().GetToolMode(), 0);
    EXPECT_EQ(CrossSectionFlag(), 1);  // switching off keeps the flag

    frame().RouteCommand(cmd::CreateSection);
    EXPECT_EQ(view().GetToolMode(), 7);
    EXPECT_EQ(CrossSectionFlag(), 0);

    // The GCP toggle is handled by the frame, yet still moves the view to its own mode and shows
    // as checked.
    frame().RouteCommand(cmd::GcpAddDelete);  // the frame's toggle leaves the flag alone
    EXPECT_EQ(view().GetToolMode(), 1);
    EXPECT_TRUE(frame().QueryCommandUI(cmd::GcpAddDelete).checked);
    EXPECT_EQ(CrossSectionFlag(), 0);
}

// SetObservation on photo 0 creates GCP 3, so there is something to delete.
TEST_F(FrameTest, DeleteAllGcpsAsksNothing)
{
    doc().GetProject().SetObservation(0, 3, CPoint2D(1, 2));
    frame().RouteCommand(cmd::DeleteAllGcps);
    EXPECT_TRUE(doc().GetProject().gcps.empty());
    EXPECT_TRUE(fakes.messages.shown.empty());
    EXPECT_TRUE(doc().IsModified());  // closing now asks before the GCPs are lost for good
}

// GCP 3 is seen in both photos, GCP 4 only in the second; the tree's selection decides which
// photo's observations go.
TEST_F(FrameTest, DeletingAPhotosGcpsKeepsTheirOtherPhotos)
{
    CProjectData& p = doc().GetProject();
    p.images = {"/x/a.jpg", "/x/b.jpg"};
    p.SetObservation(0, 3, CPoint2D(1, 1));
    p.SetObservation(1, 3, CPoint2D(2, 2));
    p.SetObservation(1, 4, CPoint2D(3, 3));
    // The file view is rebuilt from the project so the tree has photo items to select.
    frame().RefreshFileView(&doc());
    CViewTree* tree = frame().FileView()->Tree();
    // The item selected here is, as the expectations show, the second photo's: its observations
    // go, photo 0's stay.
    tree->setCurrentItem(tree->topLevelItem(0)->child(0)->child(1));
    frame().RouteCommand(cmd::DeletePhotoGcps);
    ASSERT_EQ(p.gcps.count(3), 1u);
    EXPECT_EQ(p.gcps[3].observations.count(0), 1u);
    EXPECT_EQ(p.gcps[3].observations.count(1), 0u);
    EXPECT_EQ(p.gcps.count(4), 0u);  // it was observed in that photo only
    EXPECT_TRUE(doc().IsModified());
}

// Photos are drawn with known markers and the real detection program runs; only markers that
// become GCPs are counted in the report.
TEST_F(FrameTest, MarkerDetectionFromTheMenuSaysWhatItFound)
{
    // Photo 0 shows markers 1 and 2, photo 1 only marker 30 (no GCP), photo 2 marker 1.
    testing_support::UseBuiltPrograms programs;
    TempDir dir;
    // One inner list per photo; each entry places one marker in a 240 x 160 image.
    const std::vector<std::vector<testing_support::PlacedMarker>> shown{
        {{1, 20, 20, 60}, {2, 120, 40, 60}}, {{30, 40, 40, 60}}, {{1, 60, 30, 60}}};
    CProjectData& p = doc().GetProject();
    for (std::size_t i = 0; i < shown.size(); ++i) {
        p.images.push_back(dir.file("m" + std::to_string(i) + ".png"));
        testing_support::WriteMarkerPhoto(p.images.back(), 240, 160, shown[i]);
    }
    // Triggered through the QAction rather than RouteCommand, as the menu would.
    frame().Action(cmd::DetectArMarkers)->trigger();
    // Two messages appear; the second carries the counts: photos 0 and 2 hold three markers with
    // GCPs, while marker 30 in photo 1 is not counted.
    ASSERT_EQ(fakes.messages.shown.size(), 2u);
    EXPECT_EQ(fakes.messages.shown[1].text, "検知終了しました\n2 枚の画像から 3 個のマーカーを検出しました。");
    // GCPs 1 and 2 result, and GCP 1 is observed in two photos.
    EXPECT_EQ(p.gcps.size(), 2u);
    EXPECT_EQ(p.gcps[1].observations.size(), 2u);
    EXPECT_TRUE(doc().IsModified());
}

// Settings, a line set and a point are saved, a new project is made, and opening the saved file
// must restore them.
TEST_F(FrameTest, SaveAsThenOpenRoundTripsTheProject)
{
    TempDir dir;
    CProjectData& p = doc().GetProject();
    p.makeSurface = 1;
    p.coordinateSystem = 9;
    // The "sec" line set gets one point on its current line; its y value is the one checked after
    // the reopen.
    GetLineSet(doc().LineSets(), "sec").GetCurrentLine()->push_back({1.5f, 2.5f, 3.5f});
    fakes.dialogs.paths.push_back(dir.file("site"));  // the extension is added
    frame().RouteCommand(cmd::FileSaveAs);
    ASSERT_EQ(doc().GetTitle(), "site.tvp");
    EXPECT_FALSE(doc().IsModified());
    std::string saved = testing_support::ReadFileBytes(dir.file("site.tvp"));
    ASSERT_FALSE(saved.empty());

    // New resets the title to the untitled name and clears the line sets, but the coordinate
    // system set before is kept.
    frame().RouteCommand(cmd::FileNew);
    EXPECT_EQ(doc().GetTitle(), "無題");
    EXPECT_TRUE(doc().LineSets().empty());
    EXPECT_EQ(doc().GetProject().coordinateSystem, 9);  // New keeps the settings

    fakes.dialogs.paths.push_back(dir.file("site.tvp"));
    frame().RouteCommand(cmd::FileOpen);
    EXPECT_EQ(doc().GetPathName(), dir.file("site.tvp"));
    EXPECT_EQ(doc().GetProject().makeSurface, 1);
    ASSERT_EQ(doc().LineSets().count("sec"), 1u);
    EXPECT_EQ(doc().LineSets()["sec"].lines.back().at(0).y, 2.5f);
    // Opening also puts the file at the front of the recent-file list.
    EXPECT_EQ(app.RecentFiles().front(), dir.file("site.tvp"));
}

// One queued answer, No, is taken by the save question; with no path queued, the following open
// dialog is cancelled.
TEST_F(FrameTest, OpeningAnotherProjectAsksToSaveAModifiedOne)
{
    doc().SetModifiedFlag();
    fakes.messages.answers.push_back(platform::Answer::No);
    frame().RouteCommand(cmd::FileOpen);  // the open dialog is then cancelled
    ASSERT_EQ(fakes.messages.shown.size(), 1u);
    EXPECT_EQ(fakes.messages.shown[0].buttons, platform::MsgButtons::YesNoCancel);
}

// CheckBeforeCalculation returns 1 to go on and 0 to stop; each block changes the project and
// queues the answer for the question it should raise.
TEST_F(FrameTest, ChecksBeforeCalculation)
{
    using platform::Answer;
    CProjectData& p = doc().GetProject();
    // No project file: offer the project settings, posted after the command returns.
    fakes.messages.answers = {Answer::Yes};
    // Even a Yes gives 0: the settings are offered after the command returns, so the calculation
    // does not start now.
    EXPECT_EQ(doc().CheckBeforeCalculation(), 0);
    EXPECT_EQ(fakes.messages.shown.back().text, "プロジェクトファイル名の設定が必要です。\n設定を行いますか?");

    p.paths.projectFile = "/tmp/x.tvp";
    // With a project file and no GCPs at all there is no question and the check passes.
    EXPECT_EQ(doc().CheckBeforeCalculation(), 1);  // no GCPs pass

    // Two GCPs observed but without coordinates: the answer decides, Yes to go on and No to stop.
    p.SetObservation(0, 1, CPoint2D(1, 1));
    p.SetObservation(0, 2, CPoint2D(2, 2));
    fakes.messages.answers = {Answer::Yes};
    EXPECT_EQ(doc().CheckBeforeCalculation(), 1);  // two unset GCPs: Yes goes on at once
    fakes.messages.answers = {Answer::No};
    EXPECT_EQ(doc().CheckBeforeCalculation(), 0);

    p.SetObservation(0, 3, CPoint2D(3, 3));
    fakes.messages.answers = {Answer::No};
    EXPECT_EQ(doc().CheckBeforeCalculation(), 0);
    EXPECT_EQ(fakes.messages.shown.back().text, "GCP座標値が設定されていません。\n設定を行いますか?");

    // With EXIF GPS in use the unset GCP coordinates are not asked about: it passes with no new
    // message.
    p.useExifGps = 1;
    std::size_t before = fakes.messages.shown.size();
    EXPECT_EQ(doc().CheckBeforeCalculation(), 1);
    EXPECT_EQ(fakes.messages.shown.size(), before);
}

// With no input folder chosen, adding photos shows a single message instead of a dialog.
TEST_F(FrameTest, AddPhotoNeedsAnInputFolder)
{
    frame().RouteCommand(cmd::AddPhoto);
    ASSERT_EQ(fakes.messages.shown.size(), 1u);
    EXPECT_EQ(fakes.messages.shown[0].text, "先に「写真選択」を行ってください");
}

namespace {
// Three coloured points whose ranges are centred on (100001, 200002, 11), the offset the loading
// tests expect.
const char* kSmallPly =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n"
    "100000 200000 10 255 0 0\n100002 200004 12 0 255 0\n100001 200002 11 0 0 255\n";
}  // namespace

// A load that fails leaves the earlier cloud and its offset; a save writes the offset into the
// project and the cloud back in absolute coordinates.
TEST_F(FrameTest, FailedLoadKeepsTheCloudAndSaveWritesItBackAbsolute)
{
    TempDir dir;
    testing_support::WriteFileBytes(dir.file("a.ply"), kSmallPly);
    // x runs 100000 to 100002 and y 200000 to 200004, so the expected offset is 100001, 200002.
    view().LoadPlyCloud(dir.file("a.ply"));
    ASSERT_TRUE(view().HasCloud());
    EXPECT_DOUBLE_EQ(view().GetOffset().x(), 100001.0);
    EXPECT_DOUBLE_EQ(view().GetOffset().y(), 200002.0);

    testing_support::WriteFileBytes(dir.file("bad.ply"), "not a ply");
    view().LoadPlyCloud(dir.file("bad.ply"));
    EXPECT_TRUE(view().HasCloud());
    EXPECT_DOUBLE_EQ(view().GetOffset().y(), 200002.0);

    // Saving writes the cloud over the project's dense cloud with the offset added back.
    CProjectData& p = doc().GetProject();
    p.paths.outputDir = dir.dir() + "out";
    p.paths.mvsDir = dir.dir() + "out/mvs";
    std::filesystem::create_directories(p.paths.mvsDir);
    // The project has no file yet, so FileSave asks for a path and takes this queued one.
    fakes.dialogs.paths.push_back(dir.file("site.tvp"));
    frame().RouteCommand(cmd::FileSave);
    EXPECT_NE(testing_support::ReadFileBytes(dir.file("site.tvp")).find("\"SHIFT_COORD\":[100001,200002,11]"),
              std::string::npos);
    // Reading back the written dense cloud gives the same three points and offset, so the stored
    // rows were absolute.
    view().LoadPlyCloud(p.paths.mvsDir + "/scene_dense.ply");
    ASSERT_TRUE(view().HasCloud());
    EXPECT_EQ(view().GetCloud()->size(), 3u);
    EXPECT_DOUBLE_EQ(view().GetOffset().x(), 100001.0);
}

// For both New and Open, the cloud must leave the view and the scene, and no other owner may keep
// it alive.
TEST_F(FrameTest, NewAndOpenLetGoOfTheCloudInTheScene)
{
    TempDir dir;
    testing_support::WriteFileBytes(dir.file("a.ply"), kSmallPly);
    fakes.dialogs.paths.push_back(dir.file("empty.tvp"));
    // Saved while no cloud is loaded, so opening this project later brings no dense cloud.
    frame().RouteCommand(cmd::FileSaveAs);  // a project without a dense cloud to open later
    auto& scene = static_cast<testing_support::FakeScene&>(view().Scene());
    for (int command : {cmd::FileNew, cmd::FileOpen}) {
        SCOPED_TRACE(command);
        fakes.dialogs.multi.push_back({dir.file("a.ply")});
        frame().RouteCommand(cmd::OpenPointCloud);
        ASSERT_TRUE(view().HasCloud());
        // A weak reference: it expires only when every shared owner has let the cloud go.
        std::weak_ptr<const cloudio::Cloud> shown = view().GetCloud();
        ASSERT_EQ(scene.Cloud(), view().GetCloud());

        if (command == cmd::FileOpen)
            fakes.dialogs.paths.push_back(dir.file("empty.tvp"));
        frame().RouteCommand(command);
        EXPECT_FALSE(view().HasCloud());
        EXPECT_EQ(scene.Cloud(), nullptr);
        EXPECT_TRUE(shown.expired());  // its memory is freed
    }
}

// Opening an OBJ with one textured face must show it without writing anything; failed opens must
// keep the shown cloud and say why.
TEST_F(FrameTest, MeshOpensWithoutWritingAFileAndAMeshThatCannotBeShownLeavesTheCloud)
{
    TempDir dir;
    auto& scene = static_cast<testing_support::FakeScene&>(view().Scene());
    testing_support::WriteFileBytes(dir.file("mesh.obj"),
                                    "mtllib mesh.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nusemtl m\nf 1/0 2/0 3/0\n");
    testing_support::WriteFileBytes(dir.file("mesh.mtl"), "newmtl m\nmap_Kd tex.png\n");
    // A one-texel red PNG is enough for the scene to be asked to prepare the texture.
    QImage texel(1, 1, QImage::Format_RGB32);
    texel.fill(Qt::red);
    ASSERT_TRUE(texel.save(QString::fromStdString(dir.file("tex.png"))));
    // A file of the user's under the name a fixed copy of the mesh once had beside it.
    testing_support::WriteFileBytes(dir.file("mesh_collect.obj"), "mine");
    fakes.dialogs.paths.push_back(dir.file("mesh.obj"));
    frame().RouteCommand(cmd::OpenMesh);
    EXPECT_TRUE(fakes.messages.shown.empty());
    // The texture is prepared once, from the path the MTL names, and the mesh shown once.
    EXPECT_EQ(std::count(scene.calls.begin(), scene.calls.end(), "PrepareTextureMesh " + dir.file("tex.png")), 1);
    EXPECT_EQ(std::count(scene.calls.begin(), scene.calls.end(), "ShowTextureMesh"), 1);
    EXPECT_EQ(testing_support::ReadFileBytes(dir.file("mesh_collect.obj")), "mine");
    // Exactly the four files made above remain: the mesh, its MTL, the texture and the user's
    // file, so nothing was written.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 4);

    // A mesh that cannot be read, or whose texture the scene cannot decode, leaves the shown
    // cloud in place and says why.
    testing_support::WriteFileBytes(dir.file("a.ply"), kSmallPly);
    view().LoadPlyCloud(dir.file("a.ply"));
    ASSERT_TRUE(view().HasCloud());
    // From here the fake scene refuses meshes, giving the first case its own error text.
    scene.meshLoads = false;
    const std::string failed = "メッシュファイルの読み込みに失敗しました\n";
    // Each case pairs a path given to the open dialog with the one message expected.
    const std::pair<std::string, std::string> cases[] = {
        {dir.file("mesh.obj"), scene.meshError},
        {dir.file("missing.obj"), failed + dir.file("missing.obj") + ": ファイルがありません"},
        {dir.path().string(), failed + dir.path().string() + ": フォルダーです"},
    };
    for (const auto& [mesh, message] : cases) {
        SCOPED_TRACE(mesh);
        scene.calls.clear();
        fakes.messages.shown.clear();
        fakes.dialogs.paths.push_back(mesh);
        frame().RouteCommand(cmd::OpenMesh);
        // No step of a failed open may remove or replace the cloud already shown.
        EXPECT_EQ(std::count(scene.calls.begin(), scene.calls.end(), "RemoveAllClouds"), 0);
        EXPECT_EQ(std::count(scene.calls.begin(), scene.calls.end(), "ShowTextureMesh"), 0);
        EXPECT_EQ(scene.Cloud(), view().GetCloud());
        EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{message});
    }
}

// The clipboard copy and the CSV export take only the current polyline of the points set, in
// absolute coordinates.
TEST_F(FrameTest, PickedPointExportsTakeTheCurrentPolylineOfPoints)
{
    TempDir dir;
    testing_support::WriteFileBytes(dir.file("a.ply"), kSmallPly);
    view().LoadPlyCloud(dir.file("a.ply"));  // offset (100001, 200002, 11)
    // An older polyline (as a project file brings it) and the current one.
    C3DLines& points = GetLineSet(doc().LineSets(), "points");
    points.GetCurrentLine()->push_back({9, 9, 9});
    // AddLine makes a new current line holding two points; {9, 9, 9} stays on the older one.
    points.AddLine() = {{1, 2, 3}, {-1, -2, -3}};

    frame().RouteCommand(cmd::CopyPointsToClipboard);
    // With offset (100001, 200002, 11), {1, 2, 3} becomes 100002, 200004, 14: each row gives y
    // first, then x and z, tab-separated, rows joined by CR LF.
    EXPECT_EQ(fakes.clipboard.text, "200004.000\t100002.000\t14.000\r\n200000.000\t100000.000\t8.000");

    // The CSV, with the coordinate system asked in the text-format dialog.
    fakes.dialogs.paths.push_back(dir.file("points.csv"));
    // The export's text-format dialog is modal: a zero timer fires once it runs and accepts it
    // with its defaults.
    QTimer::singleShot(0, [] {
        if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dlg->accept();
    });
    frame().RouteCommand(cmd::SavePointsCsv);
    const std::string csv = testing_support::ReadFileBytes(dir.file("points.csv"));
    // {9, 9, 9} would give x = 100010, so its absence shows the older polyline was left out.
    EXPECT_EQ(csv.find("100010"), std::string::npos) << csv;  // the older polyline's point
    EXPECT_NE(csv.find("100002.000"), std::string::npos) << csv;
    EXPECT_NE(csv.find("100000.000"), std::string::npos) << csv;
    EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 3) << csv;  // the header and two rows
}

// With no cloud loaded, saving the project must leave the dense cloud's bytes untouched.
TEST_F(FrameTest, SaveNeverWritesAnEmptyCloudOverTheDenseCloud)
{
    TempDir dir;
    CProjectData& p = doc().GetProject();
    p.paths.outputDir = dir.dir() + "out";
    p.paths.mvsDir = dir.dir() + "out/mvs";
    std::filesystem::create_directories(p.paths.mvsDir);
    testing_support::WriteFileBytes(p.paths.mvsDir + "/scene_dense.ply", kSmallPly);
    ASSERT_FALSE(view().HasCloud());
    fakes.dialogs.paths.push_back(dir.file("site.tvp"));
    frame().RouteCommand(cmd::FileSave);
    EXPECT_EQ(testing_support::ReadFileBytes(p.paths.mvsDir + "/scene_dense.ply"), kSmallPly);
}

TEST_F(FrameTest, ACalculationShowsItsOwnResultNeverTheCloudOfBefore)
{
    TempDir root;
    testing_support::StandinInstall tools(root.dir());
    tools.UseShippedPipeline();
    // No pause between steps, so the run finishes within the command.
    pipeline_testing::SetStepPause(0);
    fakes.dialogs.paths.push_back(root.file("site.tvp"));
    frame().RouteCommand(cmd::FileSaveAs);
    ASSERT_EQ(doc().GetProject().paths.projectFile, root.file("site.tvp"));
    // Two photos in the project's photo folder.
    std::filesystem::create_directories(root.file("site/images"));
    for (const char* photo : {"a.jpg", "b.jpg"})
        testing_support::WriteFileBytes(root.file("site/images/") + photo, "photo");
    // A cloud from elsewhere is on screen when the run starts.
    testing_support::WriteFileBytes(root.file("before.ply"), kSmallPly);
    view().LoadPlyCloud(root.file("before.ply"));
    ASSERT_EQ(view().GetCloud()->size(), 3u);

    // The confirmation dialog is modal: press its OK once it shows.
    auto run = [this] {
        fakes.messages.shown.clear();
        QTimer::singleShot(0, [] {
            if (auto* dlg = qobject_cast<DlgBeforRunMessage*>(QApplication::activeModalWidget()))
                dlg->OkButton()->click();
        });
        frame().RouteCommand(cmd::StartCalculation);
    };
    run();
    EXPECT_FALSE(IsCalculationRunning());
    ASSERT_FALSE(fakes.messages.shown.empty());
    EXPECT_EQ(fakes.messages.shown.back().text, "計算が終了しました");
    ASSERT_TRUE(view().HasCloud());
    EXPECT_EQ(view().GetCloud()->size(), 18u);  // the dense step's points under the two cameras
    EXPECT_FALSE(view().IsPhotoMode());
    ASSERT_GT(frame().GetLogList()->count(), 0);
    EXPECT_EQ(frame().GetLogList()->item(0)->text(), QString::fromUtf8("計算を開始します..."));

    // A run that leaves no dense cloud leaves no cloud on screen either.
    tools.WritePipeline(
        "%mvg_bin_dir%openMVG_main_SfM -i \"%matches_dir%/sfm_data.json\" -o \"%reconstruction_dir%\"\n");
    run();
    EXPECT_EQ(fakes.messages.shown.back().text, "何らかの原因により、計算が完了できませんでした");
    EXPECT_FALSE(view().HasCloud());
    auto& scene = static_cast<testing_support::FakeScene&>(view().Scene());
    EXPECT_FALSE(scene.Cloud());

    // Nor does a new project keep a cloud on screen.
    view().LoadPlyCloud(root.file("before.ply"));
    ASSERT_TRUE(scene.Cloud());
    frame().RouteCommand(cmd::FileNew);
    EXPECT_FALSE(view().HasCloud());
    EXPECT_FALSE(scene.Cloud());
}

// Loads the dense step's binary file, deletes points twice and saves; each kept point's row must
// be written back byte for byte.
TEST_F(FrameTest, ALoadADeletionAndASaveKeepTheDenseStepsRowsAsTheyWere)
{
    // The dense step's file: per point x y z, colour, normal (27 bytes), then two lists of
    // 4-byte items, each led by a one-byte count.
    const char* data = std::getenv("TOVAK_TEST_DATA");
    const std::string source =
        testing_support::ReadFileBytes(std::string(data ? data : "tests/data") + "/reconstruction/openmvs_scene_dense_500.ply");
    // Eleven is the length of "end_header\n", so dataStart is the first data byte.
    const std::size_t dataStart = source.find("end_header\n") + 11;
    std::vector<std::string> rows;
    // Each row is cut by its fixed 27 bytes and two counted lists; the count byte times 4 plus the
    // count itself gives each list's length.
    for (std::size_t at = dataStart; at < source.size();) {
        std::size_t end = at + 27;
        end += 1 + 4 * static_cast<unsigned char>(source[end]);
        end += 1 + 4 * static_cast<unsigned char>(source[end]);
        rows.push_back(source.substr(at, end - at));
        at = end;
    }
    ASSERT_EQ(rows.size(), 500u);

    TempDir dir;
    CProjectData& p = doc().GetProject();
    p.paths.outputDir = dir.dir() + "out";
    p.paths.mvsDir = dir.dir() + "out/mvs";
    std::filesystem::create_directories(p.paths.mvsDir);
    const std::string dense = p.paths.mvsDir + "/scene_dense.ply";
    testing_support::WriteFileBytes(dense, source);
    view().LoadPlyCloud(dense);
    ASSERT_EQ(view().GetCloud()->size(), 500u);

    // Two deletions: every third point, then the first 10 of those left.
    auto& scene = static_cast<testing_support::FakeScene&>(view().Scene());
    frame().RouteCommand(cmd::DeletePoints);
    std::vector<char> removed(500, 0);
    for (std::size_t i = 0; i < 500; i += 3)
        removed[i] = 1;
    // Flags cover indices 0, 3, ..., 498: 167 points go and 333 stay.
    scene.Delete({0.0, 0.0, 0.0}, removed);
    // Flags for only ten points: the first ten of the 333 left are removed, leaving 323.
    scene.Delete({0.0, 0.0, 0.0}, std::vector<char>(10, 1));
    std::string expected, firstKept;
    std::size_t kept = 0;
    // ++kept runs only for points not divisible by 3, thanks to short-circuit &&, so rows from the
    // eleventh survivor on are expected.
    for (std::size_t i = 0; i < 500; ++i)
        if (i % 3 != 0 && ++kept > 10) {
            expected += rows[i];
            if (firstKept.empty())
                firstKept = rows[i];
        }
    ASSERT_EQ(view().GetCloud()->size(), 500u - 167u - 10u);

    // Binary files compared by their size and the first byte that differs.
    auto firstDifference = [](const std::string& a, const std::string& b) {
        const auto d = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
        return std::to_string(a.size()) + " bytes, " + std::to_string(b.size()) + " expected, first difference at " +
               std::to_string(d.first - a.begin());
    };
    // The expected header is the source header with only the vertex count changed.
    auto header = [&](std::size_t count) {
        std::string h = source.substr(0, dataStart);
        const std::string from = "element vertex 500\n";
        return h.replace(h.find(from), from.size(), "element vertex " + std::to_string(count) + "\n");
    };
    fakes.dialogs.paths.push_back(dir.file("site.tvp"));
    frame().RouteCommand(cmd::FileSave);
    std::string saved = testing_support::ReadFileBytes(dense);
    ASSERT_TRUE(saved == header(323) + expected) << firstDifference(saved, header(323) + expected);

    // The saved file is the source now: a further deletion and save count from its rows.
    scene.Delete({0.0, 0.0, 0.0}, std::vector<char>(1, 1));
    frame().RouteCommand(cmd::FileSave);
    saved = testing_support::ReadFileBytes(dense);
    EXPECT_TRUE(saved == header(322) + expected.substr(firstKept.size()))
        << firstDifference(saved, header(322) + expected.substr(firstKept.size()));
}

// ApplyPick is driven directly with a tool mode number, a button flag, a second flag and a point;
// each outcome names the set to redraw, empty when nothing changed, and whether to highlight.
TEST(PickTools, ToolsFillTheirSets)
{
    LineSetMap sets;
    const LinePoint3 a{1, 2, 3}, b{4, 5, 6};
    // Distance: three clicks make a pair and a new line with one point.
    for (const LinePoint3& p : {a, b, a})
        EXPECT_EQ(ApplyPick(sets, 3, true, true, p).redraw, "arrows");
    ASSERT_EQ(sets["arrows"].lines.size(), 2u);  // the first empty line took the pair
    EXPECT_EQ(sets["arrows"].lines[0].size(), 2u);
    EXPECT_EQ(sets["arrows"].lines[1].size(), 1u);
    // With the third argument false, each call takes one step back: first the lone point, then the
    // emptied current line.
    ApplyPick(sets, 3, false, true, a);  // removes the lone point
    PickOutcome o = ApplyPick(sets, 3, false, true, a);  // removes the empty current line
    EXPECT_TRUE(o.redraw.empty());
    EXPECT_EQ(sets["arrows"].lines.size(), 1u);
    EXPECT_EQ(sets["arrows"].current, 0);

    // Section: a miss adds nothing, the same point twice is added once, each click highlights.
    EXPECT_TRUE(ApplyPick(sets, 7, true, false, a).redraw.empty());
    o = ApplyPick(sets, 7, true, true, a);
    EXPECT_EQ(o.redraw, "sec");
    EXPECT_TRUE(o.highlight);
    o = ApplyPick(sets, 7, true, true, a);
    EXPECT_TRUE(o.redraw.empty());
    EXPECT_FALSE(o.highlight);
    ApplyPick(sets, 7, true, true, b);
    EXPECT_EQ(sets["sec"].lines.back().size(), 2u);
    EXPECT_FALSE(ApplyPick(sets, 10, true, true, b).highlight);  // cross sections do not highlight

    // Points: right click takes the last one back; other modes do nothing.
    ApplyPick(sets, 2, true, false, a);
    ApplyPick(sets, 2, true, false, b);
    ApplyPick(sets, 2, false, false, a);
    ASSERT_EQ(sets["points"].lines.back().size(), 1u);
    EXPECT_EQ(sets["points"].lines.back()[0].x, 1.0f);
    // A mode without pick behaviour returns nothing to redraw.
    EXPECT_TRUE(ApplyPick(sets, 8, true, true, a).redraw.empty());
}

// A pick stored relative to the offset must still name the same absolute point after a deletion
// moves the offset.
TEST_F(FrameTest, PicksKeepAbsoluteCoordinatesAcrossADeletion)
{
    auto& scene = static_cast<testing_support::FakeScene&>(view().Scene());
    TempDir dir;
    testing_support::WriteFileBytes(dir.file("a.ply"), kSmallPly);
    view().LoadPlyCloud(dir.file("a.ply"));
    frame().RouteCommand(cmd::ShowPointCoordinates);
    scene.Pick(scene::PickEvent::Left, {1.0f, 2.0f, 1.0f});
    ASSERT_EQ(doc().LineSets()["points"].lines.back().size(), 1u);
    // Pick {1, 2, 1} plus offset (100001, 200002, 11) gives 100002, 200004, 12; the label shows
    // the y value after "x:" and the x value after "y:".
    EXPECT_EQ(scene::PointLabel(doc().LineSets()["points"].lines.back()[0], scene.Offset()),
              "x:200004.000 y:100002.000 z:12.000");

    scene.Delete({0.5, 0.5, 0.5});  // not in deletion mode: nothing happens
    EXPECT_DOUBLE_EQ(view().GetOffset().x(), 100001.0);
    frame().RouteCommand(cmd::DeletePoints);
    EXPECT_TRUE(scene.deletionMode);
    // In deletion mode the offset moves by 0.5 in x; the unchanged label shows the stored pick
    // moved with it.
    scene.Delete({0.5, 0.5, 0.5});
    EXPECT_DOUBLE_EQ(view().GetOffset().x(), 100001.5);
    EXPECT_TRUE(doc().IsModified());
    EXPECT_EQ(scene::PointLabel(doc().LineSets()["points"].lines.back()[0], scene.Offset()),
              "x:200004.000 y:100002.000 z:12.000");
    frame().RouteCommand(cmd::CreateSection);  // another tool ends the deletion mode
    EXPECT_FALSE(scene.deletionMode);
}

// With GCP markers shown, switching the distance tool off must clear shapes and then redraw the
// markers, in that order.
TEST_F(FrameTest, SwitchingAToolOffBringsTheGcpMarkersBack)
{
    auto& scene = static_cast<testing_support::FakeScene&>(view().Scene());
    frame().RouteCommand(cmd::ShowGcp3D);
    frame().RouteCommand(cmd::ShowDistance);
    // The log is cleared so only the calls of the switch-off are checked.
    scene.calls.clear();
    frame().RouteCommand(cmd::ShowDistance);
    std::vector<std::string> expected = {"RemoveAllShapes", "DrawGcpMarkers"};
    ASSERT_GE(scene.calls.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(scene.calls.begin(), scene.calls.begin() + 2), expected);
}

// The settings dialog changes the view's background and axes only when accepted; a cancel leaves
// both as they were.
TEST_F(FrameTest, SettingsDialogAppliesColourAndAxesOnOkOnly)
{
    auto& scene = static_cast<testing_support::FakeScene&>(view().Scene());
    // The colour dialog answers 0x00RRGGBB; the view keeps red in the low byte.
    fakes.dialogs.colorChosen = true;
    // As 0x00RRGGBB, red is 0x10, green 0x20, blue 0x30; stored with red in the low byte it reads
    // 0x302010.
    fakes.dialogs.color = 0x102030;
    // A zero timer acts on the modal dialog once it shows: it picks the colour, clears the axes
    // box, then accepts or rejects.
    auto answer = [](bool ok) {
        QTimer::singleShot(0, [ok] {
            auto* dlg = qobject_cast<CDlgEnviromentSettings*>(QApplication::activeModalWidget());
            ASSERT_NE(dlg, nullptr);
            dlg->OnChooseColor();
            dlg->findChild<QCheckBox*>("showAxes")->setChecked(false);
            ok ? dlg->accept() : dlg->reject();
        });
    };
    answer(false);
    frame().RouteCommand(cmd::Settings);
    EXPECT_EQ(view().BackgroundColor(), 0u);
    EXPECT_EQ(view().GetShowAxes(), 1);

    answer(true);
    frame().RouteCommand(cmd::Settings);
    EXPECT_EQ(view().BackgroundColor(), 0x302010u);
    EXPECT_EQ(scene.background, 0x302010u);
    EXPECT_EQ(view().GetShowAxes(), 0);
    // The second-to-last scene call redraws the axes with the hidden state.
    EXPECT_EQ(scene.calls.end()[-2], "DrawCoordinateAxes 0");
}

TEST_F(FrameTest, ScreenshotIsConfirmedOrReportedAsFailed)
{
    auto& scene = static_cast<testing_support::FakeScene&>(view().Scene());
    // Two queued paths, one for each screenshot; the first has no extension and is given ".png".
    fakes.dialogs.paths = {"/tmp/view", "/tmp/view2.png"};
    frame().RouteCommand(cmd::SaveViewImage);
    EXPECT_EQ(scene.calls.back(), "SaveScreenshot /tmp/view.png");
    EXPECT_EQ(fakes.messages.shown.back().text, "画像ファイルに保存しました\n/tmp/view.png");
    scene.screenshotWorks = false;
    frame().RouteCommand(cmd::SaveViewImage);
    EXPECT_EQ(fakes.messages.shown.back().text, "画像ファイルの保存に失敗しました\n/tmp/view2.png");
}

// Removing the photo shown moves its file into the "_removed_" folder, drops GCPs seen only there
// and shifts later photo indices down.
TEST_F(FrameTest, RemovingTheShownPhotoMovesItAsideAndRenumbersGcps)
{
    TempDir dir;
    CProjectData& p = doc().GetProject();
    p.paths.inputDir = dir.dir() + "images";
    std::filesystem::create_directories(p.paths.inputDir);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"})
        testing_support::WriteFileBytes(p.paths.inputDir + "/" + name, name);
    // The folder listing gives a, b, c as photos 0, 1, 2; GCP 7 is seen only in b and GCP 8 only
    // in c.
    p.ListImages();
    p.SetObservation(1, 7, CPoint2D(5, 5));
    p.SetObservation(2, 8, CPoint2D(6, 6));
    view().ShowPhoto(1);
    frame().RouteCommand(cmd::RemovePhoto);
    EXPECT_TRUE(std::filesystem::exists(p.paths.inputDir + "/_removed_/b.jpg"));
    EXPECT_FALSE(std::filesystem::exists(p.paths.inputDir + "/b.jpg"));
    ASSERT_EQ(p.images.size(), 2u);
    EXPECT_EQ(p.gcps.count(7), 0u);
    ASSERT_EQ(p.gcps.count(8), 1u);
    // c moved from index 2 to 1, and GCP 8's observation followed it.
    EXPECT_EQ(p.gcps[8].observations.count(1), 1u);
    EXPECT_TRUE(doc().IsModified());
}

// When the "_removed_" folder already holds a file of the same name, neither file is overwritten;
// the photo only leaves the list.
TEST_F(FrameTest, RemovingAPhotoNeverReplacesOneRemovedEarlier)
{
    TempDir dir;
    CProjectData& p = doc().GetProject();
    p.paths.inputDir = dir.dir() + "images";
    std::filesystem::create_directories(p.paths.inputDir + "/_removed_");
    testing_support::WriteFileBytes(p.paths.inputDir + "/_removed_/a.jpg", "removed earlier");
    testing_support::WriteFileBytes(p.paths.inputDir + "/a.jpg", "taken again");
    testing_support::WriteFileBytes(p.paths.inputDir + "/b.jpg", "b");
    p.ListImages();
    view().ShowPhoto(0);
    frame().RouteCommand(cmd::RemovePhoto);
    EXPECT_EQ(testing_support::ReadFileBytes(p.paths.inputDir + "/_removed_/a.jpg"), "removed earlier");
    EXPECT_EQ(testing_support::ReadFileBytes(p.paths.inputDir + "/a.jpg"), "taken again");  // left in place
    EXPECT_EQ(p.images, std::vector<std::string>{p.paths.inputDir + "/b.jpg"});
    EXPECT_TRUE(doc().IsModified());
}

// A save that cannot write the project file or "gcp_i.json" names what failed and leaves the
// project modified, so closing still asks and nothing is lost unnoticed.
TEST_F(FrameTest, AFailedSaveSaysSoAndTheProjectStaysModified)
{
    TempDir dir;
    const std::string folder = dir.dir() + "survey";
    std::filesystem::create_directories(folder + "/site/images");
    testing_support::WriteFileBytes(folder + "/site/images/a.jpg", "photo");
    const std::string tvp = folder + "/site.tvp";
    testing_support::WriteFileBytes(
        tvp, R"({"APPLICATION":{"name":"Tovak","version":"155"},)"
             R"("CALC_SETTINGS":{"num_jp_local_area":"0","sw_make_surface":"FALSE","sw_use_exif_gps":"FALSE"},)"
             R"("PATH":{"dir_inputfiles":"","dir_outpath":"","dir_viewpos":"","dir_wrokspace":""}})");
    fakes.dialogs.paths.push_back(tvp);
    frame().RouteCommand(cmd::FileOpen);
    CProjectData& p = doc().GetProject();
    ASSERT_EQ(p.paths.matchesDir, folder + "/site/outReconstruction/matches");
    const std::string gcpFile = p.paths.matchesDir + "/gcp_i.json";
    const std::string failed = "ファイルを保存できません。";

    doc().SetModifiedFlag();
    // Only the matches folder is missing: the message names the GCP file alone.
    std::filesystem::remove_all(p.paths.matchesDir);
    frame().RouteCommand(cmd::FileSave);
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{gcpFile + "\n" + failed});
    EXPECT_TRUE(doc().IsModified());

    // With the project folder also gone, both the project file and the GCP file are named in one
    // message.
    std::filesystem::remove_all(folder);  // the whole project folder gone
    fakes.messages.shown.clear();
    frame().RouteCommand(cmd::FileSave);
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{tvp + "\n" + gcpFile + "\n" + failed});
    EXPECT_TRUE(doc().IsModified());

    // Closing asks; Yes tries again, fails again, and the window stays.
    fakes.messages.shown.clear();
    fakes.messages.answers = {platform::Answer::Yes};
    // close() returns false: the first message asks to save, Yes retries, and the second reports
    // the same failure.
    EXPECT_FALSE(frame().close());
    ASSERT_EQ(fakes.messages.shown.size(), 2u);
    EXPECT_EQ(fakes.messages.shown[1].text, tvp + "\n" + gcpFile + "\n" + failed);
    EXPECT_TRUE(doc().IsModified());

    // Once the folder is back, the save goes through.
    std::filesystem::create_directories(p.paths.matchesDir);
    fakes.messages.shown.clear();
    frame().RouteCommand(cmd::FileSave);
    EXPECT_TRUE(fakes.messages.shown.empty());
    EXPECT_FALSE(doc().IsModified());
    EXPECT_TRUE(std::filesystem::exists(tvp));
}

TEST_F(FrameTest, GcpEditorCoordinatesMarkTheProjectModified)
{
    TempDir dir;
    std::filesystem::create_symlink(std::string(std::getenv("TOVAK_TEST_BIN_DIR")) + "/gcp_edit_standin/gcp_edit",
                                    dir.file("gcp_edit"));
    platform::SetAppDirForTesting(dir.dir());
    setenv("TOVAK_GCP_EDIT_SET", "5=10.5,20.25,3.125", 1);
    // External programs really run instead of being recorded.
    fakes.programs.passThrough = true;
    CProjectData& p = doc().GetProject();
    p.images = {"/x/a.jpg"};
    p.SetObservation(0, 5, CPoint2D(1, 1));
    frame().RouteCommand(cmd::GcpEditor);
    unsetenv("TOVAK_GCP_EDIT_SET");
    platform::SetAppDirForTesting("");
    EXPECT_DOUBLE_EQ(p.gcps[5].X, 10.5);
    EXPECT_DOUBLE_EQ(p.gcps[5].Z, 3.125);
    EXPECT_TRUE(doc().IsModified());
}

// One section dialog is shown and reused while a section tool stays active; changing tool or
// starting a new project closes it.
TEST_F(FrameTest, SectionDialogLivesUntilTheToolOrTheProjectChanges)
{
    auto& scene = static_cast<testing_support::FakeScene&>(view().Scene());
    TempDir dir;
    testing_support::WriteFileBytes(dir.file("a.ply"), kSmallPly);
    view().LoadPlyCloud(dir.file("a.ply"));
    frame().RouteCommand(cmd::CreateSection);
    scene.Pick(scene::PickEvent::Left, {-1.0f, -2.0f, 0.0f});
    scene.Pick(scene::PickEvent::Left, {1.0f, 2.0f, 0.0f});
    // Two picks set the section line; Enter in the view opens the dialog.
    QTest::keyClick(&view(), Qt::Key_Return);
    ASSERT_NE(view().SectionDialog(), nullptr);
    EXPECT_TRUE(view().SectionDialog()->isVisible());
    CDlgSectionView* first = view().SectionDialog();
    QTest::keyClick(&view(), Qt::Key_Return);  // again: the same dialog, shown and recomputed
    EXPECT_EQ(view().SectionDialog(), first);

    frame().RouteCommand(cmd::ShowDistance);  // any tool closes it
    EXPECT_EQ(view().SectionDialog(), nullptr);
    QTest::keyClick(&view(), Qt::Key_Return);  // Enter outside the section modes does nothing
    EXPECT_EQ(view().SectionDialog(), nullptr);

    frame().RouteCommand(cmd::CreateCrossSections);
    QTest::keyClick(&view(), Qt::Key_Return);
    ASSERT_NE(view().SectionDialog(), nullptr);
    EXPECT_EQ(CrossSectionFlag(), 1);
    // The section line is a change of the project: New asks first (answered: do not save),
    // and the reset empties the line sets: the dialog goes too.
    fakes.messages.answers.push_back(platform::Answer::No);
    frame().RouteCommand(cmd::FileNew);
    EXPECT_EQ(fakes.messages.Texts().back(), "無題 への変更を保存しますか?");
    EXPECT_EQ(view().SectionDialog(), nullptr);
}

// The export must take the workspace and the Kestra program path as they are at the click, not as
// they were when the dialog opened.
TEST_F(FrameTest, SectionExportTakesTheWorkspaceAndProgramOfTheMoment)
{
    auto& scene = static_cast<testing_support::FakeScene&>(view().Scene());
    TempDir dir;
    platform::SetAppDirForTesting(dir.dir());
    testing_support::WriteFileBytes(dir.file("a.ply"), kSmallPly);
    view().LoadPlyCloud(dir.file("a.ply"));
    frame().RouteCommand(cmd::CreateSection);
    scene.Pick(scene::PickEvent::Left, {-2.0f, -4.0f, 0.0f});
    scene.Pick(scene::PickEvent::Left, {2.0f, 4.0f, 0.0f});
    QTest::keyClick(&view(), Qt::Key_Return);  // opened before the project has a workspace
    ASSERT_NE(view().SectionDialog(), nullptr);

    // The project is saved and Kestra configured while the dialog lives.
    fakes.dialogs.paths.push_back(dir.file("site"));
    frame().RouteCommand(cmd::FileSaveAs);
    std::filesystem::create_directories(dir.file("sys"));
    // Written after the dialog opened; the call below must use this program path.
    testing_support::WriteFileBytes(dir.file("sys/config.txt"), "KESTRA_BIN=/k/kestra\r\n");
    QTest::keyClick(&view(), Qt::Key_Return);
    CDlgSectionView* dlg = view().SectionDialog();
    // Finds a dialog button by caption, or null; the cast gives both returns one type.
    auto button = [dlg](const char* text) {
        for (QPushButton* b : dlg->findChildren<QPushButton*>())
            if (b->text() == QString::fromUtf8(text))
                return b;
        return static_cast<QPushButton*>(nullptr);
    };
    ASSERT_NE(button("Kestra出力"), nullptr);
    // The line is refreshed first, then the export runs.
    button("線を更新")->click();
    button("Kestra出力")->click();
    platform::SetAppDirForTesting("");

    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{});
    const std::string meta = dir.file("site/section/sec_meta.json");
    EXPECT_TRUE(std::filesystem::exists(meta));
    EXPECT_TRUE(std::filesystem::exists(dir.file("site/section/sec_pt000.csv")));
    ASSERT_EQ(fakes.programs.calls.size(), 1u);
    EXPECT_EQ(fakes.programs.calls[0].program, "/k/kestra");
    // One program call: the configured binary with "/TOVAK" and the metadata file.
    EXPECT_EQ(fakes.programs.calls[0].args, (std::vector<std::string>{"/TOVAK", meta}));
}

// A file the series export cannot write is named once its progress window is gone: the window
// would hide the message and stay at half way.
TEST_F(FrameTest, SectionExportClosesItsProgressBeforeAnyMessage)
{
    auto& scene = static_cast<testing_support::FakeScene&>(view().Scene());
    TempDir dir;
    fakes.dialogs.paths.push_back(dir.file("site"));
    frame().RouteCommand(cmd::FileSaveAs);
    // Ground rising along x, a point every 0.25 m: x from -0.375 to 10.375, centred at 5.
    std::string ply = "ply\nformat ascii 1.0\nelement vertex 704\nproperty float x\nproperty float y\n"
                      "property float z\nend_header\n";
    for (int i = 0; i < 44; ++i)
        for (int j = -8; j < 8; ++j)
            ply += std::to_string(i * 0.25 - 0.375) + " " + std::to_string(j * 0.25 + 0.125) + " " +
                   std::to_string(i * 0.125) + "\n";
    testing_support::WriteFileBytes(dir.file("ground.ply"), ply);
    view().LoadPlyCloud(dir.file("ground.ply"));
    // The remembered section values are reset to defaults so earlier tests cannot change the
    // series; only the tolerance is set.
    RememberedSectionValues() = SectionValues();
    RememberedSectionValues().tolerance = 0.2;
    frame().RouteCommand(cmd::CreateCrossSections);
    scene.Pick(scene::PickEvent::Left, {-5.0f, 0.0f, 0.0f});
    scene.Pick(scene::PickEvent::Left, {5.2f, 0.0f, 0.0f});
    QTest::keyClick(&view(), Qt::Key_Return);
    ASSERT_NE(view().SectionDialog(), nullptr);

    const std::string blocked = dir.file("site/section/sec_ln003.csv");
    // A folder under the fourth line file's name makes writing it fail.
    std::filesystem::create_directories(blocked);  // a folder where the fourth line file belongs
    bool progressShown = false;
    // Runs as each message shows and records whether a progress dialog is still visible then.
    fakes.messages.onShow = [&progressShown](const std::string&) {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<CProgressDialog*>(w) && w->isVisible())
                progressShown = true;
    };
    for (QPushButton* b : view().SectionDialog()->findChildren<QPushButton*>())
        if (b->text() == QString::fromUtf8("Kestra出力"))
            b->click();
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{CannotWriteText(blocked)});
    EXPECT_FALSE(progressShown);
    // The point file of the same index was already written, and after the failure no program is
    // called.
    EXPECT_TRUE(std::filesystem::exists(dir.file("site/section/sec_pt003.csv")));
    EXPECT_TRUE(fakes.programs.calls.empty());
}

// The orthophoto command opens its modal dialog while a cloud is loaded; the timer only cancels it
// once it is seen.
TEST_F(FrameTest, OrthophotoCommandOpensItsDialogOverTheCloud)
{
    TempDir dir;
    testing_support::WriteFileBytes(dir.file("a.ply"), kSmallPly);
    view().LoadPlyCloud(dir.file("a.ply"));
    bool shown = false;
    QTimer::singleShot(0, [&shown] {
        if (auto* dlg = qobject_cast<CSaveOrthoTiff*>(QApplication::activeModalWidget())) {
            shown = true;
            dlg->reject();
        }
    });
    frame().RouteCommand(cmd::SaveOrthoTiff);
    EXPECT_TRUE(shown);
}

// QApplication must exist before any window; the scene factory makes every view use a FakeScene,
// which the tests' casts rely on.
int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    CQueltView::SetSceneFactory([](QWidget*) { return std::make_unique<testing_support::FakeScene>(); });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
