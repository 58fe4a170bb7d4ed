/*
 * Checks application startup and help commands against fake services for messages, profile and
 * desktop, with a fake scene in place of real 3D drawing. The startup cases are: no argument gives
 * an untitled project; a missing path or a folder fails after one message; and a project argument
 * opens it and adds it to the recent files. Further tests check that the recent list keeps ten
 * entries and is read back through the profile, and check the version text and the manual command.
 * Each test creates its FakeServices before the application, so the fakes are in place when
 * InitInstance runs.
 */
#include "app/AboutDlg.h"
#include "app/QueltApp.h"
#include "app/QueltDoc.h"
#include "frame/CommandIds.h"
#include "frame/MainFrame.h"
#include "support/FakeScene.h"
#include "view/QueltView.h"
#include "support/FakeServices.h"
#include "support/TempDir.h"

#include <QAction>
#include <QApplication>
#include <filesystem>
#include <gtest/gtest.h>

using testing_support::FakeServices;

TEST(AppStartup, NoArgumentStartsAnUntitledProject)
{
    FakeServices fakes;
    CQueltApp app;
    ASSERT_TRUE(app.InitInstance({}));
    // "無題" is the title expected for an untitled document.
    EXPECT_EQ(app.GetDocument()->GetTitle(), "無題");
    EXPECT_TRUE(app.GetMainWnd()->isVisible());
    EXPECT_TRUE(fakes.messages.shown.empty());
}

TEST(AppStartup, MissingProjectEndsAfterAMessage)
{
    FakeServices fakes;
    CQueltApp app;
    // A missing project makes InitInstance fail after a single message that names the path, and
    // the path never joins the recent files.
    EXPECT_FALSE(app.InitInstance({"/nonexistent/site.tvp"}));
    ASSERT_EQ(fakes.messages.shown.size(), 1u);
    EXPECT_NE(fakes.messages.shown[0].text.find("/nonexistent/site.tvp"), std::string::npos);
    EXPECT_TRUE(app.RecentFiles().empty());

    testing_support::TempDir dir;  // a folder is no project either
    CQueltApp other;
    // The second application shares the same fakes, so its message raises the count to 2.
    EXPECT_FALSE(other.InitInstance({dir.path().string()}));
    EXPECT_EQ(fakes.messages.shown.size(), 2u);
}

TEST(AppStartup, ProjectArgumentOpensItAndJoinsRecentFiles)
{
    FakeServices fakes;
    testing_support::TempDir dir;
    std::string path = dir.file("site.tvp");
    // A file holding just "{}" is enough for the project to open.
    testing_support::WriteFileBytes(path, "{}");
    CQueltApp app;
    ASSERT_TRUE(app.InitInstance({path}));
    EXPECT_EQ(app.GetDocument()->GetTitle(), "site.tvp");
    EXPECT_EQ(app.GetDocument()->GetPathName(), path);
    ASSERT_FALSE(app.RecentFiles().empty());
    EXPECT_EQ(app.RecentFiles().front(), path);
    EXPECT_EQ(fakes.profile.values["Recent File List/File1"], path);
}

TEST(AppStartup, RecentFilesKeepTenMostRecentFirst)
{
    FakeServices fakes;
    CQueltApp app;
    ASSERT_TRUE(app.InitInstance({}));
    // Adding 0 to 11 keeps 11 down to 2, dropping 0 and 1. Adding 5 again moves it to the front
    // without a duplicate, giving 5, 11, 10, 9, 8, 7, 6, 4, 3, 2, so entry 9 is 2.
    for (int i = 0; i < 12; ++i)
        app.AddToRecentFile("/p/" + std::to_string(i) + ".tvp");
    app.AddToRecentFile("/p/5.tvp");
    ASSERT_EQ(app.RecentFiles().size(), 10u);
    EXPECT_EQ(app.RecentFiles()[0], "/p/5.tvp");
    EXPECT_EQ(app.RecentFiles()[1], "/p/11.tvp");
    EXPECT_EQ(app.RecentFiles()[9], "/p/2.tvp");

    // A fresh application reads the list back from the same fake profile.
    CQueltApp again;  // read back from the profile
    ASSERT_TRUE(again.InitInstance({}));
    EXPECT_EQ(again.RecentFiles(), app.RecentFiles());
}

TEST(AppStartup, VersionLineAndAboutBox)
{
    // The minor version is written with two digits, so 5 becomes "05", with two spaces after the
    // name.
    EXPECT_EQ(CQueltApp::VersionLine(1, 17), "Tovak  Version 1.17");
    EXPECT_EQ(CQueltApp::VersionLine(2, 5), "Tovak  Version 2.05");
    CAboutDlg about;
    EXPECT_TRUE(about.VersionText().startsWith("Tovak  Version "));
    EXPECT_FALSE(about.NoticeText().isEmpty());

    // The folder ends with '/', so file names such as "SystemData/manual.pdf" are appended
    // directly.
    EXPECT_EQ(CQueltApp::GetAppDir().back(), '/');
}

TEST(AppStartup, ManualOpensOrSaysWhyNot)
{
    testing_support::TempDir programDir;
    platform::SetAppDirForTesting(programDir.dir());
    const std::string manual = programDir.dir() + "SystemData/manual.pdf";
    FakeServices fakes;
    CQueltApp app;
    ASSERT_TRUE(app.InitInstance({}));

    // Not installed: nothing is handed to the desktop, the user learns which file is missing.
    app.OnHelpManual();
    EXPECT_TRUE(fakes.desktop.opened.empty());
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{manual + "\nが見つかりません。"});

    std::filesystem::create_directories(programDir.dir() + "SystemData");
    testing_support::WriteFileBytes(manual, "%PDF-1.4\n");
    // The earlier message is cleared so that only what the second call shows is checked.
    fakes.messages.shown.clear();
    app.OnHelpManual();
    EXPECT_EQ(fakes.desktop.opened, std::vector<std::string>{manual});
    EXPECT_TRUE(fakes.messages.shown.empty());

    // No program for PDF files on the desktop.
    fakes.desktop.succeed = false;
    // The desktop is now set to fail, so the manual exists but cannot be opened, and the user gets
    // the cannot-open text for its path.
    app.OnHelpManual();
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{platform::CannotOpenText(manual)});
    // The folder override is cleared, so it does not carry over into later tests.
    platform::SetAppDirForTesting("");
}

// The manual the build makes for the program folder: "取り扱い説明 PDF" (through the menu)
// opens it, and it is a PDF of several pages with the Japanese font embedded.
TEST(AppStartup, TheProgramFolderHasTheJapaneseManual)
{
    // TOVAK_BIN_DIR must name the folder the build writes the program and its SystemData into.
    platform::SetAppDirForTesting(std::string(std::getenv("TOVAK_BIN_DIR")) + "/");
    FakeServices fakes;
    CQueltApp app;
    ASSERT_TRUE(app.InitInstance({}));
    app.GetMainWnd()->Action(cmd::HelpManual)->trigger();
    const std::string manual = CQueltApp::GetAppDir() + "SystemData/manual.pdf";
    // The override is cleared before any check, so a failing assertion cannot skip the reset.
    platform::SetAppDirForTesting("");
    EXPECT_TRUE(fakes.messages.shown.empty());
    EXPECT_EQ(fakes.desktop.opened, std::vector<std::string>{manual});

    const std::string pdf = testing_support::ReadFileBytes(manual);
    EXPECT_EQ(pdf.compare(0, 5, "%PDF-"), 0);
    int pages = 0;
    // The search includes the newline, so "/Type /Pages" does not match; advancing past each hit
    // counts every page object once.
    for (std::size_t at = 0; (at = pdf.find("/Type /Page\n", at)) != std::string::npos; ++at)
        ++pages;
    EXPECT_GE(pages, 4);
    // A subset of the IPA font, its glyphs in the file: the text reads the same everywhere.
    EXPECT_NE(pdf.find("+IPAPGothic"), std::string::npos);
    // "/FontFile2" is the PDF key for an embedded TrueType font program.
    EXPECT_NE(pdf.find("/FontFile2"), std::string::npos);
}

int main(int argc, char** argv)
{
    QApplication qapp(argc, argv);
    // A QApplication must exist before any widget. The factory is set before the tests, so each
    // view gets a FakeScene instead of a real 3D scene.
    CQueltView::SetSceneFactory([](QWidget*) { return std::make_unique<testing_support::FakeScene>(); });
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
