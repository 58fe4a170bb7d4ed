// The program on a user's screen, with a window manager: the first start fits the screen, every
// work-flow step can be reached, labels and coordinates are shown whole, and the layout the
// user leaves is the one the next start shows. Run on screens of several sizes.
#include "app/QueltApp.h"
#include "app/QueltDoc.h"
#include "frame/MainFrame.h"
#include "frame/panes/ClassView.h"
#include "frame/panes/FileView.h"
#include "frame/panes/FlowDlg.h"
#include "frame/panes/OwnButton.h"
#include "frame/panes/ViewTree.h"
#include "support/FakeServices.h"
#include "support/SceneTestMain.h"
#include "view/QueltView.h"

#include <QApplication>
#include <QDockWidget>
#include <QLabel>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QStatusBar>
#include <QTest>
#include <gtest/gtest.h>

using testing_support::FakeServices;

namespace {

// SetUp gives each test a freshly started app, and a test may call Start again to stand for the
// next start. fakes is declared before app, so it is built first and destroyed last, and the same
// fakes serve both the app that closes and the one started after it.
class ScreenFitTest : public ::testing::Test {
protected:
    void SetUp() override { Start(); }
    void Start()
    {
        // The old instance is destroyed before the new one is built, so two CQueltApp objects
        // never live at once.
        app.reset();
        app = std::make_unique<CQueltApp>();
        // A failed ASSERT here returns only from Start. Called from SetUp, it makes gtest skip the
        // test body; called inside a test, the body goes on.
        ASSERT_TRUE(app->InitInstance({}));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame()));
        // The window manager places the window, then the panes take their sizes.
        QTest::qWait(500);
    }
    CMainFrame& frame() { return *app->GetMainWnd(); }
    // availableGeometry leaves out the areas the desktop reserves, such as panels, so fitting the
    // screen means fitting what a window may use.
    QRect Screen() const { return QGuiApplication::primaryScreen()->availableGeometry(); }
    // Decides whether EveryWorkFlowStepCanBeReachedAndClicked also demands that no scrolling is
    // needed.
    bool LargeScreen() const { return Screen().height() >= 1000; }
    // Where a widget is on the screen.
    static QRect OnScreen(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

    FakeServices fakes;
    std::unique_ptr<CQueltApp> app;
};

TEST_F(ScreenFitTest, FirstStartFitsTheScreen)
{
    SCOPED_TRACE(QString("screen %1x%2").arg(Screen().width()).arg(Screen().height()).toStdString());
    // frameGeometry includes the window manager's frame and title bar, so those must be on screen
    // too.
    EXPECT_TRUE(Screen().contains(frame().frameGeometry()))
        << frame().frameGeometry().width() << "x" << frame().frameGeometry().height();
    // The casts give the initializer list a single element type, QWidget*.
    for (const QWidget* part : {static_cast<QWidget*>(frame().statusBar()), static_cast<QWidget*>(frame().OutputPane()),
                                static_cast<QWidget*>(frame().FlowPane()), static_cast<QWidget*>(frame().FilePane())}) {
        EXPECT_TRUE(part->isVisible()) << part->objectName().toStdString();
        EXPECT_TRUE(Screen().contains(OnScreen(part))) << part->objectName().toStdString();
    }
    // The project tree keeps room for a few photos beside the steps.
    EXPECT_GE(frame().FileView()->Tree()->viewport()->height(), 100);
}

TEST_F(ScreenFitTest, EveryWorkFlowStepCanBeReachedAndClicked)
{
    QScrollArea* scroll = frame().FlowView()->ScrollArea();
    CFlowDlg* flow = frame().FlowView()->FlowDlg();
    QWidget* viewport = scroll->viewport();
    // Maps the button's top-left corner into viewport coordinates and asks that the whole button
    // rectangle lie inside the viewport, so a partly clipped button counts as not shown.
    auto fullyShown = [&](COwnButton* b) {
        return viewport->rect().contains(QRect(b->mapTo(viewport, QPoint(0, 0)), b->size()));
    };
    // On a large screen the default layout shows all five without scrolling.
    if (LargeScreen()) {
        // A maximum of 0 means the scroll bar has no range, so all of the content fits.
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0);
        // The loop treats the ids from kBtnSelectPhotos to kBtnShowCloud as one consecutive range.
        for (int id = CFlowDlg::kBtnSelectPhotos; id <= CFlowDlg::kBtnShowCloud; ++id)
            EXPECT_TRUE(fullyShown(flow->Button(id))) << id;
    }
    // Anywhere, each can be scrolled to, and a click there runs its step.
    for (int id = CFlowDlg::kBtnSelectPhotos; id <= CFlowDlg::kBtnShowCloud; ++id) {
        // Margins of 0 scroll just far enough to bring the button into view.
        scroll->ensureWidgetVisible(flow->Button(id), 0, 0);
        EXPECT_TRUE(fullyShown(flow->Button(id))) << id;
    }
    CQueltView& view = *frame().GetActiveView();
    scroll->ensureWidgetVisible(flow->Button(CFlowDlg::kBtnGcpAddDelete), 0, 0);
    QTest::mouseClick(flow->Button(CFlowDlg::kBtnGcpAddDelete), Qt::LeftButton);
    // The wait gives queued events time to be handled before the view's state is read.
    QTest::qWait(100);
    EXPECT_EQ(view.GetToolMode(), 1);
    scroll->ensureWidgetVisible(flow->Button(CFlowDlg::kBtnShowCloud), 0, 0);
    QTest::mouseClick(flow->Button(CFlowDlg::kBtnShowCloud), Qt::LeftButton);
    QTest::qWait(100);
    EXPECT_FALSE(view.IsPhotoMode());
}

TEST_F(ScreenFitTest, PhotoLabelsAndCoordinatesAreShownWhole)
{
    CProjectData& project = app->GetDocument()->GetProject();
    project.paths.workspaceDir = "/home/surveyor/sites/2024-06-12 river bank";
    project.paths.inputDir = project.paths.workspaceDir + "/images";
    project.images = {project.paths.inputDir + "/DSC01234.JPG", project.paths.inputDir + "/DJI_0001.JPG",
                      project.paths.inputDir + "/IMG_20240612_101530.jpg"};
    // Twelve GCPs are observed on each of the three photos, 36 observations in all; for example,
    // GCP 12 on photo 2 sits at (120, 10). Each photo's label is then expected to end with "(12)".
    for (int gcp = 1; gcp <= 12; ++gcp)
        for (int photo = 0; photo < 3; ++photo)
            project.SetObservation(photo, gcp, CPoint2D(10.0 * gcp, 5.0 * photo));
    // The tree is rebuilt from the project only when it is refreshed.
    frame().RefreshFileView(app->GetDocument());
    QTest::qWait(50);

    CViewTree* tree = frame().FileView()->Tree();
    QTreeWidgetItem* group = tree->topLevelItem(0)->child(0);
    ASSERT_EQ(group->childCount(), 3);
    for (int i = 0; i < group->childCount(); ++i) {
        QTreeWidgetItem* photo = group->child(i);
        const QModelIndex root = tree->model()->index(0, 0);
        // Walks the model to the same item as group->child(i): row 0 under top-level row 0 is the
        // group, and row i under the group is photo i.
        const QModelIndex index = tree->model()->index(i, 0, tree->model()->index(0, 0, root));
        QStyleOptionViewItem option;
        option.initFrom(tree);
        option.features |= QStyleOptionViewItem::HasDecoration;
        // The option gives the delegate what it sees when painting: the tree's font and style, and
        // an icon of the tree's icon size, or 16 x 16 when that size is invalid.
        option.decorationSize = tree->iconSize().isValid() ? tree->iconSize() : QSize(16, 16);
        const int needed = tree->itemDelegate()->sizeHint(option, index).width();
        // The label is whole when its left edge, indentation included, plus the width the delegate
        // asks for stays within the viewport.
        const int right = tree->visualItemRect(photo).left() + needed;
        EXPECT_LE(right, tree->viewport()->width()) << photo->text(0).toStdString();
        EXPECT_TRUE(photo->text(0).endsWith("(12)"));
    }

    const std::string coordinates = "(X , Y) = (-171771.902 , 1088.976)";
    frame().SetStatusText(coordinates);
    QTest::qWait(50);
    QLabel* pane0 = frame().StatusPane0();
    EXPECT_EQ(frame().StatusText(), coordinates);
    // The pane is at least as wide as the text's advance in its own font, so no part of the
    // coordinates is cut off.
    EXPECT_GE(pane0->contentsRect().width(), pane0->fontMetrics().horizontalAdvance(pane0->text()));
    EXPECT_TRUE(OnScreen(frame().statusBar()).contains(OnScreen(pane0)));
    frame().SetStatusText("");
    QTest::qWait(50);
    // Clearing the text brings the pane back to a width of 200.
    EXPECT_EQ(pane0->width(), 200);
}

TEST_F(ScreenFitTest, LayoutLeftByTheUserComesBack)
{
    const QRect area = Screen();
    // Three quarters of the usable area: on a 1920 x 1040 area, the window asks for 1440 x 780.
    const QSize size(area.width() * 3 / 4, area.height() * 3 / 4);
    frame().resize(size);
    frame().OutputPane()->hide();
    QTest::qWait(300);
    frame().resizeDocks({frame().FlowPane()}, {frame().FlowPane()->width() + 40}, Qt::Horizontal);
    QTest::qWait(300);
    const QRect placed = frame().geometry();
    const int flowWidth = frame().FlowPane()->width();
    // Checked before closing, so a size the window manager refused fails here rather than showing
    // up later as a wrong restore.
    ASSERT_EQ(placed.size(), size);
    ASSERT_TRUE(frame().close());

    // The new app reads the layout that the closed one left in the same fakes.
    Start();
    EXPECT_EQ(frame().geometry(), placed);
    EXPECT_EQ(frame().FlowPane()->width(), flowWidth);
    EXPECT_FALSE(frame().OutputPane()->isVisible());
}

}  // namespace

int main(int argc, char** argv) { return testing_support::RunSceneTests(argc, argv); }
