// What the program keeps for the user between commands and starts: the question before a
// modified project is replaced or closed, the recent-file list, and the window layout.
#include "app/QueltApp.h"
#include "app/QueltDoc.h"
#include "frame/CommandIds.h"
#include "frame/MainFrame.h"
#include "project/SetWorkspaceDialog.h"
#include "support/FakeScene.h"
#include "support/FakeServices.h"
#include "support/TempDir.h"
#include "view/QueltView.h"

#include <QAction>
#include <QApplication>
#include <QDockWidget>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <clocale>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using platform::Answer;
using testing_support::FakeServices;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

namespace {

// Matched exactly against the submenu titles in RecentMenuEntries.
const QString kRecentMenu = QString::fromUtf8("最近使ったファイル");

// Members are destroyed in reverse order, so app goes first while dir and fakes still exist. Start
// rebuilds neither fakes nor dir, so both carry over between starts within a test.
class SessionTest : public ::testing::Test {
public:  // the cases' tables reach into it
    void SetUp() override { Start(); }
    void Start()
    {
        app.reset();
        app = std::make_unique<CQueltApp>();
        // A failed ASSERT here returns only from Start, not from the test that called it.
        ASSERT_TRUE(app->InitInstance({}));
        // The panes take their sizes once the shown window has its own.
        QTest::qWait(50);
    }
    CMainFrame& frame() { return *app->GetMainWnd(); }
    CQueltDoc& doc() { return *app->GetDocument(); }
    // The entries of the recent-file submenu of "ファイル(&F)", as the user sees them.
    QList<QAction*> RecentMenuEntries()
    {
        // Takes the first menu-bar action as the file menu.
        QMenu* file = frame().menuBar()->actions()[0]->menu();
        for (QAction* a : file->actions())
            if (a->menu() && a->menu()->title() == kRecentMenu)
                return a->menu()->actions();
        // This failure is non-fatal, so the test goes on with an empty list.
        ADD_FAILURE() << "no recent-file menu";
        return {};
    }
    // A project saved at dir/name.
    std::string SaveProject(const std::string& name)
    {
        // Queues the path that the fake file dialog hands to Save As. Whether the file was
        // actually written is not checked here.
        fakes.dialogs.paths.push_back(dir.file(name));
        frame().RouteCommand(cmd::FileSaveAs);
        return dir.file(name);
    }

    FakeServices fakes;
    TempDir dir;
    std::unique_ptr<CQueltApp> app;
};

// Each way of replacing or closing a modified project asks with Yes, No and Cancel: Cancel
// leaves everything as it was, No goes on without saving, Yes saves and goes on.
TEST_F(SessionTest, ModifiedProjectIsSavedDroppedOrKeptAsAnswered)
{
    struct Way {
        const char* name;
        std::function<void(SessionTest&)> run;
        // Whether the command went ahead.
        std::function<bool(SessionTest&)> wentOn;
    };
    // Four ways, each with its own check that it went ahead: the window is hidden, the title is
    // that of a new project, or the title is other.tvp.
    const Way ways[] = {
        {"close the window", [](SessionTest& t) { t.frame().close(); },
         [](SessionTest& t) { return !t.frame().isVisible(); }},
        {"New", [](SessionTest& t) { t.frame().Action(cmd::FileNew)->trigger(); },
         [](SessionTest& t) { return t.doc().GetTitle() == "無題"; }},
        {"Open", [](SessionTest& t) {
             t.fakes.dialogs.paths.push_back(t.dir.file("other.tvp"));
             t.frame().Action(cmd::FileOpen)->trigger();
         },
         [](SessionTest& t) { return t.doc().GetTitle() == "other.tvp"; }},
        {"a recent file", [](SessionTest& t) { t.RecentMenuEntries().at(1)->trigger(); },
         [](SessionTest& t) { return t.doc().GetTitle() == "other.tvp"; }},
    };
    for (const Way& way : ways) {
        // Four ways times three answers make 12 runs, each on a fresh app.
        for (Answer answer : {Answer::Cancel, Answer::No, Answer::Yes}) {
            SCOPED_TRACE(std::string(way.name) + " / answer " + std::to_string(static_cast<int>(answer)));
            Start();
            // fakes outlives Start, so paths left over from the previous run are dropped before
            // the two saves queue their own.
            fakes.dialogs.paths.clear();
            SaveProject("other.tvp");
            const std::string site = SaveProject("site.tvp");  // the recent files: site, other
            // The saved file's bytes at this point; if the file has changed later, the prompt's
            // Yes saved it.
            const std::string before = ReadFileBytes(site);
            // A changed value plus the modified flag makes the project count as modified; the 9 is
            // checked again after Cancel.
            doc().GetProject().coordinateSystem = 9;
            doc().SetModifiedFlag();
            // Cleared after the saves so that only what the way itself shows is counted.
            fakes.messages.shown.clear();
            fakes.dialogs.titles.clear();
            // The fake message box gives this answer to the one question.
            fakes.messages.answers = {answer};

            way.run(*this);

            // Exactly one message: the question, naming the file.
            ASSERT_EQ(fakes.messages.Texts(), std::vector<std::string>{"site.tvp への変更を保存しますか?"});
            EXPECT_EQ(fakes.messages.shown[0].buttons, platform::MsgButtons::YesNoCancel);
            const bool saved = ReadFileBytes(site) != before;
            EXPECT_EQ(saved, answer == Answer::Yes);
            EXPECT_EQ(way.wentOn(*this), answer != Answer::Cancel);
            if (answer == Answer::Cancel) {
                EXPECT_TRUE(frame().isVisible());
                EXPECT_TRUE(doc().IsModified());
                EXPECT_EQ(doc().GetPathName(), site);
                EXPECT_EQ(doc().GetProject().coordinateSystem, 9);
                // No file dialog was shown, so Cancel also stopped Open and the recent-file path
                // before they asked for a file.
                EXPECT_TRUE(fakes.dialogs.titles.empty());  // no open dialog after Cancel
            }
        }
    }
}

TEST_F(SessionTest, SaveThatFailsAtThePromptKeepsTheWindowOpen)
{
    SaveProject("site.tvp");
    // The project file now points into a folder that does not exist, so saving it fails.
    doc().GetProject().paths.projectFile = dir.file("gone/site.tvp");  // its folder was removed
    doc().SetModifiedFlag();
    fakes.messages.answers = {Answer::Yes};
    // close returns false when the window is not closed.
    EXPECT_FALSE(frame().close());
    EXPECT_TRUE(frame().isVisible());
    EXPECT_TRUE(doc().IsModified());
    ASSERT_EQ(fakes.messages.shown.size(), 2u);  // the question, then what could not be saved
}

TEST_F(SessionTest, NewProjectAsksNothingMoreOnceAnswered)
{
    doc().SetModifiedFlag();
    fakes.messages.answers = {Answer::No};
    frame().RouteCommand(cmd::FileNew);
    // Answering No discards the old project, and the new one starts unmodified, so the close that
    // follows asks nothing.
    EXPECT_FALSE(doc().IsModified());
    EXPECT_TRUE(frame().close());
    EXPECT_EQ(fakes.messages.shown.size(), 1u);
}

TEST_F(SessionTest, ProjectsSavedUnderANewNameJoinTheRecentFiles)
{
    // Save As.
    const std::string first = SaveProject("first.tvp");
    ASSERT_FALSE(app->RecentFiles().empty());
    EXPECT_EQ(app->RecentFiles().front(), first);
    // The profile keeps the newest entry under File1.
    EXPECT_EQ(fakes.profile.values["Recent File List/File1"], first);
    ASSERT_EQ(RecentMenuEntries().size(), 1);
    // "&1 " numbers the entry and makes 1 its keyboard mnemonic.
    EXPECT_EQ(RecentMenuEntries()[0]->text(), QString::fromStdString("&1 " + first));

    // A project named in the project dialog, which saves it before it closes.
    const std::string second = dir.file("second.tvp");
    // SelectPhotos opens a modal dialog whose own event loop runs until it closes. This timer
    // fires inside that loop, fills in the dialog and clicks OK. The ASSERT in the lambda returns
    // only from the lambda.
    QTimer::singleShot(0, [&] {
        auto* dialog = qobject_cast<CSetWorkspaceDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        fakes.dialogs.paths.push_back(second);
        dialog->BrowseProjectButton()->click();
        dialog->OkButton()->click();
    });
    frame().RouteCommand(cmd::SelectPhotos);
    EXPECT_EQ(doc().GetPathName(), second);
    // Newest first: second, then first.
    EXPECT_EQ(app->RecentFiles(), (std::vector<std::string>{second, first}));
    EXPECT_EQ(RecentMenuEntries().size(), 2);

    // A Save As the user cancels adds nothing.
    frame().RouteCommand(cmd::FileSaveAs);
    // No path was queued for this Save As, so the fake dialog had none to give and the list stays
    // at two.
    EXPECT_EQ(app->RecentFiles().size(), 2u);
}

TEST_F(SessionTest, WindowLayoutIsKeptAcrossStarts)
{
    // Found by object name, which must stay the same across starts.
    QToolBar* toolbar = frame().findChild<QToolBar*>("Toolbar59392");
    ASSERT_NE(toolbar, nullptr);
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // 10 and 20 pixels in from the area's corner and smaller than the area, so the placement lies
    // inside the screen.
    const QRect placed(area.x() + 10, area.y() + 20, area.width() - 100, area.height() - 80);
    frame().setGeometry(placed);
    // Adding a toolbar that is already in the window moves it to the left area.
    frame().addToolBar(Qt::LeftToolBarArea, toolbar);
    frame().OutputPane()->hide();
    frame().resizeDocks({frame().FlowPane()}, {300}, Qt::Horizontal);
    QTest::qWait(50);
    // Read after the wait, because the dock may not take exactly 300 pixels.
    const int flowWidth = frame().FlowPane()->width();
    ASSERT_TRUE(frame().close());

    Start();
    // Looked up again, because the earlier pointer belonged to the destroyed app.
    toolbar = frame().findChild<QToolBar*>("Toolbar59392");
    EXPECT_EQ(frame().geometry(), placed);
    EXPECT_EQ(frame().toolBarArea(toolbar), Qt::LeftToolBarArea);
    EXPECT_FALSE(frame().OutputPane()->isVisible());
    EXPECT_TRUE(frame().FlowPane()->isVisible());
    EXPECT_EQ(frame().FlowPane()->width(), flowWidth);
}

TEST_F(SessionTest, LayoutThatDoesNotFitTheScreenIsDropped)
{
    // A layout of a larger screen, and kept values that are no layout at all.
    QToolBar* toolbar = frame().findChild<QToolBar*>("Toolbar59392");
    frame().addToolBar(Qt::LeftToolBarArea, toolbar);
    // Closing stores a real state, with the toolbar on the left, which the cases below reuse.
    ASSERT_TRUE(frame().close());
    const std::string state = fakes.profile.values["Workspace/MainFrameState"];
    ASSERT_FALSE(state.empty());
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    // The cases are a rect larger than most screens, one starting 100 pixels before the area's
    // right edge, one with three numbers, one that is not a number, and a good rect with a bad
    // state. Defaults are expected in every case, so a rect that does not fit also drops a good
    // state.
    const std::pair<std::string, std::string> kept[] = {
        {"0,0,2560,1600", state},
        {QString("%1,%2,400,300").arg(area.right() - 100).arg(area.y()).toStdString(), state},
        {"10,10,400", state},
        {"x,10,400,300", state},
        {"10,10,400,300", "%%% not a state"},
    };
    for (const auto& [rect, dockState] : kept) {
        // Only the first 10 characters of the state go into the trace.
        SCOPED_TRACE(rect + " " + dockState.substr(0, 10));
        fakes.profile.values["Workspace/MainFrameRect"] = rect;
        fakes.profile.values["Workspace/MainFrameState"] = dockState;
        Start();
        EXPECT_TRUE(area.contains(frame().frameGeometry()));
        EXPECT_EQ(frame().toolBarArea(frame().findChild<QToolBar*>("Toolbar59392")), Qt::TopToolBarArea);
        EXPECT_TRUE(frame().OutputPane()->isVisible());
    }
}

}  // namespace

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    // Set after QApplication is constructed, because on Unix it sets the C library locale from the
    // environment; resetting it makes numbers read and write with a dot.
    std::setlocale(LC_NUMERIC, "C");
    // Installed before InitInstance creates any view, so no test needs a real scene.
    CQueltView::SetSceneFactory([](QWidget*) { return std::make_unique<testing_support::FakeScene>(); });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
