// The real program window with its 3D scene, under an X server.
#include "app/QueltApp.h"
#include "app/QueltDoc.h"
#include "frame/MainFrame.h"
#include "support/FakeServices.h"
#include "support/SceneTestMain.h"
#include "support/TempDir.h"
#include "view/QueltView.h"
#include "view/scene/PclScene.h"
#include "view/scene/Scene.h"

#include <QApplication>
#include <QImage>
#include <QTest>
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

int main(int argc, char** argv) { return testing_support::RunSceneTests(argc, argv); }
