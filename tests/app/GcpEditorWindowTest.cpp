// The GCP coordinate editor as a surveyor meets it: "GCP 座標設定" in the shown main window
// starts the real gcp_edit, which stays above the main window however that is clicked;
// Return moves through the cells and saves nothing, Ctrl+S saves, and the survey X (north)
// and Y (east) typed in arrive as the GCP's Y and X; the discard question keeps the values on
// Return. While the main window waits for the editor it keeps painting, and what is clicked in
// it meanwhile is dropped. Real input through the X server and the window manager (xdotool).
#include "app/QueltApp.h"
#include "app/QueltDoc.h"
#include "frame/CommandIds.h"
#include "frame/MainFrame.h"
#include "platform/ProgramWait.h"
#include "support/FakeServices.h"
#include "support/SceneTestMain.h"
#include "support/TempDir.h"
#include "support/XScreen.h"
#include "view/QueltView.h"
#include "view/photo/PhotoView.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QTest>
#include <QTimer>
#include <QToolBar>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

using testing_support::FakeServices;
using testing_support::TempDir;

namespace {

std::string Shell(const std::string& command)
{
    std::string out;
    if (FILE* p = popen(command.c_str(), "r")) {
        std::array<char, 4096> buf;
        for (std::size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;)
            out.append(buf.data(), n);
        pclose(p);
    }
    return out;
}

// The windows that the window manager stacks, bottom first.
std::vector<unsigned long> Stacking()
{
    std::vector<unsigned long> ids;
    std::string text = Shell("xprop -root -notype _NET_CLIENT_LIST_STACKING");
    std::size_t at = text.find('#');
    std::istringstream in(at == std::string::npos ? std::string() : text.substr(at + 1));
    for (std::string id; std::getline(in, id, ',');)
        ids.push_back(std::stoul(id, nullptr, 16));
    return ids;
}

int StackIndex(unsigned long window)
{
    const std::vector<unsigned long> ids = Stacking();
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (ids[i] == window)
            return static_cast<int>(i);
    return -1;
}

unsigned long FindEditorWindow()
{
    for (int i = 0; i < 200; ++i) {
        const std::string id = Shell("xdotool search --onlyvisible --name 'GCP 座標エディタ' 2>/dev/null");
        if (!id.empty())
            return std::stoul(id);
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return 0;
}

std::string Coordinates(const QPoint& p) { return std::to_string(p.x()) + " " + std::to_string(p.y()); }

// The middle of the toolbar button of a command, on the screen.
QPoint ToolbarButton(const CMainFrame& frame, int command)
{
    const auto* toolbar = frame.findChild<QToolBar*>("Toolbar59392");
    const QWidget* button = toolbar ? toolbar->widgetForAction(frame.Action(command)) : nullptr;
    return button ? button->mapToGlobal(button->rect().center()) : QPoint(-1, -1);
}

// Where the screenshots of a run are kept to be looked at (TOVAK_TEST_SHOTS), if anywhere.
void Keep(const QImage& image, const char* name)
{
    if (const char* dir = std::getenv("TOVAK_TEST_SHOTS"))
        image.save(QString::fromStdString(std::string(dir) + "/" + name));
}

// A stand-in for the editor in a program folder of its own: it tells that it runs, ends only
// when let, and leaves the exchange file as it was.
class WaitingEditor {
public:
    WaitingEditor()
    {
        const std::string program = dir_.file("gcp_edit");
        testing_support::WriteFileBytes(program, "#!/bin/sh\n: > '" + dir_.file("started") + "'\nwhile [ ! -e '" +
                                                     dir_.file("go") + "' ]; do sleep 0.05; done\n");
        chmod(program.c_str(), 0755);
        platform::SetAppDirForTesting(dir_.dir());
    }
    ~WaitingEditor() { platform::SetAppDirForTesting(""); }
    bool WaitUntilStarted() const
    {
        for (int i = 0; i < 200 && !std::filesystem::exists(dir_.file("started")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return std::filesystem::exists(dir_.file("started"));
    }
    void LetEnd() const { testing_support::WriteFileBytes(dir_.file("go"), ""); }

private:
    TempDir dir_;
};

// Closes every modal dialog that opens, and counts them.
class DialogWatch {
public:
    DialogWatch()
    {
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                opened.push_back(dialog->metaObject()->className());
                dialog->reject();
            }
        });
        timer_.start(50);
    }
    std::vector<std::string> opened;

private:
    QTimer timer_;
};

}  // namespace

// The main window waits for the editor as the user sees it: its clicks on "計算開始", on
// "写真選択", a Shift + click on a GCP in the photo and its close box are dropped, never carried
// out when the editor ends, and the window, minimised and brought back meanwhile, shows the
// photo again.
TEST(GcpEditorWait, WhatIsClickedWhileTheEditorIsOpenIsDroppedAndTheWindowKeepsPainting)
{
    FakeServices fakes;
    platform::InterfacePrograms waitingPrograms;
    fakes.programs.passThrough = true;
    fakes.programs.real = &waitingPrograms;
    WaitingEditor editor;
    TempDir dir;
    QImage photo(400, 300, QImage::Format_RGB32);
    photo.fill(qRgb(90, 140, 60));
    ASSERT_TRUE(photo.save(QString::fromStdString(dir.file("a.jpg")), "JPG"));

    CQueltApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame& frame = *app.GetMainWnd();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    CProjectData& project = app.GetDocument()->GetProject();
    project.images = {dir.file("a.jpg")};
    for (int number : {3, 4}) {
        project.gcps[number].X = project.gcps[number].Y = project.gcps[number].Z = number;
        project.SetObservation(0, number, CPoint2D(100 * number - 100, 150));
    }
    frame.RefreshFileView(app.GetDocument());
    CQueltView& view = *frame.GetActiveView();
    view.ToggleGcpMode();  // clicks on the photo mark GCPs, Shift + clicks remove them
    view.ShowPhoto(0);
    view.FitPhoto();
    QTest::qWait(500);
    auto* photoView = frame.findChild<CPhotoView*>("PhotoView");
    ASSERT_NE(photoView, nullptr);
    ASSERT_TRUE(photoView->HasImage() && photoView->isVisible());
    const ClientPoint mark = photoView->Viewport().PixelToScreen(200, 150);
    const QPoint gcpAt = photoView->mapToGlobal(QPoint(mark.x, mark.y));
    const QPoint runAt = ToolbarButton(frame, cmd::StartCalculation);
    const QPoint photosAt = ToolbarButton(frame, cmd::SelectPhotos);
    const QRect photoArea(photoView->mapToGlobal(QPoint(0, 0)), photoView->size());
    const QRect frameArea = frame.frameGeometry();
    testing_support::XScreen screen;
    ASSERT_TRUE(screen.ok());
    const QImage before = screen.Grab(photoArea);
    ASSERT_FALSE(before.isNull());

    const unsigned long mainWindow = frame.winId();
    DialogWatch dialogs;
    bool started = false;
    QImage uncovered;
    std::thread user([&] {
        started = editor.WaitUntilStarted();
        if (started) {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            Shell("xdotool mousemove " + Coordinates(gcpAt) + " keydown shift click 1 keyup shift sleep 0.2 mousemove " +
                  Coordinates(runAt) + " click 1 sleep 0.2 mousemove " + Coordinates(photosAt) + " click 1");
            testing_support::XScreen().RequestClose(static_cast<std::uint32_t>(mainWindow));  // the close box
            // Minimised and brought back, the window has lost what it showed: it must paint it
            // again.
            Shell("xdotool windowminimize --sync " + std::to_string(mainWindow) + " sleep 0.5 windowactivate --sync " +
                  std::to_string(mainWindow));
            std::this_thread::sleep_for(std::chrono::milliseconds(1000));
            uncovered = testing_support::XScreen().Grab(photoArea);
            Keep(testing_support::XScreen().Grab(frameArea), "window-during-wait.png");
        }
        editor.LetEnd();
    });
    // A command queued just before the wait does not start inside it either.
    frame.PostCommand(cmd::SelectPhotos);
    frame.RouteCommand(cmd::GcpEditor);
    user.join();
    QTest::qWait(1000);  // what the window had queued would run now

    ASSERT_TRUE(started) << "the stand-in editor did not start";
    EXPECT_TRUE(frame.isVisible()) << "the main window was closed";
    EXPECT_TRUE(dialogs.opened.empty()) << dialogs.opened.front();
    EXPECT_TRUE(fakes.messages.shown.empty()) << fakes.messages.shown.front().text;
    EXPECT_EQ(project.gcps.count(3), 1u) << "the Shift + click removed the GCP";
    EXPECT_EQ(project.gcps.size(), 2u);
    Keep(before, "photo-before-wait.png");
    Keep(uncovered, "photo-restored-during-wait.png");
    ASSERT_FALSE(uncovered.isNull());
    int changed = 0;
    for (int y = 0; y < before.height(); ++y)
        for (int x = 0; x < before.width(); ++x)
            changed += before.pixel(x, y) != uncovered.pixel(x, y) ? 1 : 0;
    EXPECT_LT(changed, before.width() * before.height() / 50) << "the window was not painted again";

    // Once the editor has ended, the same clicks are carried out: they were aimed right.
    Shell("xdotool mousemove " + Coordinates(gcpAt) + " keydown shift click 1 keyup shift");
    QTest::qWait(500);
    EXPECT_EQ(project.gcps.count(3), 0u);
    Shell("xdotool mousemove " + Coordinates(runAt) + " click 1");
    QTest::qWait(800);
    EXPECT_FALSE(fakes.messages.shown.empty() && dialogs.opened.empty()) << "the click on 計算開始 did nothing";
}

// The shown main window over the real editor of the build's program folder.
class GcpEditorWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        fakes.programs.passThrough = true;
        fakes.programs.real = &waitingPrograms;
        platform::SetAppDirForTesting(std::string(std::getenv("TOVAK_BIN_DIR")) + "/");
        ASSERT_TRUE(app.InitInstance({}));
        ASSERT_TRUE(QTest::qWaitForWindowExposed(app.GetMainWnd()));
        QTest::qWait(300);
    }
    void TearDown() override { platform::SetAppDirForTesting(""); }

    FakeServices fakes;
    platform::InterfacePrograms waitingPrograms;
    CQueltApp app;
};

TEST_F(GcpEditorWindow, StaysAboveTheMainWindowAndSavesOnlyWhenAsked)
{
    CMainFrame& frame = *app.GetMainWnd();
    CProjectData& project = app.GetDocument()->GetProject();
    project.images = {"/site/a.jpg"};
    for (int number : {3, 4}) {
        project.gcps[number].X = project.gcps[number].Y = project.gcps[number].Z = kUnsetCoordinate;
        project.SetObservation(0, number, CPoint2D(10, 20));
    }
    const unsigned long mainWindow = frame.winId();
    const QRect mainFrame = frame.frameGeometry();

    // The user's side, while the main window waits for the editor.
    unsigned long editor = 0;
    std::string transientFor;
    int editorBelowAfterClick = -1, editorShownAfterReturns = 0;
    std::thread user([&] {
        editor = FindEditorWindow();
        if (!editor)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        transientFor = Shell("xprop -id " + std::to_string(editor) + " -notype WM_TRANSIENT_FOR");
        // A click on the main window (its top left corner, away from the editor).
        Shell("xdotool mousemove " + std::to_string(mainFrame.x() + 40) + " " + std::to_string(mainFrame.y() + 60) +
              " click 1");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        editorBelowAfterClick = StackIndex(editor) < StackIndex(mainWindow) ? 1 : 0;
        // Survey X (north) 12.5 and Y (east) -3 of GCP 3, each ended by Return, then Return
        // twice more.
        Shell("xdotool windowactivate --sync " + std::to_string(editor) +
              " && xdotool type --delay 30 12.5 && xdotool key --delay 100 Return Up Tab"
              " && xdotool type --delay 30 -- -3 && xdotool key --delay 100 Return Return Return");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        editorShownAfterReturns = StackIndex(editor) >= 0 ? 1 : 0;
        Shell("xdotool key ctrl+s");
    });
    frame.RouteCommand(cmd::GcpEditor);
    user.join();

    ASSERT_NE(editor, 0u) << "the editor's window did not appear";
    EXPECT_NE(transientFor.find(QString::number(mainWindow, 16).toStdString()), std::string::npos) << transientFor;
    EXPECT_EQ(editorBelowAfterClick, 0) << "the main window came over the editor";
    EXPECT_EQ(editorShownAfterReturns, 1) << "Return closed the editor";
    EXPECT_EQ(project.gcps[3].X, -3.0);
    EXPECT_EQ(project.gcps[3].Y, 12.5);
    EXPECT_EQ(project.gcps[3].Z, kUnsetCoordinate);
    EXPECT_EQ(project.gcps[4].X, kUnsetCoordinate);
    EXPECT_TRUE(app.GetDocument()->IsModified());
}

// The editor's discard question as the keys answer it: Escape asks, Return keeps the typed
// value in the editor, which Ctrl+S then saves.
TEST_F(GcpEditorWindow, EscapeThenReturnKeepsTheTypedValue)
{
    CMainFrame& frame = *app.GetMainWnd();
    CProjectData& project = app.GetDocument()->GetProject();
    project.images = {"/site/a.jpg"};
    project.gcps[3].X = project.gcps[3].Y = project.gcps[3].Z = kUnsetCoordinate;
    project.SetObservation(0, 3, CPoint2D(10, 20));

    unsigned long editor = 0;
    bool openAfterReturn = false;
    std::thread user([&] {
        editor = FindEditorWindow();
        if (!editor)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        // Survey X (north) of GCP 3 ended by Return, then Escape; Return answers the question.
        Shell("xdotool windowactivate --sync " + std::to_string(editor) +
              " && xdotool type --delay 30 77 && xdotool key --delay 100 Return Escape");
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        Keep(testing_support::XScreen().Grab(QRect(0, 0, 1280, 1024)), "discard-question.png");
        Shell("xdotool key Return");
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        openAfterReturn = StackIndex(editor) >= 0;
        Shell("xdotool windowactivate --sync " + std::to_string(editor) + " && xdotool key ctrl+s");
    });
    frame.RouteCommand(cmd::GcpEditor);
    user.join();

    ASSERT_NE(editor, 0u) << "the editor's window did not appear";
    EXPECT_TRUE(openAfterReturn) << "Escape and Return threw the typed value away";
    EXPECT_EQ(project.gcps[3].Y, 77.0);
}

int main(int argc, char** argv) { return testing_support::RunSceneTests(argc, argv); }
