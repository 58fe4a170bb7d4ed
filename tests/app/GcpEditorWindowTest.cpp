// The GCP coordinate editor as a surveyor meets it: "GCP 座標設定" in the shown main window
// starts the real gcp_edit, which stays above the main window however that is clicked;
// Return moves through the cells and saves nothing, Ctrl+S saves, and the survey X (north)
// and Y (east) typed in arrive as the GCP's Y and X. Real input through the X server and
// the window manager (xdotool), while the main window waits for the editor.
#include "app/QueltApp.h"
#include "app/QueltDoc.h"
#include "frame/CommandIds.h"
#include "frame/MainFrame.h"
#include "support/FakeServices.h"
#include "support/SceneTestMain.h"

#include <QAction>
#include <QTest>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using testing_support::FakeServices;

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

}  // namespace

TEST(GcpEditorWindow, StaysAboveTheMainWindowAndSavesOnlyWhenAsked)
{
    FakeServices fakes;
    fakes.programs.passThrough = true;  // the real editor of the build's program folder
    platform::SetAppDirForTesting(std::string(std::getenv("TOVAK_BIN_DIR")) + "/");
    CQueltApp app;
    ASSERT_TRUE(app.InitInstance({}));
    CMainFrame& frame = *app.GetMainWnd();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&frame));
    QTest::qWait(300);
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
    platform::SetAppDirForTesting("");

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

int main(int argc, char** argv) { return testing_support::RunSceneTests(argc, argv); }
