/*
 * Tests the text-format dialog through its named child widgets while it runs modally. Run queues
 * `act` on a zero timer so that it fires inside DoModal's event loop, and `act` must close the
 * dialog with a button or DoModal never returns. Remembered() is static state shared by every
 * dialog: SetUp resets it, and two tests check that the next dialog, shown by AskTextImportFormat
 * or AskTextExportFormat, starts from it. main creates the QApplication the widgets need before
 * gtest runs.
 */
#include "view/cloudio/DlgTextFormatSetting.h"

#include "support/FakeServices.h"
#include "support/TempDir.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QRadioButton>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

class TextFormatDialog : public ::testing::Test {
protected:
    testing_support::FakeServices fakes;
    testing_support::TempDir dir;
    std::string file;

    void SetUp() override
    {
        // Remembered() outlives every dialog, so it is reset here to keep the tests independent of
        // their order.
        CDlgTextFormatSetting::Remembered() = TextFormatChoices{};
        file = dir.file("points.txt");
        // A small readable file; in read mode the dialog reads it, and the last test shows what
        // happens when it cannot.
        testing_support::WriteFileBytes(file, "X,Y,Z\n1,2,3\n");
    }

    // Runs the dialog; `act` sees it while it is shown and presses a button.
    int Run(CDlgTextFormatSetting& dlg, const std::function<void(CDlgTextFormatSetting&)>& act)
    {
        // dlg and act are captured by reference; both outlive the timer because DoModal blocks
        // until the dialog closes.
        QTimer::singleShot(0, &dlg, [&] { act(dlg); });
        return dlg.DoModal();
    }
    // findChild gives null for an unknown name, so a wrong object name crashes the test instead of
    // failing it.
    static void Press(CDlgTextFormatSetting& d, const char* name) { d.findChild<QAbstractButton*>(name)->click(); }
    static bool Checked(CDlgTextFormatSetting& d, const char* name)
    {
        return d.findChild<QAbstractButton*>(name)->isChecked();
    }
    static void SetText(CDlgTextFormatSetting& d, const char* name, const char* text)
    {
        d.findChild<QLineEdit*>(name)->setText(text);
    }
};

TEST_F(TextFormatDialog, FirstReadShowsSurveyAndColourAndOkRemembersTheChoices)
{
    CDlgTextFormatSetting dlg;
    // Mode 0 is the read mode here: it shows the read title and the skip-lines box.
    dlg.SetWriteMode(0);
    dlg.SetFilePath(file);
    int rc = Run(dlg, [](CDlgTextFormatSetting& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "テキスト形式　読み込み設定");
        EXPECT_TRUE(Checked(d, "coordSurvey"));
        EXPECT_TRUE(Checked(d, "colourRgb"));
        EXPECT_FALSE(d.findChild<QCheckBox*>("skipLinesCheck")->isHidden());
        Press(d, "coordMath");
        Press(d, "colourXyz");
        Press(d, "skipLinesCheck");
        SetText(d, "lineCountEdit", "2");
        Press(d, "skipColumnsCheck");
        SetText(d, "columnFromEdit", "3");
        // To is set below From on purpose.
        SetText(d, "columnToEdit", "1");
        Press(d, "okButton");
    });
    ASSERT_EQ(rc, QDialog::Accepted);
    EXPECT_EQ(dlg.m_coordinateSystem, 0);
    EXPECT_EQ(dlg.m_colorColumns, 0);
    EXPECT_EQ(dlg.GetSkipLines(), 2u);
    EXPECT_EQ(dlg.GetSkipColumnFrom(), 3u);
    EXPECT_EQ(dlg.GetSkipColumnTo(), 3u);  // never below From
    const TextFormatChoices& r = CDlgTextFormatSetting::Remembered();
    EXPECT_EQ(r.coordinateSystem, 0);
    EXPECT_EQ(r.colorColumns, 0);
    EXPECT_EQ(r.lineCount, 2u);
    // Remembered keeps To as typed, 1, while the getter raises it to From.
    EXPECT_EQ(r.columnTo, 1u);

    // The next use starts from them; the import settings follow the getters.
    cloudio::TextImportSettings s;
    // No dialog object is at hand, so the lambda finds the dialog through activeModalWidget once
    // AskTextImportFormat has shown it.
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<CDlgTextFormatSetting*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        EXPECT_TRUE(Checked(*d, "coordMath"));
        EXPECT_TRUE(Checked(*d, "skipColumnsCheck"));
        Press(*d, "skipColumnsCheck");  // unticked: both column getters give 0
        Press(*d, "okButton");
    });
    ASSERT_TRUE(AskTextImportFormat(file, s));
    // The remembered XYZ-only colour choice gives 3 fields, and the remembered coordMath choice
    // clears survey.
    EXPECT_EQ(s.fields, 3);
    EXPECT_FALSE(s.survey);
    EXPECT_EQ(s.skipLines, 2u);
    EXPECT_EQ(s.skipColumnFrom, 0u);
    EXPECT_EQ(s.skipColumnTo, 0u);
}

TEST_F(TextFormatDialog, WriteModeStartsWithoutColourAndKeepsTheRememberedColourWhenNotAllowed)
{
    CDlgTextFormatSetting dlg;
    // No SetWriteMode call: the write title and the hidden skip controls show that write mode is
    // the default. With colour not allowed, the RGB button is disabled and XYZ is selected.
    dlg.SetAllowColor(0);
    int rc = Run(dlg, [](CDlgTextFormatSetting& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "テキスト形式　書き込み設定");
        EXPECT_TRUE(Checked(d, "colourXyz"));
        EXPECT_FALSE(d.findChild<QRadioButton*>("colourRgb")->isEnabled());
        EXPECT_TRUE(d.findChild<QCheckBox*>("skipLinesCheck")->isHidden());
        EXPECT_TRUE(d.findChild<QLineEdit*>("columnToEdit")->isHidden());
        Press(d, "coordMath");
        Press(d, "okButton");
    });
    ASSERT_EQ(rc, QDialog::Accepted);
    EXPECT_EQ(CDlgTextFormatSetting::Remembered().coordinateSystem, 0);
    // colorColumns stays 1 even though XYZ was shown, because the remembered colour choice is kept
    // when colour is not allowed.
    EXPECT_EQ(CDlgTextFormatSetting::Remembered().colorColumns, 1);

    cloudio::TextExportFormat f;
    QTimer::singleShot(0, [] {
        auto* d = qobject_cast<CDlgTextFormatSetting*>(QApplication::activeModalWidget());
        ASSERT_TRUE(d);
        EXPECT_TRUE(Checked(*d, "colourXyz"));
        EXPECT_TRUE(d->findChild<QRadioButton*>("colourRgb")->isEnabled());
        Press(*d, "colourRgb");
        Press(*d, "okButton");
    });
    // With colour allowed, RGB is enabled again and can be chosen.
    ASSERT_TRUE(AskTextExportFormat(true, f));
    EXPECT_FALSE(f.survey);
    EXPECT_TRUE(f.withColor);
}

TEST_F(TextFormatDialog, CancelRemembersNothing)
{
    CDlgTextFormatSetting dlg;
    dlg.SetWriteMode(0);
    dlg.SetFilePath(file);
    int rc = Run(dlg, [](CDlgTextFormatSetting& d) {
        Press(d, "coordMath");
        Press(d, "skipLinesCheck");
        SetText(d, "lineCountEdit", "9");
        Press(d, "cancelButton");
    });
    EXPECT_NE(rc, QDialog::Accepted);
    const TextFormatChoices& r = CDlgTextFormatSetting::Remembered();
    // The reset values are still there, so Cancel stored none of the changes.
    EXPECT_EQ(r.coordinateSystem, 1);
    EXPECT_EQ(r.skipLines, 0);
    EXPECT_EQ(r.lineCount, 0u);
}

TEST_F(TextFormatDialog, BadEditKeepsTheDialogOpenAndUnreadableFileIsReported)
{
    CDlgTextFormatSetting dlg;
    dlg.SetWriteMode(0);
    dlg.SetFilePath(file);
    int rc = Run(dlg, [&](CDlgTextFormatSetting& d) {
        SetText(d, "lineCountEdit", "4");
        // A negative column is rejected with one message and the dialog stays open.
        SetText(d, "columnFromEdit", "-1");
        Press(d, "okButton");
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{"正の整数を入力してください。"});
        // What was taken before the bad edit is remembered all the same.
        EXPECT_EQ(CDlgTextFormatSetting::Remembered().lineCount, 4u);
        SetText(d, "columnFromEdit", "1");
        Press(d, "okButton");
    });
    EXPECT_EQ(rc, QDialog::Accepted);

    fakes.messages.shown.clear();
    CDlgTextFormatSetting unreadable;
    unreadable.SetWriteMode(0);
    unreadable.SetFilePath(dir.file("missing.txt"));
    Run(unreadable, [](CDlgTextFormatSetting& d) {
        // For an unreadable file the dialog still opens, but its controls stay empty, and the
        // problem is reported once.
        EXPECT_FALSE(Checked(d, "coordSurvey"));  // controls not filled
        EXPECT_TRUE(d.findChild<QLineEdit*>("lineCountEdit")->text().isEmpty());
        Press(d, "cancelButton");
    });
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>{"このファイルは読み込みできません"});
}

}  // namespace

int main(int argc, char** argv)
{
    // The QApplication has to exist before any widget; it is built first so Qt takes its own
    // arguments before gtest parses the rest.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
