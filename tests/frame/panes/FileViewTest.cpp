// The project tree: its contents, the selected photo, keys, wheel, double click, context
// menu and folder opening.
#include "frame/panes/FileView.h"
#include "frame/panes/ViewTree.h"

#include "project/ProjectData.h"
#include "support/FakeServices.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTest>
#include <QWheelEvent>
#include <filesystem>
#include <gtest/gtest.h>

namespace {

// Gives "(none)" for a null item, so that a failing check still prints something readable and
// callers can pass the null case in FolderOpenFollowsTheSelectedNode.
std::string Text(QTreeWidgetItem* item) { return item ? item->text(0).toStdString() : "(none)"; }

class FileViewTest : public ::testing::Test {
protected:
    // The two lambdas record what the view sends out: command ids go to posted and digit keys to
    // digits. Both vectors are declared before view, so they are already constructed when the view
    // captures them.
    FileViewTest()
        : view([this](int id) { posted.push_back(id); }, [this](int d) { digits.push_back(d); })
    {
        // The view is sized and shown so that the item rectangles used by At() have real positions
        // for the mouse and context-menu events.
        view.resize(300, 400);
        view.show();
        // None of these folders exist on disk. The context-menu test relies on that for its "not
        // found" message.
        project.paths.projectFile = "/w/site.tvp";
        project.paths.workspaceDir = "/w/site";
        project.paths.inputDir = "/w/site/images";
        project.paths.outputDir = "/w/site/out";
        project.images = {"/w/site/images/IMG_1.jpg", "/w/site/images/IMG_2.jpg", "/w/site/images/7b.jpg"};
        // The first argument is the photo index. Photo 0 gets two observations and photo 1 gets
        // one, which gives the labels "IMG_1.jpg (2)" and "IMG_2.jpg (1)". Photo 2 has none, so it
        // shows no count.
        project.SetObservation(0, 1, CPoint2D(5, 5));
        project.SetObservation(0, 2, CPoint2D(6, 6));
        project.SetObservation(1, 2, CPoint2D(7, 7));
    }
    // The tree has a single top-level root. Child 0 is the photo group and child 1 is the cloud
    // node.
    QTreeWidgetItem* Root() { return view.Tree()->topLevelItem(0); }
    QTreeWidgetItem* Group() { return Root()->child(0); }
    QTreeWidgetItem* Photo(int i) { return Group()->child(i); }
    // Clears posted after selecting, so each check sees only the ids sent by the action under
    // test.
    void Select(QTreeWidgetItem* item)
    {
        view.Tree()->setCurrentItem(item);
        posted.clear();
    }
    QPoint At(QTreeWidgetItem* item) { return view.Tree()->visualItemRect(item).center(); }
    // The event goes to the tree's viewport. A delta of 120 is one notch, and a positive delta is
    // a turn away from the user.
    void Wheel(int delta)
    {
        QWheelEvent e(QPointF(10, 10), QPointF(10, 10), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                      Qt::NoScrollPhase, false);
        QApplication::sendEvent(view.Tree()->viewport(), &e);
    }

    testing_support::FakeServices fakes;
    std::vector<int> posted;
    std::vector<int> digits;
    CFileView view;
    CProjectData project;
};

TEST_F(FileViewTest, NewProjectShowsUntitledPhotoGroupAndCloud)
{
    // A default project has no workspace folder, so the root reads "無題" and the group label
    // carries no folder after "写真-".
    view.FillFileView(CProjectData());
    ASSERT_EQ(view.Tree()->topLevelItemCount(), 1);
    EXPECT_EQ(Text(Root()), "無題");
    EXPECT_TRUE(Root()->font(0).bold());
    ASSERT_EQ(Root()->childCount(), 2);
    EXPECT_EQ(Text(Root()->child(0)), "写真-");
    EXPECT_EQ(Text(Root()->child(1)), "点群");
    EXPECT_EQ(view.Tree()->currentItem(), nullptr);
    EXPECT_EQ(view.GetSelectedNodeKind(), "ROOT");
    EXPECT_TRUE(posted.empty());
}

TEST_F(FileViewTest, PhotosShowTheirNamesAndGcpCounts)
{
    view.FillFileView(project);
    EXPECT_EQ(Text(Root()), "/w/site");
    EXPECT_EQ(Text(Group()), "写真-/w/site/images");
    ASSERT_EQ(Group()->childCount(), 3);
    EXPECT_EQ(Text(Photo(0)), "IMG_1.jpg (2)");
    EXPECT_EQ(Text(Photo(1)), "IMG_2.jpg (1)");
    EXPECT_EQ(Text(Photo(2)), "7b.jpg");
    EXPECT_TRUE(Root()->isExpanded());
    EXPECT_TRUE(Group()->isExpanded());
}

TEST_F(FileViewTest, SelectedPhotoIndexSurvivesRefreshUntilTheListShrinks)
{
    view.FillFileView(project);
    view.Tree()->setCurrentItem(Photo(1));
    // A selection change posts exactly one id. The same id is checked after each refill below.
    EXPECT_EQ(posted, std::vector<int>{32779});
    std::string name = "unchanged";
    EXPECT_EQ(view.GetSelectedPhotoIndex(name), 1);
    EXPECT_EQ(name, "IMG_2.jpg (1)");
    EXPECT_EQ(view.GetSelectedNodeKind(), "PICTURE");

    posted.clear();
    // Removing photo 1's only observation drops the "(1)" from its label. The same index stays
    // selected and the id is posted again.
    project.RemoveObservation(1, 2);
    view.FillFileView(project);
    EXPECT_EQ(view.GetSelectedPhotoIndex(name), 1);
    EXPECT_EQ(name, "IMG_2.jpg");
    EXPECT_EQ(posted, std::vector<int>{32779});

    posted.clear();
    // With a single photo left, index 1 no longer exists. The selection is cleared and -1 is
    // returned, and the loss of selection still posts once.
    project.images.resize(1);
    view.FillFileView(project);
    EXPECT_EQ(view.Tree()->currentItem(), nullptr);
    EXPECT_EQ(view.GetSelectedPhotoIndex(), -1);
    EXPECT_EQ(posted, std::vector<int>{32779});  // the selection went away

    // Nodes other than photos give -1 and leave the name alone.
    for (QTreeWidgetItem* node : {Root(), Group(), Root()->child(1)}) {
        Select(node);
        name = "unchanged";
        EXPECT_EQ(view.GetSelectedPhotoIndex(name), -1) << Text(node);
        EXPECT_EQ(name, "unchanged");
    }
    // The loop ends on the cloud node, which reports "POINTS". The group node reports "PICTURE",
    // as a photo does.
    EXPECT_EQ(view.GetSelectedNodeKind(), "POINTS");
    Select(Group());
    EXPECT_EQ(view.GetSelectedNodeKind(), "PICTURE");
}

TEST_F(FileViewTest, WheelStepsBetweenPhotosWithoutScrolling)
{
    view.FillFileView(project);
    Select(Photo(0));
    // Photo 0 has no previous photo, so the turn changes nothing and posts nothing. Each move that
    // does happen posts once.
    Wheel(120);  // away from the user: there is no previous photo
    EXPECT_EQ(view.Tree()->currentItem(), Photo(0));
    EXPECT_TRUE(posted.empty());
    Wheel(-120);
    EXPECT_EQ(view.Tree()->currentItem(), Photo(1));
    EXPECT_EQ(posted, std::vector<int>{32779});
    Wheel(120);
    EXPECT_EQ(view.Tree()->currentItem(), Photo(0));
}

TEST_F(FileViewTest, DigitPostsAPanAndStillSearchesTheTree)
{
    view.FillFileView(project);
    Select(Photo(0));
    view.Tree()->setFocus();
    // The digit reaches the digits callback, and the tree's own keyboard search still runs and
    // jumps to "7b.jpg". A letter reaches only the search.
    QTest::keyClick(view.Tree(), Qt::Key_7);
    EXPECT_EQ(digits, std::vector<int>{7});
    EXPECT_EQ(view.Tree()->currentItem(), Photo(2));
    QTest::keyClick(view.Tree(), Qt::Key_X);
    EXPECT_EQ(digits, std::vector<int>{7});
}

TEST_F(FileViewTest, DoubleClickPostsTheGcpEditor)
{
    view.FillFileView(project);
    QTest::mouseDClick(view.Tree()->viewport(), Qt::LeftButton, Qt::NoModifier, At(Photo(1)));
    ASSERT_FALSE(posted.empty());
    EXPECT_EQ(posted.back(), 32783);
}

TEST_F(FileViewTest, RightClickSelectsThePhotoAndOpensTheMenu)
{
    view.FillFileView(project);
    Select(Root());
    // The root is selected beforehand, so a selection change to photo 2 and its single post show
    // that the right click selected the item under the cursor.
    QContextMenuEvent e(QContextMenuEvent::Mouse, At(Photo(2)), view.Tree()->viewport()->mapToGlobal(At(Photo(2))));
    QApplication::sendEvent(view.Tree()->viewport(), &e);
    EXPECT_EQ(view.GetSelectedPhotoIndex(), 2);
    EXPECT_EQ(posted, std::vector<int>{32779});
    EXPECT_TRUE(view.ContextMenu()->isVisible());
    view.ContextMenu()->hide();

    // Separators are recorded as 0 with empty text, so the whole menu layout is compared in order.
    std::vector<std::pair<int, std::string>> items;
    for (QAction* a : view.ContextMenu()->actions())
        items.emplace_back(a->isSeparator() ? 0 : a->data().toInt(), a->text().toStdString());
    const std::vector<std::pair<int, std::string>> expected = {
        {32808, "フォルダ開く(&O)...\tCtrl+O"}, {0, ""}, {32786, "GCP 追加/削除"}, {32783, "GCP リスト表示"},
        {0, ""}, {32822, "この写真のGCPを削除"}, {0, ""}, {32820, "写真を追加"}, {32821, "写真をリストから除外"}};
    EXPECT_EQ(items, expected);

    posted.clear();
    // The folder item posts no id. Instead it tries to open the photo folder, which does not
    // exist, so a message is shown.
    for (QAction* a : view.ContextMenu()->actions())
        if (!a->isSeparator())
            a->trigger();
    EXPECT_EQ(posted, (std::vector<int>{32786, 32783, 32822, 32820, 32821}));
    // The folder item went for the photo folder, which this project does not have on disk.
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{"/w/site/images\nが見つかりません。"});
}

TEST_F(FileViewTest, FolderOpenFollowsTheSelectedNode)
{
    testing_support::TempDir w;
    std::filesystem::create_directories(w.path() / "site/images");
    std::filesystem::create_directories(w.path() / "site/out/mvs");
    project.paths.projectFile = w.file("site.tvp");
    project.paths.inputDir = w.file("site/images");
    project.paths.outputDir = w.file("site/out");
    view.FillFileView(project);
    // No selection and the root both open the project file's folder. The cloud node opens out/mvs,
    // and the group and any photo open the images folder.
    const std::pair<QTreeWidgetItem*, std::string> cases[] = {
        {nullptr, w.dir()}, {Root(), w.dir()}, {Root()->child(1), w.file("site/out/mvs")},
        {Group(), w.file("site/images")}, {Photo(1), w.file("site/images")},
    };
    for (const auto& [node, folder] : cases) {
        Select(node);
        fakes.desktop.opened.clear();
        view.OnFolderOpen();
        EXPECT_EQ(fakes.desktop.opened, std::vector<std::string>{folder}) << Text(node);
    }
    EXPECT_TRUE(fakes.messages.shown.empty());

    // A desktop without a program for folders, and an "mvs" folder no calculation has made
    // yet: the user is told which folder could not be opened.
    fakes.desktop.succeed = false;
    Select(Group());
    view.OnFolderOpen();
    std::filesystem::remove_all(w.path() / "site/out/mvs");
    fakes.desktop.succeed = true;
    fakes.desktop.opened.clear();
    Select(Root()->child(1));
    view.OnFolderOpen();
    EXPECT_TRUE(fakes.desktop.opened.empty());
    EXPECT_EQ(fakes.messages.Texts(), (std::vector<std::string>{platform::CannotOpenText(w.file("site/images")),
                                                               w.file("site/out/mvs") + "\nが見つかりません。"}));

    // Without a project file the root has no folder to open.
    project.paths.projectFile.clear();
    view.FillFileView(project);
    Select(Root());
    fakes.desktop.opened.clear();
    view.OnFolderOpen();
    EXPECT_TRUE(fakes.desktop.opened.empty());
}

}  // namespace
