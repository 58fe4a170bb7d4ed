#include "project/ArMarkerCommand.h"

#include "PhotoFixtures.h"
#include "QtTestApp.h"
#include "project/ProgressDialog.h"
#include "project/ProjectData.h"
#include "support/BuiltPrograms.h"
#include "support/FakeServices.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using platform::Answer;
using testing_support::FakeServices;
using testing_support::TempDir;
using testing_support::WriteMarkerPhoto;

namespace {

const char* kQuestion = "全ての画像からARマーカーを検索し、GCPに適用します。\n実行しますか？";
const char* kFinished = "検知終了しました\n2 枚の画像から 2 個のマーカーを検出しました。";

class ArMarkerCommandTest : public ::testing::Test {
protected:
    testing_support::UsesTestApp app_;
    testing_support::UseBuiltPrograms programs;
    TempDir tmp;
    FakeServices fakes;
    CProjectData project;
    int refreshes = 0;

    void SetUp() override
    {
        for (int i = 0; i < 2; ++i) {
            std::string path = tmp.file("p" + std::to_string(i) + ".png");
            WriteMarkerPhoto(path, 200, 160, {{i + 1, 40, 40, 60}});
            project.images.push_back(path);
        }
    }
    static CProgressDialog* ShownProgressDialog()
    {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<CProgressDialog*>(w); d && d->isVisible())
                return d;
        return nullptr;
    }
};

TEST_F(ArMarkerCommandTest, CancelAtTheQuestionDoesNothingMore)
{
    fakes.messages.answers = {Answer::Cancel};
    RunArMarkerDetectionCommand(project, nullptr, [this] { ++refreshes; });
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{kQuestion});
    EXPECT_TRUE(project.gcps.empty());
    EXPECT_EQ(refreshes, 0);
}

TEST_F(ArMarkerCommandTest, SearchesUnderTheProgressDialogAndReports)
{
    std::string title;
    RunArMarkerDetectionCommand(project, nullptr, [&] {
        if (CProgressDialog* d = ShownProgressDialog())
            title = d->windowTitle().toStdString();
        ++refreshes;
    });
    EXPECT_EQ(title, "ARマーカー検出");
    EXPECT_EQ(fakes.messages.Texts(), (std::vector<std::string>{kQuestion, kFinished}));
    EXPECT_EQ(project.gcps.size(), 2u);
    EXPECT_EQ(refreshes, 3);  // per photo with a marker, then once at the end
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_EQ(ShownProgressDialog(), nullptr);
}

TEST_F(ArMarkerCommandTest, CancelInTheProgressDialogStopsBeforeTheNextPhoto)
{
    RunArMarkerDetectionCommand(project, nullptr, [&] {
        if (CProgressDialog* d = ShownProgressDialog())
            d->CancelButton()->click();
    });
    EXPECT_EQ(fakes.messages.Texts(), (std::vector<std::string>{kQuestion, "処理を中断しました"}));
    ASSERT_EQ(project.gcps.size(), 1u);
    EXPECT_EQ(project.gcps.count(1), 1u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ArMarkerCommandTest, CancelAnswersWhileAPhotoIsStillBeingRead)
{
    // Photo 1 is a named pipe: its search waits until something is written into it, which never
    // happens. Cancel is clicked once that search waits (opening the pipe for writing succeeds
    // only then): the command ends all the same.
    const std::string pipe = tmp.file("pipe.jpg");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    project.images.insert(project.images.begin() + 1, pipe);
    int writer = -1;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CProgressDialog* d = ShownProgressDialog();
        if (writer < 0 && refreshes > 0)
            writer = open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
        if (d && writer >= 0) {
            QTest::mouseClick(d->CancelButton(), Qt::LeftButton);
            poll.stop();
        }
    });
    poll.start(10);
    RunArMarkerDetectionCommand(project, nullptr, [this] { ++refreshes; });
    EXPECT_EQ(fakes.messages.Texts(), (std::vector<std::string>{kQuestion, "処理を中断しました"}));
    ASSERT_EQ(project.gcps.size(), 1u);  // photo 0's marker; the last photo's is not stored
    EXPECT_EQ(project.gcps.count(1), 1u);
    EXPECT_EQ(ShownProgressDialog(), nullptr);
    ASSERT_GE(writer, 0);
    close(writer);
}

TEST_F(ArMarkerCommandTest, UnreadablePhotosAreNamedBeforeTheEnd)
{
    project.images.push_back(tmp.file("gone.jpg"));
    RunArMarkerDetectionCommand(project, nullptr, [] {});
    ASSERT_EQ(fakes.messages.shown.size(), 3u);
    EXPECT_EQ(fakes.messages.shown[1].text, "読み込めない画像がありました。\n\n" + tmp.file("gone.jpg"));
    EXPECT_EQ(fakes.messages.shown[2].text, kFinished);
    EXPECT_EQ(project.gcps.size(), 2u);
}

}  // namespace
