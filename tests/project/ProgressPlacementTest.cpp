// Where the calculation's progress dialog opens, with a window manager that frames it: the
// first run at the main window's top right corner, each later run where the one before was
// closed, to the pixel, and always wholly on the screen.
#include "project/PipelineRun.h"

#include "QtTestApp.h"
#include "frame/OutputWnd.h"
#include "project/ProgressDialog.h"
#include "project/ProjectData.h"
#include "standin/StandinInstall.h"
#include "support/FakeServices.h"
#include "support/TempDir.h"

#include <QMainWindow>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

class ProgressPlacementTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        pipeline_testing::ForgetProgressPlacement();
        pipeline_testing::SetStepPause(0);
        p.paths.projectFile = tmp.dir() + "site.tvp";
        // Long enough for the window manager to frame and place the dialog.
        install.WritePipeline("%mvs_bin_dir%DensifyPointCloud scene.mvs -w \"%mvs_dir%\" --standin-sleep=1200\n");
    }
    void TearDown() override
    {
        pipeline_testing::SetStepPause(2000);
        pipeline_testing::ForgetProgressPlacement();
    }
    // The dialog's frame on the screen while the step runs; move: where the user drags it.
    QRect RunAndLookAtTheDialog(const QPoint* move = nullptr)
    {
        QRect seen;
        QTimer::singleShot(900, [&] {
            seen = p.progress->frameGeometry();
            if (move)
                p.progress->move(*move);
        });
        p.RunCalculation(&log);
        return seen;
    }
    QRect Screen() const { return QGuiApplication::primaryScreen()->availableGeometry(); }

    testing_support::UsesTestApp app_;
    testing_support::TempDir tmp;
    testing_support::FakeServices fakes;
    testing_support::StandinInstall install{tmp.dir()};
    CProjectData p;
    COutputList log;
};

}  // namespace

TEST_F(ProgressPlacementTest, OpensWhereItWasLeftRunAfterRun)
{
    QMainWindow main;
    main.setGeometry(100, 80, 900, 600);
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    QTest::qWait(300);

    const QRect first = RunAndLookAtTheDialog();
    const QRect frame = main.frameGeometry();
    EXPECT_EQ(first.topRight(), frame.topRight());
    for (int run = 2; run <= 3; ++run)
        EXPECT_EQ(RunAndLookAtTheDialog().topLeft(), first.topLeft()) << "run " << run;

    // Moved by the user, it opens there the next time.
    const QPoint there(200, 300);
    RunAndLookAtTheDialog(&there);
    EXPECT_EQ(RunAndLookAtTheDialog().topLeft(), there);
}

TEST_F(ProgressPlacementTest, StaysOnTheScreenWhereverTheMainWindowIs)
{
    QMainWindow main;
    main.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&main));
    // Partly off the screen at the top right, as a window dragged there.
    main.setGeometry(Screen().right() - 300, Screen().top() - 100, 900, 600);
    QTest::qWait(500);
    EXPECT_TRUE(Screen().contains(RunAndLookAtTheDialog()));

    // A position remembered off the screen (a screen since made smaller) is brought back.
    const QPoint off(Screen().right() - 50, Screen().bottom() - 10);
    RunAndLookAtTheDialog(&off);
    EXPECT_TRUE(Screen().contains(RunAndLookAtTheDialog()));
}
