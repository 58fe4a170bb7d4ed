// Loading a cloud as the user does (the open-cloud command, a project given at start-up): the
// window stands before the load, a load that lasts shows its progress, and Cancel leaves an
// empty view with the project still open.
#include "app/QueltApp.h"
#include "app/QueltDoc.h"
#include "frame/CommandIds.h"
#include "frame/MainFrame.h"
#include "platform/Progress.h"
#include "support/FakeScene.h"
#include "support/FakeServices.h"
#include "support/TempDir.h"
#include "view/CloudLoad.h"
#include "view/QueltView.h"

#include <QAction>
#include <QApplication>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using testing_support::FakeServices;
using testing_support::TempDir;

namespace {

// What the user saw of the loads: each progress shown, the bar's positions, and whether the
// main window stood on screen when it appeared.
struct ShownProgress {
    int lower = 0, upper = 0;
    std::vector<int> positions;
    int pumps = 0;
    bool windowShown = false;
};

class RecordingProgress : public platform::IProgress {
public:
    RecordingProgress(ShownProgress& shown, bool cancel) : shown_(shown), cancel_(cancel) {}
    void SetRange(int lower, int upper) override
    {
        shown_.lower = lower;
        shown_.upper = upper;
    }
    void SetPos(int pos) override { shown_.positions.push_back(pos); }
    bool PumpAndCheckCancel() override
    {
        ++shown_.pumps;
        return cancel_;
    }

private:
    ShownProgress& shown_;
    bool cancel_;
};

// n points of a binary PLY in a row along x.
std::string LinePly(int n)
{
    std::string s = "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(n) +
                    "\nproperty float x\nproperty float y\nproperty float z\nend_header\n";
    for (int i = 0; i < n; ++i) {
        const float xyz[3] = {static_cast<float>(i), 2.0f, 3.0f};
        s.append(reinterpret_cast<const char*>(xyz), sizeof xyz);
    }
    return s;
}

class CloudLoadTest : public ::testing::Test {
protected:
    void TearDown() override { SetCloudLoadProgress(nullptr, 0); }

    // Loads that last delayMs show a progress that cancels or not.
    void ShowProgress(int delayMs, bool cancel)
    {
        SetCloudLoadProgress(
            [this, cancel](QWidget*) {
                shown.emplace_back();
                shown.back().windowShown = shownApp && shownApp->GetMainWnd()->isVisible();
                return std::make_unique<RecordingProgress>(shown.back(), cancel);
            },
            delayMs);
    }

    void OpenCloud(CQueltApp& app, const std::string& path)
    {
        fakes.dialogs.multi.push_back({path});
        app.GetMainWnd()->Action(cmd::OpenPointCloud)->trigger();
    }

    // A project whose dense cloud is the line of n points.
    std::string ProjectWithCloud(int n)
    {
        CQueltApp maker;
        EXPECT_TRUE(maker.InitInstance({}));
        CProjectData& p = maker.GetDocument()->GetProject();
        const std::string project = dir.file("site.tvp");
        p.paths.projectFile = project;
        p.PrepareDirectories();
        testing_support::WriteFileBytes(p.GetDenseCloudPath(), LinePly(n));
        EXPECT_EQ(maker.GetDocument()->OnSaveDocument(project), 1);
        return project;
    }

    FakeServices fakes;
    TempDir dir;
    std::vector<ShownProgress> shown;  // reserved: progress objects keep references into it
    CQueltApp* shownApp = nullptr;
};

TEST_F(CloudLoadTest, OpenCloudShowsProgressOnlyWhenItLastsAndCancelEmptiesTheView)
{
    shown.reserve(8);
    CQueltApp app;
    shownApp = &app;
    const std::string project = ProjectWithCloud(10);
    ASSERT_TRUE(app.InitInstance({project}));
    CQueltView& view = *app.GetMainWnd()->GetActiveView();
    auto& scene = dynamic_cast<testing_support::FakeScene&>(view.Scene());
    ASSERT_TRUE(view.HasCloud());
    testing_support::WriteFileBytes(dir.file("a.ply"), LinePly(1000));
    testing_support::WriteFileBytes(dir.file("b.ply"), LinePly(200000));

    // A load that ends before the delay shows nothing.
    ShowProgress(60000, false);
    OpenCloud(app, dir.file("a.ply"));
    ASSERT_TRUE(view.HasCloud());
    EXPECT_EQ(view.GetCloud()->size(), 1000u);
    EXPECT_TRUE(shown.empty());

    // One that lasts shows the bar going forward over its range.
    ShowProgress(0, false);
    OpenCloud(app, dir.file("b.ply"));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].windowShown);
    EXPECT_EQ(shown[0].lower, 0);
    EXPECT_GT(shown[0].upper, 0);
    EXPECT_TRUE(std::is_sorted(shown[0].positions.begin(), shown[0].positions.end()));
    for (int pos : shown[0].positions) {
        EXPECT_GE(pos, shown[0].lower);
        EXPECT_LE(pos, shown[0].upper);
    }
    ASSERT_TRUE(view.HasCloud());
    EXPECT_EQ(view.GetCloud()->size(), 200000u);

    // Cancel: no cloud in the view or the scene, the earlier one gone too, the project still
    // open and unchanged, and no message.
    ShowProgress(0, true);
    OpenCloud(app, dir.file("a.ply"));
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_GE(shown[1].pumps, 1);
    EXPECT_FALSE(view.HasCloud());
    EXPECT_EQ(scene.Cloud(), nullptr);
    EXPECT_EQ(app.GetDocument()->GetPathName(), project);
    EXPECT_EQ(app.GetDocument()->GetTitle(), "site.tvp");
    EXPECT_FALSE(app.GetDocument()->IsModified());
    EXPECT_TRUE(fakes.messages.shown.empty());

    // A file that is no cloud is still reported, once, and keeps what is shown.
    ShowProgress(60000, false);
    OpenCloud(app, dir.file("a.ply"));
    ASSERT_TRUE(view.HasCloud());
    testing_support::WriteFileBytes(dir.file("bad.ply"), "ply\nformat ascii 1.0\nend_header\n");
    OpenCloud(app, dir.file("bad.ply"));
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{"点群ファイルの読み込みに失敗しました"});
    EXPECT_EQ(view.GetCloud()->size(), 1000u);
}

TEST_F(CloudLoadTest, StartUpShowsTheWindowFirstAndCancelKeepsTheProjectOpen)
{
    shown.reserve(8);
    const std::string project = ProjectWithCloud(1000);
    ShowProgress(0, true);
    CQueltApp app;
    shownApp = &app;
    ASSERT_TRUE(app.InitInstance({project}));
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].windowShown) << "the main window must stand before the cloud loads";
    EXPECT_FALSE(app.GetMainWnd()->GetActiveView()->HasCloud());
    EXPECT_EQ(app.GetDocument()->GetPathName(), project);
    EXPECT_EQ(app.GetDocument()->GetTitle(), "site.tvp");
    ASSERT_FALSE(app.RecentFiles().empty());
    EXPECT_EQ(app.RecentFiles().front(), project);
    EXPECT_TRUE(fakes.messages.shown.empty());
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    CQueltView::SetSceneFactory([](QWidget*) { return std::make_unique<testing_support::FakeScene>(); });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
