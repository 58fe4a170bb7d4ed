// The GCP coordinate editor on exchange files as Tovak writes them: shown, edited through the
// table's cell editors, saved with "保存" or closed without saving.
#include "gcp_edit/GcpEditDialog.h"

#include "platform/QtServices.h"
#include "project/QtTestApp.h"
#include "support/FakeServices.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <functional>

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

const std::string kUnset = "-900000000000000066309858349023232.0000";
// As Tovak sends it: GCP 2 unset and seen in three photos, GCP 5 set, GCP 9 with Z unset.
const std::string kSent = "2," + kUnset + "," + kUnset + "," + kUnset + ",3\r\n"
                          "5,1.0000,2.0000,3.0000,2\r\n"
                          "9,-12345.6789,98765.4321," + kUnset + ",1\r\n";

class GcpEditTest : public ::testing::Test, public testing_support::UsesTestApp {
protected:
    // Runs the editor on the file as gcp_edit does; `user` acts on the shown window.
    int Run(const std::function<void(gcpedit::GcpEditDialog&)>& user)
    {
        bool acted = false;
        QTimer::singleShot(0, [&] {
            auto* dialog = qobject_cast<gcpedit::GcpEditDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            acted = true;
            user(*dialog);
            if (dialog->isVisible())  // the user closes the window
                dialog->close();
        });
        int rc = gcpedit::RunGcpEdit(path);
        EXPECT_TRUE(acted);
        return rc;
    }
    // The open cell editor; closed ones are only hidden until the event loop deletes them.
    static QLineEdit* OpenEditor(QTableWidget* table)
    {
        QLineEdit* edit = nullptr;
        for (QLineEdit* e : table->viewport()->findChildren<QLineEdit*>())
            if (!e->isHidden())
                edit = e;
        return edit;
    }
    // Types into a coordinate cell through its editor and presses Enter.
    static void Type(QTableWidget* table, int row, int column, const QString& keys, bool enter = true)
    {
        table->setCurrentCell(row, column);
        table->editItem(table->item(row, column));
        QLineEdit* edit = OpenEditor(table);
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, keys);
        if (enter)
            QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents();  // the cell is committed by a queued call
    }
    // The file as sent, no message yet, and text on the clipboard.
    void StartOver(const std::string& clipboard)
    {
        WriteFileBytes(path, kSent);
        fakes.messages.shown.clear();
        fakes.clipboard.text = clipboard;
    }
    static QString Text(QTableWidget* t, int r, int c) { return t->item(r, c)->text(); }

    testing_support::FakeServices fakes;
    TempDir dir;
    std::string path = dir.file("~gcp_tmp.csv");
};

TEST_F(GcpEditTest, ShowsTheGcpsInSurveyOrderAndSavesTheEditedCoordinates)
{
    WriteFileBytes(path, kSent);
    int rc = Run([](gcpedit::GcpEditDialog& d) {
        QTableWidget* t = d.Table();
        ASSERT_EQ(t->rowCount(), 3);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("GCP 座標エディタ"));
        const QStringList headers = {"GCP番号", "X（南北）", "Y（東西）", "Z（標高）", "写真数"};
        for (int c = 0; c < headers.size(); ++c)
            EXPECT_EQ(t->horizontalHeaderItem(c)->text(), headers[c]);
        EXPECT_EQ(Text(t, 0, 0), "2");
        // Unset coordinates are shown empty, set ones with their four decimals; the survey X
        // (north) is the GCP's Y, the survey Y (east) its X.
        EXPECT_EQ(Text(t, 0, 1), "");
        EXPECT_EQ(Text(t, 0, 4), "3");
        EXPECT_EQ(Text(t, 2, 1), "98765.4321");
        EXPECT_EQ(Text(t, 2, 2), "-12345.6789");
        EXPECT_EQ(Text(t, 2, 3), "");
        // Number and photo count are not editable.
        EXPECT_FALSE(t->item(0, 0)->flags() & Qt::ItemIsEditable);
        EXPECT_FALSE(t->item(0, 4)->flags() & Qt::ItemIsEditable);

        Type(t, 0, 1, "-1200.5");
        Type(t, 0, 2, "3.25e2");
        Type(t, 0, 3, "x1y0.1z2");  // letters are not taken
        Type(t, 1, 1, "");          // cleared: not set
        EXPECT_EQ(Text(t, 0, 3), "10.12");
        QTest::mouseClick(d.SaveButton(), Qt::LeftButton);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadFileBytes(path), "2,325.0000,-1200.5000,10.1200,3\r\n"
                                   "5,1.0000," + kUnset + ",3.0000,2\r\n"
                                   "9,-12345.6789,98765.4321," + kUnset + ",1\r\n");
    EXPECT_TRUE(fakes.messages.shown.empty());
}

TEST_F(GcpEditTest, ReturnMovesDownAndOnlySaveOrCtrlSWriteTheFile)
{
    WriteFileBytes(path, kSent);
    for (bool shortcut : {false, true}) {
        SCOPED_TRACE(shortcut ? "Ctrl+S" : "保存");
        WriteFileBytes(path, kSent);
        int rc = Run([&](gcpedit::GcpEditDialog& d) {
            QTableWidget* t = d.Table();
            // Typed and committed with Return: the next row's cell becomes current.
            Type(t, 0, 1, "12.5");
            EXPECT_EQ(t->currentRow(), 1);
            EXPECT_EQ(t->currentColumn(), 1);
            // Return on the table itself moves on as well, and stops at the last row.
            for (int i = 0; i < 3; ++i)
                QTest::keyClick(t, Qt::Key_Return);
            QTest::keyClick(t, Qt::Key_Enter);
            EXPECT_EQ(t->currentRow(), 2);
            // Neither saved nor closed.
            EXPECT_TRUE(d.isVisible());
            EXPECT_EQ(ReadFileBytes(path), kSent);
            // Typing starts in the current cell; the value still being typed is saved too.
            QTest::keyClick(t, '-');
            QLineEdit* edit = OpenEditor(t);
            ASSERT_NE(edit, nullptr);
            QTest::keyClick(edit, '7');
            if (shortcut)
                QTest::keyClick(edit, Qt::Key_S, Qt::ControlModifier);
            else
                QTest::mouseClick(d.SaveButton(), Qt::LeftButton);
            EXPECT_FALSE(d.isVisible());
        });
        EXPECT_EQ(rc, 0);
        EXPECT_EQ(ReadFileBytes(path), "2," + kUnset + ",12.5000," + kUnset + ",3\r\n"
                                       "5,1.0000,2.0000,3.0000,2\r\n"
                                       "9,-12345.6789,-7.0000," + kUnset + ",1\r\n");
    }
    EXPECT_TRUE(fakes.messages.shown.empty());
}

TEST_F(GcpEditTest, PastesRowsFromASpreadsheetOrACsvFile)
{
    const struct {
        const char* what;
        std::string clipboard;
        int row, column;  // the current cell
        std::string saved;  // the file after the paste and a save
        const char* message;  // the warning, if any
    } cases[] = {
        {"tab-separated X Y Z from the current row", "100.5\t200.25\t3\r\n101\t201\t4\r\n", 1, 1,
         "2," + kUnset + "," + kUnset + "," + kUnset + ",3\r\n5,200.2500,100.5000,3.0000,2\r\n"
         "9,201.0000,101.0000,4.0000,1\r\n", nullptr},
        {"one column into the current column", "7\n8\n", 0, 3,
         "2," + kUnset + "," + kUnset + ",7.0000,3\r\n5,1.0000,2.0000,8.0000,2\r\n"
         "9,-12345.6789,98765.4321," + kUnset + ",1\r\n", nullptr},
        {"number X Y Z by number, in any order", "9,1,2,3\n2, 4 , 5 ,6\n", 0, 0,
         "2,5.0000,4.0000,6.0000,3\r\n5,1.0000,2.0000,3.0000,2\r\n9,2.0000,1.0000,3.0000,1\r\n", nullptr},
        {"numbers the table lacks are named", "9\t1\t2\t3\n12\t0\t0\t0\n", 0, 0,
         "2," + kUnset + "," + kUnset + "," + kUnset + ",3\r\n5,1.0000,2.0000,3.0000,2\r\n"
         "9,2.0000,1.0000,3.0000,1\r\n", "次の GCP 番号はこの表にないため、貼り付けていません。\n12"},
        {"a tab at the end of a row is no column", "1\t2\t3\t\r\n", 1, 1,
         "2," + kUnset + "," + kUnset + "," + kUnset + ",3\r\n5,2.0000,1.0000,3.0000,2\r\n"
         "9,-12345.6789,98765.4321," + kUnset + ",1\r\n", nullptr},
        {"an empty cell inside a spreadsheet row clears the coordinate", "5\t-7.5\t\t8\n", 0, 0,
         "2," + kUnset + "," + kUnset + "," + kUnset + ",3\r\n5," + kUnset + ",-7.5000,8.0000,2\r\n"
         "9,-12345.6789,98765.4321," + kUnset + ",1\r\n", nullptr},
        {"CSV X,Y,Z with decimal points", "-35123.456,12345.678,45.2\n-35100.5,12300.25,46\n", 1, 1,
         "2," + kUnset + "," + kUnset + "," + kUnset + ",3\r\n5,12345.6780,-35123.4560,45.2000,2\r\n"
         "9,12300.2500,-35100.5000,46.0000,1\r\n", nullptr},
        {"CSV number,X,Y,Z with decimal points, X of three digits", "5,123.5,7.25,3.0\n", 0, 0,
         "2," + kUnset + "," + kUnset + "," + kUnset + ",3\r\n5,7.2500,123.5000,3.0000,2\r\n"
         "9,-12345.6789,98765.4321," + kUnset + ",1\r\n", nullptr},
        {"CSV whole numbers whose columns another row fixes", "100,200,3.5\n100.5,200.5,4.5\n", 1, 1,
         "2," + kUnset + "," + kUnset + "," + kUnset + ",3\r\n5,200.0000,100.0000,3.5000,2\r\n"
         "9,200.5000,100.5000,4.5000,1\r\n", nullptr},
        {"a CSV row ending with a comma has an empty last field", "5,1.5,2.5,\n", 0, 0,
         "2," + kUnset + "," + kUnset + "," + kUnset + ",3\r\n5,2.5000,1.5000," + kUnset + ",2\r\n"
         "9,-12345.6789,98765.4321," + kUnset + ",1\r\n", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartOver(c.clipboard);
        Run([&](gcpedit::GcpEditDialog& d) {
            d.Table()->setCurrentCell(c.row, c.column);
            QTest::keyClick(d.Table(), Qt::Key_V, Qt::ControlModifier);
            QTest::mouseClick(d.SaveButton(), Qt::LeftButton);
        });
        EXPECT_EQ(ReadFileBytes(path), c.saved);
        ASSERT_EQ(fakes.messages.shown.size(), c.message ? 1u : 0u);
        if (c.message)
            EXPECT_EQ(fakes.messages.shown[0].text, c.message);
    }
}

TEST_F(GcpEditTest, RefusesAPasteThatIsNotCoordinatesAndChangesNothing)
{
    const struct {
        const char* what;
        std::string clipboard;
        const char* reason;
        bool typing = true;  // pasted while a cell is being typed in
    } cases[] = {
        {"a header row", "X\tY\tZ\n1\t2\t3\n", "1 行目: 「X」は座標の値ではありません。"},
        {"beyond any plane zone", "1\t2\t3\n1\t-20000000\t3\n", "2 行目: 「-20000000」は座標の値ではありません。"},
        {"not finite", "inf,1.5,2.5\n", "1 行目: 「inf」は座標の値ではありません。"},
        {"too large for a double", "1e999,1.5,2.5\n", "1 行目: 「1e999」は座標の値ではありません。"},
        {"rows of different widths", "1\t2\t3\n1\t2\n", "2 行目: 列の数が合いません。"},
        {"five columns", "9,1.5,2.5,3.5,4.5\n", "1 行目: 列の数が合いません。"},
        {"more rows than the table below the current one", "1.5,2.5,3.5\n1.5,2.5,3.5\n1.5,2.5,3.5\n",
         "貼り付ける範囲が表に収まりません (3 行 3 列)。"},
        {"a number that is no GCP number", "9.5\t1\t2\t3\n", "1 行目: 「9.5」は GCP 番号ではありません。"},
        // A comma that may be inside a number: one value written with a thousands separator
        // or a decimal comma, never split into two columns.
        {"a thousands separator", "-35,123.456\n",
         "1 行目: カンマが数値の中の区切りか、列の区切りか分かりません。\n「-35,123.456」\n"},
        {"a decimal comma", "123,45\n", "1 行目: カンマが数値の中の区切りか、列の区切りか分かりません。\n「123,45」\n"},
        {"whole numbers only, commas between", "1,2,3\n4,5,6\n",
         "1 行目: カンマが数値の中の区切りか、列の区切りか分かりません。\n「1,2,3」\n"},
        {"a thousands separator in a CSV row", "1,234.5,100.5\n",
         "1 行目: カンマが数値の中の区切りか、列の区切りか分かりません。\n「1,234.5,100.5」\n"},
        {"a thousands separator that widens its row", "100.5,200.5,3.5\n-35,123.456,200.5,3.5\n",
         "2 行目: カンマが数値の中の区切りか、列の区切りか分かりません。\n「-35,123.456,200.5,3.5」\n"},
        // A doubtful comma is named whatever else is wrong with its row.
        {"a thousands separator in a row by number that is one column too wide", "0,-35,123.456,-6623.9588,40.0\n",
         "1 行目: カンマが数値の中の区切りか、列の区切りか分かりません。\n「0,-35,123.456,-6623.9588,40.0」\n"},
        {"five whole numbers", "9,1,2,3,4\n",
         "1 行目: カンマが数値の中の区切りか、列の区切りか分かりません。\n「9,1,2,3,4」\n"},
        {"whole numbers in more rows than the table below", "1,2,3\n1,2,3\n1,2,3\n",
         "1 行目: カンマが数値の中の区切りか、列の区切りか分かりません。\n「1,2,3」\n"},
        {"a doubtful row that is also no GCP number", "9,1.5,2.5,3.5\n1.5,-35,123.456,2.5\n",
         "2 行目: カンマが数値の中の区切りか、列の区切りか分かりません。\n「1.5,-35,123.456,2.5」\n"},
        {"a doubtful row that repeats a GCP number", "9,1.5,2.5,3.5\n9,-35,123.456,2.5\n",
         "2 行目: カンマが数値の中の区切りか、列の区切りか分かりません。\n「9,-35,123.456,2.5」\n"},
        {"a doubtful row with a value that is no coordinate", "1.5,2.5,3.5\n1,234.5,abc\n",
         "2 行目: カンマが数値の中の区切りか、列の区切りか分かりません。\n「1,234.5,abc」\n"},
        {"a thousands separator in a spreadsheet cell", "-35,123.456\t1\t2\n",
         "1 行目: 「-35,123.456」は座標の値ではありません。"},
        {"a row narrower than the others, shown", "1\t2\t3\n4\t5\t\n", "2 行目: 列の数が合いません。\n「4  5  」\n"},
        {"the same GCP twice", "9\t1\t2\t3\n9\t4\t5\t6\n", "2 行目: GCP 番号 9 が 2 度あります。\n「9  4  5  6」"},
        {"more rows than GCPs", "1\t2\t3\n1\t2\t3\n\n1\t2\t3\n1\t2\t3\n",
         "貼り付ける行の数が GCP の数 (3) を超えています。"},
        {"nothing", "\n \n", "貼り付ける座標がありません。", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StartOver(c.clipboard);
        Run([&](gcpedit::GcpEditDialog& d) {
            d.Table()->setCurrentCell(1, 1);
            // Rows pasted while a cell is being typed in go to the table all the same.
            if (c.typing)
                Type(d.Table(), 1, 1, "4", false);
            QTest::keyClick(c.typing ? static_cast<QWidget*>(OpenEditor(d.Table())) : d.Table(), Qt::Key_V,
                            Qt::ControlModifier);
            ASSERT_EQ(fakes.messages.shown.size(), 1u);
            EXPECT_EQ(fakes.messages.shown[0].icon, platform::MsgIcon::Warning);
            EXPECT_THAT(fakes.messages.shown[0].text, testing::StartsWith(std::string("貼り付けできません。\n") + c.reason));
            EXPECT_EQ(Text(d.Table(), 1, 1), "2.0000");  // the cell being typed in is reverted
            EXPECT_EQ(Text(d.Table(), 2, 1), "98765.4321");
        });
        EXPECT_EQ(ReadFileBytes(path), kSent);
    }
}

TEST_F(GcpEditTest, APasteLongerThanTheTableIsRefusedAtOnceWithOneShortMessage)
{
    // A million rows by number, none of them in the table.
    std::string rows;
    for (int n = 1000; n < 1001000; ++n)
        rows += std::to_string(n) + "\t1.5\t2.5\t3.5\r\n";
    StartOver(rows);
    Run([&](gcpedit::GcpEditDialog& d) {
        QTest::keyClick(d.Table(), Qt::Key_V, Qt::ControlModifier);
        EXPECT_EQ(fakes.messages.Texts(),
                  std::vector<std::string>{"貼り付けできません。\n貼り付ける行の数が GCP の数 (3) を超えています。"});
        EXPECT_EQ(Text(d.Table(), 1, 1), "2.0000");
    });
    EXPECT_EQ(ReadFileBytes(path), kSent);
}

TEST_F(GcpEditTest, UnknownNumbersAreNamedUpToTen)
{
    std::string sent, pasted;
    for (int n = 1; n <= 12; ++n) {
        sent += std::to_string(n) + ",1.0000,2.0000,3.0000,1\r\n";
        pasted += std::to_string(100 + n) + "\t4\t5\t6\n";
    }
    WriteFileBytes(path, sent);
    fakes.clipboard.text = pasted;
    Run([&](gcpedit::GcpEditDialog& d) { QTest::keyClick(d.Table(), Qt::Key_V, Qt::ControlModifier); });
    EXPECT_EQ(fakes.messages.Texts(),
              std::vector<std::string>{"次の GCP 番号はこの表にないため、貼り付けていません。\n"
                                       "101, 102, 103, 104, 105, 106, 107, 108, 109, 110 ... 他 2 件"});
    EXPECT_EQ(ReadFileBytes(path), sent);
}

TEST_F(GcpEditTest, SaveNamesTheCellThatHoldsNoCoordinate)
{
    WriteFileBytes(path, kSent);
    Run([&](gcpedit::GcpEditDialog& d) {
        Type(d.Table(), 1, 3, "12345678");  // typed digits beyond any plane zone
        QTest::mouseClick(d.SaveButton(), Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(d.Table()->currentRow(), 1);
        EXPECT_EQ(d.Table()->currentColumn(), 3);
        fakes.messages.answers.push_back(platform::Answer::Yes);  // close without saving
    });
    ASSERT_EQ(fakes.messages.shown.size(), 2u);
    EXPECT_EQ(fakes.messages.shown[0].text,
              "GCP 5 の Z（標高） が正しくありません。\n座標は絶対値が 10000000 以下の数値で入力してください。");
    EXPECT_EQ(ReadFileBytes(path), kSent);
}

TEST_F(GcpEditTest, ClosingWithUnsavedValuesAsksAndLeavesTheFileAsItWas)
{
    // LF lines and extra digits: nothing of the file is rewritten unless saved.
    const std::string sent = "5,1.000000,2,3,2\n";
    WriteFileBytes(path, sent);
    int rc = Run([&](gcpedit::GcpEditDialog& d) {
        Type(d.Table(), 0, 1, "77");
        // Escape and the close box ask; "いいえ" keeps the editor with what was typed.
        fakes.messages.answers = {platform::Answer::No, platform::Answer::No};
        QTest::keyClick(d.Table(), Qt::Key_Escape);
        d.close();
        EXPECT_TRUE(d.isVisible());
        EXPECT_EQ(Text(d.Table(), 0, 1), "77");
        fakes.messages.answers = {platform::Answer::Yes};
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>(3, "入力した座標は保存されていません。\n保存せずに閉じますか?"));
    for (const testing_support::ShownMessage& m : fakes.messages.shown) {
        EXPECT_EQ(m.buttons, platform::MsgButtons::YesNo);
        EXPECT_EQ(m.defaultAnswer, platform::Answer::No);  // Return keeps what was typed
    }
    EXPECT_EQ(ReadFileBytes(path), sent);

    // Nothing typed: closing asks nothing. An empty file (a project without GCPs) opens with no
    // rows and saves as empty.
    fakes.messages.shown.clear();
    rc = Run([](gcpedit::GcpEditDialog&) {});
    EXPECT_TRUE(fakes.messages.shown.empty());
    WriteFileBytes(path, "");
    rc = Run([](gcpedit::GcpEditDialog& d) {
        EXPECT_EQ(d.Table()->rowCount(), 0);
        QTest::mouseClick(d.SaveButton(), Qt::LeftButton);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadFileBytes(path), "");
}

// The question as the user meets it, in Qt's own box: Japanese buttons as Tovak's other
// questions have, Escape then Return keeps the typed values, only "はい" throws them away.
TEST_F(GcpEditTest, TheDiscardQuestionSpeaksJapaneseAndReturnKeepsWhatWasTyped)
{
    ASSERT_TRUE(platform::LoadQtTranslation()) << "qttranslations5-l10n is not installed";
    const platform::Services previous = platform::Get();
    platform::InstallQtServices();
    WriteFileBytes(path, kSent);
    QStringList buttons;
    QString defaultButton;
    // Answers the question that the next key opens, by a key, once it shows.
    auto answerWith = [&](Qt::Key key) {
        auto* timer = new QTimer;
        QObject::connect(timer, &QTimer::timeout, [&, timer, key] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            timer->deleteLater();
            timer->stop();
            buttons.clear();
            for (QAbstractButton* b : box->buttons())
                buttons << b->text();
            buttons.sort();
            defaultButton = box->defaultButton() ? box->defaultButton()->text() : QString();
            QTest::keyClick(box, key);
            // A key that no button takes leaves the box open: it is closed, not waited for.
            QTimer::singleShot(300, box, [box] { box->reject(); });
        });
        timer->start(20);
    };
    bool keptAfterReturn = false;
    int rc = Run([&](gcpedit::GcpEditDialog& d) {
        Type(d.Table(), 0, 1, "77");
        answerWith(Qt::Key_Return);
        QTest::keyClick(d.Table(), Qt::Key_Escape);
        keptAfterReturn = d.isVisible() && Text(d.Table(), 0, 1) == "77";
        answerWith(Qt::Key_Y);
        QTest::keyClick(d.Table(), Qt::Key_Escape);
        EXPECT_FALSE(d.isVisible());
    });
    platform::Install(previous);
    EXPECT_EQ(rc, 0);
    EXPECT_TRUE(keptAfterReturn);
    EXPECT_EQ(buttons, (QStringList{QString::fromUtf8("いいえ(&N)"), QString::fromUtf8("はい(&Y)")}));
    EXPECT_EQ(defaultButton, QString::fromUtf8("いいえ(&N)"));
    EXPECT_EQ(ReadFileBytes(path), kSent);
}

TEST_F(GcpEditTest, SaveSurvivesTheProgramsLocale)
{
    // Qt takes the locale from the environment; the file keeps its decimal points anyway.
    WriteFileBytes(path, "5,1.5000,2.0000,3.0000,2\r\n");
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    int rc = Run([](gcpedit::GcpEditDialog& d) {
        // Typed and saved straight away, without Enter: the open cell is saved too.
        Type(d.Table(), 0, 3, "4.75", false);
        QTest::mouseClick(d.SaveButton(), Qt::LeftButton);
    });
    std::setlocale(LC_NUMERIC, "C");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadFileBytes(path), "5,1.5000,2.0000,4.7500,2\r\n");
}

TEST_F(GcpEditTest, RefusesAFileNotInTheForm)
{
    const struct {
        const char* what;
        std::string text;
    } cases[] = {
        {"header line", "No,X,Y,Z,Photos\r\n5,1.0000,2.0000,3.0000,2\r\n"},
        {"four fields", "5,1.0000,2.0000,3.0000\r\n"},
        {"six fields", "5,1.0000,2.0000,3.0000,2,9\r\n"},
        {"text for a coordinate", "5,abc,2.0000,3.0000,2\r\n"},
        {"empty coordinate", "5,,2.0000,3.0000,2\r\n"},
        {"number not an integer", "5.5,1.0000,2.0000,3.0000,2\r\n"},
        {"blank line between", "5,1,2,3,2\r\n\r\n6,1,2,3,2\r\n"},
        {"infinite", "5,inf,2,3,2\r\n"},
        {"binary", std::string("5,1,2,3,2\0\xff", 11)},
    };
    for (const auto& c : cases) {
        WriteFileBytes(path, c.text);
        fakes.messages.shown.clear();
        EXPECT_EQ(gcpedit::RunGcpEdit(path), 1) << c.what;
        ASSERT_EQ(fakes.messages.shown.size(), 1u) << c.what;
        EXPECT_NE(fakes.messages.shown[0].text.find("GCP 座標ファイルの形式が正しくありません。"), std::string::npos);
        EXPECT_EQ(fakes.messages.shown[0].icon, platform::MsgIcon::Error);
        EXPECT_EQ(ReadFileBytes(path), c.text) << c.what;
    }
    // A missing file, and a folder where the file should be.
    std::filesystem::create_directory(dir.file("folder.csv"));
    for (const char* name : {"missing.csv", "folder.csv"}) {
        fakes.messages.shown.clear();
        EXPECT_EQ(gcpedit::RunGcpEdit(dir.file(name)), 1);
        ASSERT_EQ(fakes.messages.shown.size(), 1u);
        EXPECT_EQ(fakes.messages.shown[0].text, dir.file(name) + "\nGCP 座標ファイルを開けません。");
    }
}

TEST_F(GcpEditTest, AFileThatCannotBeWrittenIsNamedAndTheEditorStaysOpen)
{
    WriteFileBytes(path, kSent);
    Run([&](gcpedit::GcpEditDialog& d) {
        Type(d.Table(), 0, 1, "1");
        // The file was replaced by a folder while the editor was open.
        std::filesystem::remove(path);
        std::filesystem::create_directory(path);
        QTest::mouseClick(d.SaveButton(), Qt::LeftButton);
        EXPECT_TRUE(d.isVisible());
        fakes.messages.answers.push_back(platform::Answer::Yes);  // close without saving
    });
    ASSERT_GE(fakes.messages.shown.size(), 1u);
    EXPECT_EQ(fakes.messages.shown[0].text, path + "\nファイルを保存できません。");
    EXPECT_TRUE(std::filesystem::is_directory(path));
    EXPECT_TRUE(std::filesystem::is_empty(path));
}

}  // namespace
