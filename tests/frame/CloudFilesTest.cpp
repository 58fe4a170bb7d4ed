// The cloud's files as the user meets them through the window: the project save that writes
// the dense cloud back for the meshing step, the cloud exports and imports.
#include "app/QueltApp.h"
#include "app/QueltDoc.h"
#include "frame/CommandIds.h"
#include "frame/MainFrame.h"
#include "support/FakeScene.h"
#include "support/FakeServices.h"
#include "support/TempDir.h"
#include "view/QueltView.h"
#include "view/cloudio/CloudMessages.h"
#include "view/cloudio/CloudTypes.h"
#include "view/cloudio/PlyCloudReader.h"

#include <QApplication>
#include <QDialog>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <sys/resource.h>
#include <sys/stat.h>

namespace fs = std::filesystem;
using platform::Answer;
using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

namespace {

// The dense step's 500 points with normals and view lists, as it writes them.
std::string DenseSample()
{
    const char* data = std::getenv("TOVAK_TEST_DATA");
    return ReadFileBytes(std::string(data ? data : "tests/data") + "/reconstruction/openmvs_scene_dense_500.ply");
}

const char* kAsciiPly =
    "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
    "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n"
    "100000 200000 10 255 0 0\n100002 200004 12 0 255 0\n100001 200002 11 0 0 255\n";

class CloudFilesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(app.InitInstance({}));
        CProjectData& p = doc().GetProject();
        p.paths.outputDir = root.dir() + "out";
        p.paths.mvsDir = root.dir() + "out/mvs";
        fs::create_directories(p.paths.mvsDir);
        fakes.dialogs.paths.push_back(root.file("site.tvp"));
        frame().RouteCommand(cmd::FileSaveAs);
        ASSERT_EQ(doc().GetProject().paths.projectFile, root.file("site.tvp"));
        fakes.messages.shown.clear();
    }

    CMainFrame& frame() { return *app.GetMainWnd(); }
    CQueltDoc& doc() { return *app.GetDocument(); }
    CQueltView& view() { return *frame().GetActiveView(); }
    testing_support::FakeScene& scene() { return static_cast<testing_support::FakeScene&>(view().Scene()); }
    std::string Dense() const { return root.dir() + "out/mvs/scene_dense.ply"; }

    // The project's dense cloud written as given and opened through the cloud command.
    void OpenDense(const std::string& bytes)
    {
        WriteFileBytes(Dense(), bytes);
        fakes.dialogs.multi.push_back({Dense()});
        frame().RouteCommand(cmd::OpenPointCloud);
        ASSERT_TRUE(view().HasCloud());
    }
    // A rectangle deletion of the flagged points.
    void Delete(const std::vector<char>& removed)
    {
        if (!scene().DeletionMode())
            frame().RouteCommand(cmd::DeletePoints);
        scene().Delete({0.0, 0.0, 0.0}, removed);
    }
    static std::vector<char> EveryThird(std::size_t n)
    {
        std::vector<char> removed(n, 0);
        for (std::size_t i = 0; i < n; i += 3)
            removed[i] = 1;
        return removed;
    }
    std::vector<std::string> MvsFiles() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(root.dir() + "out/mvs"))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    testing_support::FakeServices fakes;
    CQueltApp app;
    testing_support::TempDir root;
};

// The rows are compared by their content: a file that was only touched or copied over with the
// same bytes keeps its normals and view lists; a file another run left is not silently
// rewritten without them: the user decides.
TEST_F(CloudFilesTest, ASaveKeepsTheDenseRowsOfTheSameContentAndAsksWhenTheyAreGone)
{
    const std::string sample = DenseSample();
    std::string otherRun = sample;
    otherRun.back() ^= 1;  // the last view weight of the last point
    struct Case {
        const char* what;
        const std::string* now;  // the file's bytes at the save; null: only its time changes
        Answer answer;
        bool asked, listsKept;
    };
    const Case cases[] = {
        {"touched", nullptr, Answer::Yes, false, true},
        {"copied over with the same bytes", &sample, Answer::Yes, false, true},
        {"another run's, kept", &otherRun, Answer::No, true, false},
        {"another run's, overwritten", &otherRun, Answer::Yes, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenDense(sample);
        Delete(EveryThird(500));
        if (c.now)
            WriteFileBytes(Dense(), *c.now);
        else
            fs::last_write_time(Dense(), fs::last_write_time(Dense()) + std::chrono::hours(1));
        fakes.messages.shown.clear();
        fakes.messages.answers = {c.answer};
        frame().RouteCommand(cmd::FileSave);

        const std::string saved = ReadFileBytes(Dense());
        if (c.asked) {
            ASSERT_EQ(fakes.messages.shown.size(), 1u);
            EXPECT_EQ(fakes.messages.shown[0].text, Dense() + "\n" + cloudio::msg::kRowsNotKept);
            EXPECT_EQ(fakes.messages.shown[0].buttons, platform::MsgButtons::YesNo);
        } else {
            EXPECT_TRUE(fakes.messages.shown.empty());
        }
        if (c.answer == Answer::No) {
            EXPECT_TRUE(saved == otherRun);
            EXPECT_TRUE(doc().IsModified());  // the cloud's edits are still unsaved
            continue;
        }
        EXPECT_FALSE(doc().IsModified());
        EXPECT_NE(saved.find("element vertex 333\n"), std::string::npos);
        EXPECT_EQ(saved.find("view_indices") != std::string::npos, c.listsKept);
        EXPECT_EQ(saved.find("property float32 nx") != std::string::npos, c.listsKept);
        auto back = cloudio::LoadPlyCloud(Dense());
        ASSERT_TRUE(back);
        EXPECT_EQ(back->cloud->size(), 333u);
    }
}

// Deleting every point and saving leaves an empty cloud: the points do not come back when the
// project is opened again.
TEST_F(CloudFilesTest, DeletingEveryPointSavesAnEmptyCloud)
{
    struct Case {
        const char* what;
        std::string bytes;
        std::size_t points;
    };
    const Case cases[] = {{"the dense step's rows", DenseSample(), 500}, {"plain points", kAsciiPly, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        OpenDense(c.bytes);
        Delete(std::vector<char>(c.points, 1));
        ASSERT_TRUE(view().GetCloud()->empty());
        frame().RouteCommand(cmd::FileSave);
        EXPECT_TRUE(fakes.messages.shown.empty());
        EXPECT_FALSE(doc().IsModified());
        EXPECT_NE(ReadFileBytes(Dense()).find("element vertex 0\n"), std::string::npos);

        fakes.dialogs.paths.push_back(root.file("site.tvp"));
        frame().RouteCommand(cmd::FileOpen);
        EXPECT_FALSE(view().HasCloud());
        EXPECT_TRUE(fakes.messages.shown.empty());
    }
}

// A save that was killed leaves its temporary file, as large as the cloud: the next save
// removes it. A read-only dense cloud stays read-only; a project name near the system's limit
// still saves.
TEST_F(CloudFilesTest, SavesCleanUpKilledSavesKeepTheModeAndTakeLongNames)
{
    OpenDense(DenseSample());
    Delete(EveryThird(500));
    // The file size limit kills the save in the middle of writing the cloud.
    auto killedSave = [this] {
        const rlimit small{8192, 8192}, noCore{0, 0};
        setrlimit(RLIMIT_FSIZE, &small);
        setrlimit(RLIMIT_CORE, &noCore);
        frame().RouteCommand(cmd::FileSave);
        std::_Exit(0);
    };
    GTEST_FLAG_SET(death_test_style, "fast");
    EXPECT_EXIT(killedSave(), ::testing::KilledBySignal(SIGXFSZ), "");
    ASSERT_EQ(MvsFiles().size(), 2u);  // the cloud and what the killed save left

    ASSERT_EQ(chmod(Dense().c_str(), 0444), 0);
    frame().RouteCommand(cmd::FileSave);
    EXPECT_TRUE(fakes.messages.shown.empty());
    EXPECT_EQ(MvsFiles(), std::vector<std::string>{"scene_dense.ply"});
    EXPECT_NE(ReadFileBytes(Dense()).find("element vertex 333\n"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(stat(Dense().c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0444u);

    const std::string longName = root.file(std::string(250, 's') + ".tvp");  // 254 bytes
    fakes.dialogs.paths.push_back(longName);
    frame().RouteCommand(cmd::FileSaveAs);
    EXPECT_TRUE(fakes.messages.shown.empty());
    EXPECT_TRUE(fs::is_regular_file(longName));
    EXPECT_FALSE(doc().IsModified());
}

// Answers the text-format dialog when it shows: for an import, the columns x, y, z only.
void AnswerTextFormat(bool xyzOnly)
{
    QTimer::singleShot(0, [xyzOnly] {
        auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dlg, nullptr);
        if (xyzOnly)
            dlg->findChild<QRadioButton*>("colourXyz")->setChecked(true);
        dlg->accept();
    });
}

// The first line of a text file is a header only when it does not read as a point: the
// program's own text export, and its LAS export through the LAS tools, come back whole.
TEST_F(CloudFilesTest, ExportedCloudsComeBackWithTheirFirstPoint)
{
    fakes.programs.passThrough = true;
    const char* bin = std::getenv("TOVAK_BIN_DIR");
    platform::SetAppDirForTesting(std::string(bin ? bin : ".") + "/");
    WriteFileBytes(root.file("a.ply"), kAsciiPly);
    fakes.dialogs.multi.push_back({root.file("a.ply")});
    frame().RouteCommand(cmd::OpenPointCloud);
    ASSERT_EQ(view().GetCloud()->size(), 3u);
    std::vector<double> xs;
    for (const cloudio::Point& p : view().GetCloud()->points)
        xs.push_back(cloudio::Absolute(p, view().GetOffset()).x());

    for (const char* name : {"a.xyz", "a.las"}) {
        SCOPED_TRACE(name);
        const bool text = std::string(name) == "a.xyz";
        fakes.dialogs.paths.push_back(root.file(name));
        if (text)
            AnswerTextFormat(false);
        frame().RouteCommand(cmd::SavePointCloud);
        fakes.dialogs.multi.push_back({root.file(name)});
        if (text)
            AnswerTextFormat(true);
        frame().RouteCommand(cmd::OpenPointCloud);
        ASSERT_TRUE(view().HasCloud());
        std::vector<double> back;
        for (const cloudio::Point& p : view().GetCloud()->points)
            back.push_back(cloudio::Absolute(p, view().GetOffset()).x());
        EXPECT_EQ(back, xs);
    }
    platform::SetAppDirForTesting("");

    // A header line goes.
    WriteFileBytes(root.file("h.txt"), "X,Y,Z\r\n1,2,3\r\n4,5,6\r\n");
    fakes.dialogs.multi.push_back({root.file("h.txt")});
    AnswerTextFormat(true);
    frame().RouteCommand(cmd::OpenPointCloud);
    EXPECT_EQ(view().GetCloud()->size(), 2u);
    EXPECT_EQ(fakes.messages.Texts(), (std::vector<std::string>{cloudio::msg::kSaveDone, cloudio::msg::kSaveDone}));
}

// Two values that each fit single precision but whose distance does not are refused with the
// reader's message, in text and binary PLY alike; the cloud shown stays.
TEST_F(CloudFilesTest, APlyWhoseValuesOverflowOnceCentredIsRefused)
{
    WriteFileBytes(root.file("a.ply"), kAsciiPly);
    fakes.dialogs.multi.push_back({root.file("a.ply")});
    frame().RouteCommand(cmd::OpenPointCloud);
    const cloudio::CloudPtr shown = view().GetCloud();

    std::string binaryRows;
    for (double x : {-3e38, 3e38})
        for (double v : {x, 0.0, 0.0})
            binaryRows.append(reinterpret_cast<const char*>(&v), sizeof v);
    const std::string binary = "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty double x\n"
                               "property double y\nproperty double z\nend_header\n" + binaryRows;
    const std::string ascii = "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                              "property float z\nend_header\n-3e38 0 0\n3e38 0 0\n";
    for (const std::string* bytes : {&ascii, &binary}) {
        fakes.messages.shown.clear();
        WriteFileBytes(root.file("far.ply"), *bytes);
        fakes.dialogs.multi.push_back({root.file("far.ply")});
        frame().RouteCommand(cmd::OpenPointCloud);
        EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{cloudio::msg::kLoadFailed});
        EXPECT_EQ(view().GetCloud(), shown);
    }
}

}  // namespace
