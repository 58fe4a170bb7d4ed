// The real program window with its 3D scene, under an X server.
#include "app/QueltApp.h"
#include "app/QueltDoc.h"
#include "frame/CommandIds.h"
#include "frame/MainFrame.h"
#include "frame/OutputWnd.h"
#include "project/DlgBeforRunMessage.h"
#include "project/PipelineRun.h"
#include "project/SetWorkspaceDialog.h"
#include "standin/StandinInstall.h"
#include "frame/panes/FileView.h"
#include "frame/panes/ViewTree.h"
#include "support/FakeServices.h"
#include "support/ForgedJpeg.h"
#include "support/PeakMemory.h"
#include "support/SceneTestMain.h"
#include "support/TempDir.h"
#include "view/QueltView.h"
#include "view/photo/PhotoView.h"
#include "view/cloudio/CloudTypes.h"
#include "view/scene/PclScene.h"
#include "view/scene/Scene.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <clocale>
#include <filesystem>
#include <gtest/gtest.h>

using testing_support::FakeServices;
using testing_support::TempDir;

namespace {
const char* kCloud =
    "ply\nformat ascii 1.0\nelement vertex 5\nproperty float x\nproperty float y\nproperty float z\n"
    "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n"
    "-12000.5 30000 5 255 255 255\n-11990.5 30000 5 255 255 255\n-12000.5 30010 5 255 255 255\n"
    "-11990.5 30010 8 255 255 255\n-11995.5 30005 6 255 255 255\n";

int CountPixelsUnlike(const QImage& image, QRgb background)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xFFFFFF) != (background & 0xFFFFFF))
                ++n;
    return n;
}
}  // namespace

TEST(AppWindow, OpensAProjectAndShowsItsDenseCloud)
{
    FakeServices fakes;
    TempDir dir;
    std::string project = dir.file("site.tvp");
    {
        CQueltApp app;
        ASSERT_TRUE(app.InitInstance({}));
        CProjectData& p = app.GetDocument()->GetProject();
        p.paths.projectFile = project;
        p.PrepareDirectories();
        testing_support::WriteFileBytes(p.paths.mvsDir + "/scene_dense.ply", kCloud);
        ASSERT_EQ(app.GetDocument()->OnSaveDocument(project), 1);
        // A background colour chosen now is kept for the next start.
        app.GetMainWnd()->GetActiveView()->ApplyBackgroundColor(0x203040);
    }
    EXPECT_EQ(fakes.profile.values["Settings/3DViewBackColor"], std::to_string(0x203040));

    CQueltApp app;
    ASSERT_TRUE(app.InitInstance({project}));
    CQueltView& view = *app.GetMainWnd()->GetActiveView();
    EXPECT_EQ(view.BackgroundColor(), 0x203040u);
    ASSERT_TRUE(view.HasCloud());
    EXPECT_DOUBLE_EQ(view.GetOffset().x(), -11995.5);
    EXPECT_DOUBLE_EQ(view.GetOffset().y(), 30005.0);

    app.GetMainWnd()->resize(900, 700);
    QTest::qWait(300);
    view.Scene().Render();
    std::string shot = dir.file("shot.png");
    ASSERT_TRUE(view.Scene().SaveScreenshot(shot));
    QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull());
    // 0x203040 as COLORREF: red 0x40, green 0x30, blue 0x20, each shown as byte / 256.
    QRgb background = qRgb(0x40, 0x30, 0x20);
    EXPECT_GT(CountPixelsUnlike(image, background), 0);
}

TEST(AppWindow, ANewProjectCalculatedThroughTheWindowEndsWithItsCloudOnScreen)
{
    FakeServices fakes;
    TempDir root;
    testing_support::StandinInstall tools(root.dir());
    tools.UseShippedPipeline();
    pipeline_testing::SetStepPause(0);
    std::filesystem::create_directories(root.file("camera"));
    std::vector<std::string> photos;
    for (const char* name : {"p1.jpg", "p2.jpg", "p3.jpg"}) {
        QImage photo(640, 480, QImage::Format_RGB32);
        photo.fill(qRgb(120, 90, 60));
        photos.push_back(root.file("camera/") + name);
        ASSERT_TRUE(photo.save(QString::fromStdString(photos.back()), "JPG"));
    }

    CQueltApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame& frame = *app.GetMainWnd();
    frame.resize(900, 700);
    frame.show();
    QTest::qWait(200);

    // The modal dialogs of the way through, answered as the user would once they show: the
    // project dialog gets a project file in folders that do not exist yet and the photos.
    fakes.dialogs.paths.push_back(root.file("surveys/2024/site.tvp"));
    fakes.dialogs.multi.push_back(photos);
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* project = qobject_cast<CSetWorkspaceDialog*>(modal)) {
            project->BrowseProjectButton()->click();
            project->BrowsePhotosButton()->click();
            project->OkButton()->click();
        } else if (auto* confirm = qobject_cast<DlgBeforRunMessage*>(modal)) {
            confirm->OkButton()->click();
        }
    });
    answer.start(50);

    // Without a project the calculation asks for one first (answered yes) and opens the dialog.
    frame.Action(cmd::StartCalculation)->trigger();
    QTest::qWait(500);
    ASSERT_EQ(app.GetDocument()->GetProject().paths.projectFile, root.file("surveys/2024/site.tvp"));
    EXPECT_TRUE(std::filesystem::exists(root.file("surveys/2024/site/images/p3.jpg")));
    fakes.messages.shown.clear();
    frame.Action(cmd::StartCalculation)->trigger();
    answer.stop();

    ASSERT_FALSE(fakes.messages.shown.empty());
    EXPECT_EQ(fakes.messages.shown.back().text, "計算が終了しました");
    // No step failed: the log reports none.
    for (int i = 0; i < frame.GetLogList()->count(); ++i)
        for (const char* report : {"起動できませんでした", "終了コード", "異常終了"})
            EXPECT_EQ(frame.GetLogList()->item(i)->text().indexOf(QString::fromUtf8(report)), -1);
    CQueltView& view = *frame.GetActiveView();
    ASSERT_TRUE(view.HasCloud());
    EXPECT_EQ(view.GetCloud()->size(), 27u);  // nine points under each of the three cameras
    EXPECT_FALSE(view.IsPhotoMode());

    QTest::qWait(300);
    view.Scene().Render();
    const std::string shot = root.file("shot.png");
    ASSERT_TRUE(view.Scene().SaveScreenshot(shot));
    QImage image(QString::fromStdString(shot));
    ASSERT_FALSE(image.isNull());
    // The stand-in's points are blue (200); the black background and the red and green axes
    // have no blue.
    int blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            blue += qBlue(image.pixel(x, y)) > 100 ? 1 : 0;
    EXPECT_GT(blue, 0) << "the cloud is not on screen";

    // Every step's command line is kept in the run log file of the output folder.
    const std::string output = root.file("surveys/2024/site/outReconstruction");
    const std::string runLog = testing_support::ReadFileBytes(output + "/run_log.txt");
    EXPECT_NE(runLog.find("STEP #5.\n" + tools.toolDir + "openMVG_main_SfM -s INCREMENTAL"), std::string::npos) << runLog;

    // With the openMVG folder set wrong, the next calculation names the missing program and
    // its key, and deletes nothing of this result.
    testing_support::WriteFileBytes(tools.appDir + "sys/config.txt",
                                    "OPENMVG_BIN=/nowhere/\nOPENMVS_BIN=" + tools.toolDir + "\n");
    fakes.messages.shown.clear();
    answer.start(50);
    frame.Action(cmd::StartCalculation)->trigger();
    answer.stop();
    ASSERT_EQ(fakes.messages.shown.size(), 1u);
    EXPECT_NE(fakes.messages.shown[0].text.find("/nowhere/openMVG_main_SfMInit_ImageListing\n" + tools.appDir +
                                                "sys/config.txt の OPENMVG_BIN に"),
              std::string::npos)
        << fakes.messages.shown[0].text;
    EXPECT_TRUE(std::filesystem::exists(output + "/mvs/scene_dense.ply"));
    EXPECT_TRUE(std::filesystem::exists(output + "/matches/sfm_data.json"));
    EXPECT_TRUE(std::filesystem::exists(output + "/reconstruction_sequential/sfm_data.bin"));
    EXPECT_EQ(testing_support::ReadFileBytes(output + "/run_log.txt"), runLog);
    ASSERT_TRUE(view.HasCloud());
    EXPECT_EQ(view.GetCloud()->size(), 27u);
}

// File New, then the project dialog names the project and its photos and saves it: the title
// shows the saved project, not a modified one. A save that fails leaves it marked.
TEST(AppWindow, ANewProjectSavedByTheProjectDialogIsNotMarkedModified)
{
    FakeServices fakes;
    TempDir root;
    std::filesystem::create_directories(root.file("camera"));
    QImage photo(64, 48, QImage::Format_RGB32);
    photo.fill(qRgb(120, 90, 60));
    const std::string photoPath = root.file("camera/a.jpg");
    ASSERT_TRUE(photo.save(QString::fromStdString(photoPath), "JPG"));

    CQueltApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame& frame = *app.GetMainWnd();
    frame.resize(900, 700);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        if (auto* project = qobject_cast<CSetWorkspaceDialog*>(QApplication::activeModalWidget())) {
            project->BrowseProjectButton()->click();
            project->BrowsePhotosButton()->click();
            project->OkButton()->click();
        }
    });
    answer.start(50);
    auto title = [&] { return frame.windowHandle()->title().toStdString(); };

    struct Case {
        const char* name;
        const char* file;
        bool saveFails;
        const char* title;
    } cases[] = {
        {"saved", "p1.tvp", false, "p1.tvp - Tovak"},
        // Where the project file should be, a folder: it cannot be written.
        {"not saved", "p2.tvp", true, "p2.tvp* - Tovak"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.saveFails)
            std::filesystem::create_directories(root.file(c.file));
        frame.Action(cmd::FileNew)->trigger();
        QTest::qWait(100);
        EXPECT_EQ(title(), "無題 - Tovak");
        fakes.dialogs.paths.push_back(root.file(c.file));
        fakes.dialogs.multi.push_back({photoPath});
        fakes.messages.shown.clear();
        frame.Action(cmd::SelectPhotos)->trigger();
        QTest::qWait(200);
        EXPECT_EQ(app.GetDocument()->GetProject().paths.projectFile, root.file(c.file));
        EXPECT_EQ(fakes.messages.shown.size(), c.saveFails ? 1u : 0u);
        EXPECT_EQ(app.GetDocument()->IsModified(), c.saveFails);
        EXPECT_EQ(title(), c.title);
    }
    answer.stop();
}

// A photo whose header claims 40000 x 40000 pixels (a damaged or forged file) is refused from
// its header: the project opens at once and without the memory the claim would take, and the
// other photos show when chosen in the project tree.
TEST(AppWindow, AProjectWhoseFirstPhotoClaimsAHugeSizeOpensAndItsOtherPhotosShow)
{
    FakeServices fakes;
    TempDir dir;
    const std::string project = dir.file("site.tvp");
    std::string forged;
    {
        CQueltApp app;
        ASSERT_TRUE(app.InitInstance({}));
        CProjectData& p = app.GetDocument()->GetProject();
        p.paths.projectFile = project;
        p.PrepareDirectories();
        forged = p.paths.inputDir + "/DSC0001.JPG";
        ASSERT_TRUE(testing_support::WriteJpegClaimingSize(forged, 4000, 3000, 40000, 40000));
        QImage plain(640, 480, QImage::Format_RGB32);
        plain.fill(qRgb(30, 160, 60));
        ASSERT_TRUE(plain.save(QString::fromStdString(p.paths.inputDir + "/DSC0002.JPG"), "JPG"));
        ASSERT_EQ(app.GetDocument()->OnSaveDocument(project), 1);
    }

    CQueltApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame& frame = *app.GetMainWnd();
    frame.resize(900, 700);
    frame.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    testing_support::PeakSinceLastMb();
    fakes.dialogs.paths.push_back(project);
    frame.Action(cmd::FileOpen)->trigger();
    EXPECT_EQ(frame.windowHandle()->title().toStdString(), "site.tvp - Tovak");
    // A plain project of these photos peaks at some 300 MB.
    EXPECT_LT(testing_support::PeakSinceLastMb(), 800) << "the claimed size was decoded";
    const std::string refused = "写真を読み込めません: " + forged +
                                " (画像の大きさ 40000 × 40000 (1600 メガ画素) が写真の上限 250 メガ画素を超えています)";
    EXPECT_EQ(frame.StatusText(), refused);
    EXPECT_TRUE(fakes.messages.shown.empty());

    // Chosen in the tree: the forged photo shows nothing, the next one shows.
    auto* page = frame.GetActiveView()->findChild<CPhotoView*>("PhotoView");
    ASSERT_NE(page, nullptr);
    CViewTree* tree = frame.FileView()->Tree();
    QTreeWidgetItem* photos = tree->topLevelItem(0)->child(0);
    ASSERT_EQ(photos->childCount(), 2);
    frame.SetStatusText("");
    tree->setCurrentItem(photos->child(0));
    QTest::qWait(100);
    EXPECT_EQ(frame.GetActiveView()->GetPhotoIndex(), 0);
    EXPECT_FALSE(page->HasImage());
    EXPECT_EQ(frame.StatusText(), refused);
    tree->setCurrentItem(photos->child(1));
    QTest::qWait(100);
    EXPECT_EQ(frame.GetActiveView()->GetPhotoIndex(), 1);
    ASSERT_TRUE(page->HasImage());
    EXPECT_EQ(frame.StatusText(), "");
    const QImage shown = page->grab().toImage();
    EXPECT_EQ(shown.pixelColor(shown.width() / 2, shown.height() / 2).green(), 160) << "the photo is not on screen";
    EXPECT_LT(testing_support::PeakSinceLastMb(), 800);
}

int main(int argc, char** argv) { return testing_support::RunSceneTests(argc, argv); }
