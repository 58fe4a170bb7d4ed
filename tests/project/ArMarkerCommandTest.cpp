/*
 * Runs the AR marker detection command end to end over two generated photos, each holding one
 * marker, in a Qt test app with fake message services. The fake messages answer the confirmation
 * question and record every text shown. The refresh callback counts its calls and, while the
 * command runs, can find the visible progress dialog and press its Cancel. Tests cover refusing at
 * the question, a full run, cancelling with and without the worker program, a hanging worker, and
 * photos that cannot be read or are cut short.
 */
#include "project/ArMarkerCommand.h"

#include "HangingMarkerWorker.h"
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

#include <sys/stat.h>

using platform::Answer;
using testing_support::FakeServices;
using testing_support::TempDir;
using testing_support::WriteMarkerPhoto;

namespace {

// Expected texts, compared character for character with what the fake messages recorded.
const char* kQuestion = "全ての画像からARマーカーを検索し、GCPに適用します。\n実行しますか？";
const char* kFinished = "検知終了しました\n2 枚の画像から 2 個のマーカーを検出しました。";
const char* kCancelledAfterOne = "処理を中断しました\n1 枚の画像から 1 個のマーカーを検出しました。";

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
            // Photo i holds marker i + 1, so photo 0 gives GCP 1 and photo 1 gives GCP 2; the
            // tests tell the photos apart by these numbers.
            WriteMarkerPhoto(path, 200, 160, {{i + 1, 40, 40, 60}});
            project.images.push_back(path);
        }
    }
    // Searches the top-level widgets, since the command creates the dialog itself; null when none
    // is visible.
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
    // Cancel is the only scripted answer, so the command stops after the question.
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
    // Searched here, without the worker program: photo 1 is never searched.
    TempDir noProgram;
    platform::SetAppDirForTesting(noProgram.dir());
    RunArMarkerDetectionCommand(project, nullptr, [&] {
        if (CProgressDialog* d = ShownProgressDialog())
            d->CancelButton()->click();
    });
    EXPECT_EQ(fakes.messages.Texts(), (std::vector<std::string>{kQuestion, kCancelledAfterOne}));
    ASSERT_EQ(project.gcps.size(), 1u);
    // GCP 1 comes from photo 0.
    EXPECT_EQ(project.gcps.count(1), 1u);
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(ArMarkerCommandTest, CancelWhileAPhotoIsStillSearchedKeepsTheMarksFoundAfterIt)
{
    // Photo 0's search hangs; Cancel is clicked once the other worker has searched photo 1:
    // the command ends at once and keeps photo 1's mark.
    testing_support::HangingMarkerWorker hanging(0);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        CProgressDialog* d = ShownProgressDialog();
        // Clicking only once photo 1 has been searched makes sure its mark exists while photo 0
        // still hangs.
        if (d && hanging.Searched(1)) {
            QTest::mouseClick(d->CancelButton(), Qt::LeftButton);
            poll.stop();
        }
    });
    poll.start(10);
    RunArMarkerDetectionCommand(project, nullptr, [this] { ++refreshes; });
    EXPECT_EQ(fakes.messages.Texts(), (std::vector<std::string>{kQuestion, kCancelledAfterOne}));
    ASSERT_EQ(project.gcps.size(), 1u);  // photo 1's marker; photo 0 was never stored
    // GCP 2 is photo 1's marker.
    EXPECT_EQ(project.gcps.count(2), 1u);
    EXPECT_EQ(ShownProgressDialog(), nullptr);
    EXPECT_FALSE(hanging.Hangs());
}

TEST_F(ArMarkerCommandTest, PhotosNotSearchedAreNamedBeforeTheEnd)
{
    // Missing, a named pipe, and a JPEG cut short (its marker in the part that is left).
    const std::string gone = tmp.file("gone.jpg"), pipe = tmp.file("pipe.jpg"), cut = tmp.file("cut.jpg");
    ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
    WriteMarkerPhoto(cut, 200, 160, {{4, 10, 10, 60}});
    const std::string bytes = testing_support::ReadFileBytes(cut);
    // Keeps the first two thirds of the JPEG's bytes.
    testing_support::WriteFileBytes(cut, bytes.substr(0, bytes.size() * 2 / 3));
    project.images.insert(project.images.end(), {gone, cut, pipe});
    RunArMarkerDetectionCommand(project, nullptr, [] {});
    ASSERT_EQ(fakes.messages.shown.size(), 3u);
    // Unreadable paths come first, missing before pipe in list order, then the cut-short photo,
    // each group after its own heading.
    EXPECT_EQ(fakes.messages.shown[1].text, "読み込めない画像がありました。\n\n" + gone + "\n" + pipe +
                                                "\n\n途中で切れている画像がありました。これらの画像ではマーカーを"
                                                "検出していません。\n\n" + cut);
    EXPECT_EQ(fakes.messages.shown[2].text, kFinished);
    // Only the two whole photos give GCPs; marker 4 of the cut photo is not stored.
    EXPECT_EQ(project.gcps.size(), 2u);
}

}  // namespace
