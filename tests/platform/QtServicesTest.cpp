// The Qt services as the user meets them: Qt's own dialogs and buttons in Japanese, the save
// prompt's three answers, and the desktop opener that tells what it could not open.
#include "platform/QtServices.h"
#include "support/FakeServices.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

using platform::Answer;
using platform::MsgButtons;
using testing_support::FakeServices;
using testing_support::TempDir;

namespace {

// Runs inspect on the modal dialog that the next call opens, as soon as it shows.
void OnNextModal(std::function<void(QWidget*)> inspect)
{
    // Polls every 10 ms because the modal dialog only appears once the call under test runs its
    // own event loop; the timer is started before that call, then stops and deletes itself at the
    // first modal widget it finds.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, inspect] {
        if (QWidget* w = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            inspect(w);
        }
    });
    timer->start();
}

// The Qt services in force, but for a recording profile: nothing reaches the user's own.
class QtServicesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Without Qt's Japanese translations every dialog below keeps its English texts, so the
        // test stops here and names the package.
        ASSERT_TRUE(platform::LoadQtTranslation()) << "qttranslations5-l10n is not installed";
        platform::InstallQtServices();
        platform::Services s = platform::Get();
        // Only the profile is replaced, so the dialogs stay real while whatever they store goes to
        // the recording profile.
        s.profile = &fakes.profile;
        platform::Install(s);
    }
    void TearDown() override { platform::Install(previous); }

    // Initialised when the fixture is built, before SetUp installs anything, so TearDown puts back
    // the services in force before the test.
    platform::Services previous = platform::Get();
    FakeServices fakes;
};

TEST_F(QtServicesTest, MessageButtonsSpeakJapaneseAndCancelCallsOff)
{
    struct Case {
        QMessageBox::StandardButton press;  // NoButton: the Escape key
        Answer answer;
    };
    // Escape on a Yes/No/Cancel box must answer Cancel, just like the Cancel button.
    const Case cases[] = {{QMessageBox::Yes, Answer::Yes},
                          {QMessageBox::No, Answer::No},
                          {QMessageBox::Cancel, Answer::Cancel},
                          {QMessageBox::NoButton, Answer::Cancel}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.press);
        // Fresh for each case, so it ends with exactly three texts when the inspector ran once.
        QStringList texts;
        OnNextModal([&](QWidget* w) {
            auto* box = qobject_cast<QMessageBox*>(w);
            ASSERT_NE(box, nullptr);
            for (auto b : {QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
                texts << box->button(b)->text();
            if (c.press == QMessageBox::NoButton)
                QTest::keyClick(box, Qt::Key_Escape);
            else
                box->button(c.press)->click();
        });
        // Message blocks in the box's event loop until the inspector presses a button or Escape.
        EXPECT_EQ(platform::Message("無題 への変更を保存しますか?", MsgButtons::YesNoCancel), c.answer);
        EXPECT_EQ(texts, (QStringList{QString::fromUtf8("はい(&Y)"), QString::fromUtf8("いいえ(&N)"),
                                      QString::fromUtf8("キャンセル")}));
    }
}

TEST_F(QtServicesTest, FileAndColourDialogsSpeakJapanese)
{
    TempDir dir;
    struct Case {
        const char* name;
        std::function<bool()> open;
        const char* accept;
    };
    std::string path;
    std::uint32_t rgb = 0;
    const Case cases[] = {
        {"open", [&] { return platform::Dialogs().OpenFile("開く", "Tovak Project Files (*.tvp)", path); },
         "開く(&O)"},
        {"save", [&] { return platform::Dialogs().SaveFile("名前を付けて保存", "", dir.file("a.tvp"), path); },
         "保存(&S)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString accept, cancel, lookIn;
        OnNextModal([&](QWidget* w) {
            auto* dialog = qobject_cast<QFileDialog*>(w);
            ASSERT_NE(dialog, nullptr);
            auto* buttons = dialog->findChild<QDialogButtonBox*>();
            ASSERT_NE(buttons, nullptr);
            // Buttons are told apart by role rather than text, since their texts are what the test
            // checks.
            for (QAbstractButton* b : buttons->buttons()) {
                if (buttons->buttonRole(b) == QDialogButtonBox::AcceptRole)
                    accept = b->text();
                else if (buttons->buttonRole(b) == QDialogButtonBox::RejectRole)
                    cancel = b->text();
            }
            // Found by object name; if no such label exists lookIn stays empty and the expectation
            // below fails.
            if (auto* label = dialog->findChild<QLabel*>("lookInLabel"))
                lookIn = label->text();
            // Rejecting makes each dialog call return false, as the case expects.
            dialog->reject();
        });
        EXPECT_FALSE(c.open());
        EXPECT_EQ(accept, QString::fromUtf8(c.accept));
        EXPECT_EQ(cancel, QString::fromUtf8("キャンセル"));
        EXPECT_EQ(lookIn, QString::fromUtf8("アドレス:"));
    }

    QString title;
    OnNextModal([&](QWidget* w) {
        title = w->windowTitle();
        // The title is read before the dialog is rejected; ChooseColor must then return false.
        static_cast<QDialog*>(w)->reject();
    });
    EXPECT_FALSE(platform::Dialogs().ChooseColor(rgb));
    EXPECT_EQ(title, QString::fromUtf8("色を選択"));
}

// A stand-in for the desktop's opener on PATH: records its argument, ends with the given code.
class DesktopOpenerTest : public QtServicesTest {
protected:
    // Adds the fake messages, to record what the opener reports, and the real desktop service,
    // then puts the test's own folder first on PATH so its xdg-open is looked up before the one in
    // /usr/bin or /bin.
    void SetUp() override
    {
        QtServicesTest::SetUp();
        platform::Services s = platform::Get();
        s.messages = &fakes.messages;
        s.desktop = &platform::QtDesktopService();
        platform::Install(s);
        oldPath = qgetenv("PATH");
        qputenv("PATH", QByteArray::fromStdString(bin.dir()) + ":/usr/bin:/bin");
    }
    void TearDown() override
    {
        qputenv("PATH", oldPath);
        QtServicesTest::TearDown();
    }
    void InstallOpener(int exitCode)
    {
        const std::string script = bin.file("xdg-open");
        // The script writes its first argument, without a newline, into the file "opened" and
        // exits with the given code.
        testing_support::WriteFileBytes(script, "#!/bin/sh\nprintf '%s' \"$1\" > '" + bin.file("opened") +
                                                    "'\nexit " + std::to_string(exitCode) + "\n");
        // Made executable so it can be run from PATH.
        chmod(script.c_str(), 0755);
    }
    // The opener's end is reported when Qt's event loop sees it.
    void WaitForOpener()
    {
        // Waits up to 100 × 20 ms = 2 s for the script's output, then 200 ms more so Qt's event
        // loop can handle the process's end and any message it leads to.
        for (int i = 0; i < 100 && !std::filesystem::exists(bin.file("opened")); ++i)
            QTest::qWait(20);
        QTest::qWait(200);
    }

    TempDir bin;
    TempDir target;
    QByteArray oldPath;
};

TEST_F(DesktopOpenerTest, TellsWhatCouldNotBeOpened)
{
    const std::string manual = target.file("manual.pdf");
    testing_support::WriteFileBytes(manual, "%PDF-1.4\n");

    // No opener on this desktop at all.
    EXPECT_FALSE(platform::OpenWithDesktop(manual));
    // The expected wording comes from CannotOpenText, so the test does not hold the message text
    // itself.
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{platform::CannotOpenText(manual)});

    // The opener takes the path and ends well: nothing to say.
    fakes.messages.shown.clear();
    InstallOpener(0);
    // True means only that the opener started; its exit code is seen later.
    EXPECT_TRUE(platform::OpenWithDesktop(target.dir()));
    WaitForOpener();
    EXPECT_EQ(testing_support::ReadFileBytes(bin.file("opened")), target.dir());
    EXPECT_TRUE(fakes.messages.shown.empty());

    // The opener finds no program for the file (its code 3) after it was started.
    std::filesystem::remove(bin.file("opened"));
    // Reinstalled after the old output was removed, so WaitForOpener waits for this run's file
    // instead of returning at once on the previous one.
    InstallOpener(3);
    // Still true although the opener fails: the message comes only after WaitForOpener lets the
    // event loop see the exit.
    EXPECT_TRUE(platform::OpenWithDesktop(manual));
    WaitForOpener();
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{platform::CannotOpenText(manual)});
}

}  // namespace

int main(int argc, char** argv)
{
    // A QApplication must exist before any dialog in the tests is created.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
