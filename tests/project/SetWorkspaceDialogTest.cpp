/*
 * Drives the workspace dialog through its buttons, with faked file and message dialogs, and checks
 * both the fields it shows and what OK writes into the project. Each helper queues an answer in
 * FakeServices and then clicks a browse button, so the fake hands that answer to the dialog; a
 * click with nothing queued acts as a cancelled dialog. The fixture counts calls of the save
 * command and sets through networkDrive what the network-path check answers. Tests that press OK
 * work inside a TempDir, so the folders and copied photos can be checked on disk.
 */
#include "project/SetWorkspaceDialog.h"

#include "QtTestApp.h"
#include "project/ProjectData.h"
#include "support/FakeServices.h"
#include "support/TempDir.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;
using platform::Answer;
using platform::MsgButtons;
using testing_support::FakeServices;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// Label text expected when no photos are chosen; compared whole, so any change of the dialog's
// wording must be made here too.
const char* kHint = " [参照...]ボタンから、JPGファイルを複数指定してください";
const char* kNoProjectFile = "プロジェクトファイル名を設定してください";
// Written as two adjacent literals, which the compiler joins into one string.
const char* kNetwork = "ローカルハードディスク以外の場所にプロジェクトファイルを設定した場合、\nアクセス不良により計算できない可"
                       "能性があります。\n\nこのまま続けますか？";
// The dialog appends the offending characters after this text, as the ShiftJisTrailBackslash case
// expects.
const char* kBadCharacter = "プロジェクトファイル名として使用できない全角文字のパスが含まれます\n全角文字に替えて半角英数字を用いる"
                            "ことで解消される可能性があります\n\n";

// Overloads that turn a QString into std::string, so EXPECT_EQ can compare it with the narrow
// literals above.
std::string Text(QLineEdit* e) { return e->text().toStdString(); }
std::string Text(QLabel* l) { return l->text().toStdString(); }

class SetWorkspaceDialogTest : public ::testing::Test {
protected:
    // First member, because members are built in declaration order and the dialog below is a
    // widget that needs the application to exist already.
    testing_support::UsesTestApp app_;
    TempDir tmp;
    FakeServices fakes;
    CProjectData project;
    CSetWorkspaceDialog dialog;
    // Calls of the save command; a refused OK must leave it at 0.
    int saves = 0;
    bool networkDrive = false;

    // Only wires the dialog; each test calls OnInitDialog itself, after filling the project fields
    // it needs.
    void SetUp() override
    {
        dialog.SetProject(&project);
        dialog.SetSaveCommand([this] { ++saves; });
        // The path is ignored; every path counts as a network path while networkDrive is true.
        dialog.SetNetworkPathCheck([this](const std::string&) { return networkDrive; });
    }
    // Queues the path first, so the click's file dialog returns it instead of acting as cancelled.
    void ChooseProjectFile(const std::string& path)
    {
        fakes.dialogs.paths.push_back(path);
        dialog.BrowseProjectButton()->click();
    }
    void ChoosePhotos(const std::vector<std::string>& paths)
    {
        // One entry holds a whole multi-selection, which the next click returns at once.
        fakes.dialogs.multi.push_back(paths);
        dialog.BrowsePhotosButton()->click();
    }
    // Photos in a folder outside the workspace.
    std::vector<std::string> SourcePhotos(const std::vector<std::string>& names)
    {
        // tmp.dir() is joined without a separator, so it carries its own trailing '/'.
        fs::create_directories(tmp.dir() + "camera");
        std::vector<std::string> paths;
        for (const auto& n : names) {
            paths.push_back(tmp.dir() + "camera/" + n);
            // Each file's content is its own name, so the copies can be told apart.
            WriteFileBytes(paths.back(), n);
        }
        return paths;
    }
};

TEST_F(SetWorkspaceDialogTest, OpensWithTheProjectsFoldersAndPhotoCount)
{
    // The project is still empty, so the label shows the hint rather than a count.
    dialog.OnInitDialog();
    EXPECT_EQ(Text(dialog.CountLabel()), kHint);

    project.paths.projectFile = "/w/site.tvp";
    project.paths.workspaceDir = "/w/site";
    project.paths.inputDir = "/w/site/images";
    project.paths.outputDir = "/w/site/outReconstruction";
    project.images = {"/w/site/images/a.jpg", "/w/site/images/b.jpg"};
    // A second call reads the now filled project again.
    dialog.OnInitDialog();
    EXPECT_EQ(Text(dialog.ProjectFileEdit()), "/w/site.tvp");
    EXPECT_EQ(Text(dialog.PhotoEdit()), "/w/site/images");
    EXPECT_EQ(Text(dialog.OutputEdit()), "/w/site/outReconstruction");
    // The count comes from project.images, while ChosenPhotos stays empty because only browsing
    // fills it.
    EXPECT_EQ(Text(dialog.CountLabel()), " 2 枚の画像を使用します…");
    EXPECT_TRUE(dialog.ChosenPhotos().empty());
    EXPECT_TRUE(dialog.PhotoEdit()->isReadOnly());
}

TEST_F(SetWorkspaceDialogTest, BrowsingAppendsEachSelectionToTheEarlierOnes)
{
    dialog.OnInitDialog();
    ChoosePhotos({"/a/x.jpg", "/a/y.jpg"});
    ChoosePhotos({"/b/x.jpg"});   // a single photo counts too
    dialog.BrowsePhotosButton()->click();  // cancelled: the list stays
    EXPECT_EQ(dialog.ChosenPhotos(), (std::vector<std::string>{"/a/x.jpg", "/a/y.jpg", "/b/x.jpg"}));
    // Only file names are shown, each quoted and followed by a space; the two x.jpg from different
    // folders both stay, so names are not merged.
    EXPECT_EQ(Text(dialog.PhotoEdit()), "\"x.jpg\" \"y.jpg\" \"x.jpg\" ");
    EXPECT_EQ(Text(dialog.CountLabel()), " 3 枚の画像を使用します…");

    dialog.ClearButton()->click();
    EXPECT_TRUE(dialog.ChosenPhotos().empty());
    EXPECT_EQ(Text(dialog.PhotoEdit()), "");
    EXPECT_EQ(Text(dialog.CountLabel()), kHint);
}

TEST_F(SetWorkspaceDialogTest, ProjectFileGivesWorkspaceAndOutputFolder)
{
    project.paths.workspaceDir = "/old";
    dialog.OnInitDialog();
    ChoosePhotos({"/a/x.jpg"});
    // Letters "p" in the folders do not matter; a name without extension gets ".tvp".
    ChooseProjectFile("/data/photos/pit");
    // The workspace is the project file without ".tvp": "/data/photos/pit.tvp" gives
    // "/data/photos/pit", and the output folder is that plus "/outReconstruction".
    EXPECT_EQ(Text(dialog.ProjectFileEdit()), "/data/photos/pit.tvp");
    EXPECT_EQ(dialog.Workspace(), "/data/photos/pit");
    EXPECT_EQ(Text(dialog.OutputEdit()), "/data/photos/pit/outReconstruction");
    // Choosing a project file keeps the photos already chosen.
    EXPECT_EQ(Text(dialog.PhotoEdit()), "\"x.jpg\" ");

    ChooseProjectFile("/data/site.tvp");
    EXPECT_EQ(dialog.Workspace(), "/data/site");
    dialog.BrowseProjectButton()->click();  // cancelled: nothing changes
    EXPECT_EQ(Text(dialog.ProjectFileEdit()), "/data/site.tvp");
    EXPECT_EQ(fakes.dialogs.titles.back(), "名前を付けて保存");

    dialog.ClearButton()->click();  // keeps the project file
    EXPECT_EQ(Text(dialog.ProjectFileEdit()), "/data/site.tvp");
    // Clear empties the output folder and the workspace along with the photos.
    EXPECT_EQ(Text(dialog.OutputEdit()), "");
    EXPECT_EQ(dialog.Workspace(), "");
}

// One OK press; accepted is 0 or 1 and is compared with both the dialog result and the save count.
struct PathCase {
    const char* name;
    std::string projectFile;  // empty: none chosen
    bool network;
    std::vector<Answer> answers;
    std::string message;  // empty: none
    int accepted;
};

class ProjectPathTest : public SetWorkspaceDialogTest, public ::testing::WithParamInterface<PathCase> {};

TEST_P(ProjectPathTest, RefusedPathsKeepTheDialogOpen)
{
    const PathCase& c = GetParam();
    networkDrive = c.network;
    // Answers given in order to the message boxes the dialog shows.
    fakes.messages.answers.assign(c.answers.begin(), c.answers.end());
    dialog.OnInitDialog();
    if (!c.projectFile.empty())
        ChooseProjectFile(tmp.dir() + c.projectFile);

    dialog.OkButton()->click();
    EXPECT_EQ(dialog.result() == QDialog::Accepted ? 1 : 0, c.accepted);
    EXPECT_EQ(saves, c.accepted);
    if (c.message.empty()) {
        EXPECT_TRUE(fakes.messages.shown.empty());
    } else {
        // Exactly one message; a second one would mean a check ran twice or another check also
        // refused.
        ASSERT_EQ(fakes.messages.shown.size(), 1u);
        EXPECT_EQ(fakes.messages.shown[0].text, c.message);
        // Only the network warning lets the user go on, so it alone offers Cancel.
        EXPECT_EQ(fakes.messages.shown[0].buttons, c.network ? MsgButtons::OkCancel : MsgButtons::Ok);
    }
    // A refused path must not reach the project.
    if (!c.accepted)
        EXPECT_TRUE(project.paths.projectFile.empty());
}

// Each case's name becomes the test's name.
INSTANTIATE_TEST_SUITE_P(
    Paths, ProjectPathTest,
    ::testing::Values(PathCase{"Empty", "", false, {}, kNoProjectFile, 0},
                      PathCase{"NetworkCancelled", "site.tvp", true, {Answer::Cancel}, kNetwork, 0},
                      PathCase{"NetworkAccepted", "site.tvp", true, {Answer::Ok}, kNetwork, 1},
                      // 表 in Shift-JIS ends with the byte of '\\'.
                      PathCase{"ShiftJisTrailBackslash", "\x95\x5C\x8E\xA6.tvp", false, {},
                               std::string(kBadCharacter) + "\x95\x5C", 0},
                      PathCase{"ShiftJisKatakana", "\x83\x4A\x83\x81\x83\x89.tvp", false, {}, "", 1},
                      PathCase{"Utf8Kanji", "表示\\カメラ.tvp", false, {}, "", 1}),
    [](const auto& info) { return std::string(info.param.name); });

// OK resets makeSurface to 0 and replaces the old image list with the chosen photos.
TEST_F(SetWorkspaceDialogTest, OkSetsUpTheWorkspaceAndSaves)
{
    project.makeSurface = 1;
    project.images = {"/elsewhere/old.jpg"};
    std::vector<std::string> photos = SourcePhotos({"a.jpg", "b.JPG"});
    std::vector<std::string> savedImages;
    // Copies the list at the moment of saving, which shows that the project was updated before the
    // save ran.
    dialog.SetSaveCommand([&] { savedImages = project.images; });
    dialog.OnInitDialog();
    ChooseProjectFile(tmp.dir() + "site.tvp");
    ChoosePhotos(photos);
    dialog.OkButton()->click();

    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    const std::string ws = tmp.dir() + "site";
    EXPECT_EQ(project.paths.projectFile, tmp.dir() + "site.tvp");
    EXPECT_EQ(project.paths.workspaceDir, ws);
    EXPECT_EQ(project.paths.inputDir, ws + "/images");
    EXPECT_EQ(project.paths.outputDir, ws + "/outReconstruction");
    EXPECT_EQ(project.makeSurface, 0);
    EXPECT_EQ(project.images, photos);
    EXPECT_EQ(savedImages, photos);  // saved before the dialog closed, with the new list
    // OK makes the whole folder tree under the workspace, not only the images folder.
    for (const char* sub : {"images", "outReconstruction/matches", "outReconstruction/reconstruction_sequential",
                            "outReconstruction/mvs"})
        EXPECT_TRUE(fs::is_directory(ws + "/" + sub)) << sub;
    // Photos are copied into the images folder with the case of their extensions kept.
    EXPECT_TRUE(fs::exists(ws + "/images/a.jpg"));
    EXPECT_TRUE(fs::exists(ws + "/images/b.JPG"));
}

TEST_F(SetWorkspaceDialogTest, OkMakesTheMissingFoldersOfANewProjectOrStaysOpen)
{
    std::vector<std::string> photos = SourcePhotos({"a.jpg"});
    dialog.OnInitDialog();
    // Neither "new" nor "survey" exists yet, so OK has to make the parents too.
    ChooseProjectFile(tmp.dir() + "new/survey/site.tvp");
    ChoosePhotos(photos);
    dialog.OkButton()->click();
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_TRUE(fakes.messages.shown.empty());
    EXPECT_EQ(saves, 1);
    EXPECT_TRUE(fs::exists(tmp.dir() + "new/survey/site/images/a.jpg"));
    EXPECT_TRUE(fs::is_directory(tmp.dir() + "new/survey/site/outReconstruction/mvs"));

    // A file where a folder must go: nothing changes, the dialog says so and stays open.
    CProjectData before = project;
    // A plain file named "plain" makes "plain/survey" impossible to create.
    WriteFileBytes(tmp.dir() + "plain", "a file");
    // A second dialog on the same project; it has no network check set.
    CSetWorkspaceDialog again;
    again.SetProject(&project);
    again.SetSaveCommand([this] { ++saves; });
    again.OnInitDialog();
    fakes.dialogs.paths.push_back(tmp.dir() + "plain/survey/site.tvp");
    again.BrowseProjectButton()->click();
    again.OkButton()->click();
    EXPECT_NE(again.result(), QDialog::Accepted);
    // The message names the first folder that could not be made.
    ASSERT_EQ(fakes.messages.Texts(),
              std::vector<std::string>{"フォルダを作成できませんでした\n" + tmp.dir() + "plain/survey"});
    EXPECT_EQ(saves, 1);
    EXPECT_EQ(project.paths.projectFile, before.paths.projectFile);
    EXPECT_EQ(project.paths.workspaceDir, before.paths.workspaceDir);
}

// OK with no photos chosen leaves the project's image list and its files as they are.
TEST_F(SetWorkspaceDialogTest, OkWithoutChoosingPhotosKeepsThoseOfTheWorkspace)
{
    const std::string ws = tmp.dir() + "site";
    fs::create_directories(ws + "/images");
    WriteFileBytes(ws + "/images/kept.jpg", "k");
    project.paths.projectFile = tmp.dir() + "site.tvp";
    project.paths.workspaceDir = ws;
    project.paths.inputDir = ws + "/images";
    project.paths.outputDir = ws + "/outReconstruction";
    project.images = {ws + "/images/kept.jpg"};
    dialog.OnInitDialog();
    dialog.OkButton()->click();

    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(project.images, std::vector<std::string>{ws + "/images/kept.jpg"});
    EXPECT_TRUE(fs::exists(ws + "/images/kept.jpg"));
}

// After Clear the folders come from the project file: "site.tvp" gives "site", and the old "other"
// folders are dropped.
TEST_F(SetWorkspaceDialogTest, OkAfterClearTakesTheFoldersFromTheProjectFile)
{
    project.paths.projectFile = tmp.dir() + "site.tvp";
    project.paths.workspaceDir = tmp.dir() + "other";
    project.paths.outputDir = tmp.dir() + "other/out";
    dialog.OnInitDialog();
    dialog.ClearButton()->click();
    dialog.OkButton()->click();

    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(project.paths.workspaceDir, tmp.dir() + "site");
    EXPECT_EQ(project.paths.inputDir, tmp.dir() + "site/images");
    EXPECT_EQ(project.paths.outputDir, tmp.dir() + "site/outReconstruction");
    EXPECT_TRUE(fs::is_directory(tmp.dir() + "site/images"));
}

}  // namespace
