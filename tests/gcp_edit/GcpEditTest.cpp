// The GCP coordinate editor on exchange files as Tovak writes them: shown, edited through the
// table's cell editors, saved with "保存" or closed without saving.
#include "gcp_edit/GcpEditDialog.h"

#include "project/QtTestApp.h"
#include "support/FakeServices.h"
#include "support/TempDir.h"

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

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
    // Types into a coordinate cell through its editor and presses Enter.
    static void Type(QTableWidget* table, int row, int column, const QString& keys, bool enter = true)
    {
        table->setCurrentCell(row, column);
        table->editItem(table->item(row, column));
        // The open editor; closed ones are only hidden until the event loop deletes them.
        QLineEdit* edit = nullptr;
        for (QLineEdit* e : table->viewport()->findChildren<QLineEdit*>())
            if (!e->isHidden())
                edit = e;
        ASSERT_NE(edit, nullptr);
        edit->clear();
        QTest::keyClicks(edit, keys);
        if (enter)
            QTest::keyClick(edit, Qt::Key_Return);
        QCoreApplication::processEvents();  // the cell is committed by a queued call
    }
    static QString Text(QTableWidget* t, int r, int c) { return t->item(r, c)->text(); }

    testing_support::FakeServices fakes;
    TempDir dir;
    std::string path = dir.file("~gcp_tmp.csv");
};

TEST_F(GcpEditTest, ShowsTheGcpsAndSavesTheEditedCoordinates)
{
    WriteFileBytes(path, kSent);
    int rc = Run([](gcpedit::GcpEditDialog& d) {
        QTableWidget* t = d.Table();
        ASSERT_EQ(t->rowCount(), 3);
        EXPECT_EQ(d.windowTitle(), QStringLiteral("GCP 座標エディタ"));
        EXPECT_EQ(Text(t, 0, 0), "2");
        // Unset coordinates are shown empty, set ones with their four decimals.
        EXPECT_EQ(Text(t, 0, 1), "");
        EXPECT_EQ(Text(t, 0, 4), "3");
        EXPECT_EQ(Text(t, 2, 1), "-12345.6789");
        EXPECT_EQ(Text(t, 2, 3), "");
        // Number and photo count are not editable.
        EXPECT_FALSE(t->item(0, 0)->flags() & Qt::ItemIsEditable);
        EXPECT_FALSE(t->item(0, 4)->flags() & Qt::ItemIsEditable);

        Type(t, 0, 1, "-1200.5");
        Type(t, 0, 2, "3.25e2");
        Type(t, 0, 3, "x1y0.1z2");  // letters are not taken
        Type(t, 1, 2, "");          // cleared: not set
        EXPECT_EQ(Text(t, 0, 3), "10.12");
        QTest::mouseClick(d.SaveButton(), Qt::LeftButton);
        EXPECT_FALSE(d.isVisible());
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadFileBytes(path), "2,-1200.5000,325.0000,10.1200,3\r\n"
                                   "5,1.0000," + kUnset + ",3.0000,2\r\n"
                                   "9,-12345.6789,98765.4321," + kUnset + ",1\r\n");
    EXPECT_TRUE(fakes.messages.shown.empty());
}

TEST_F(GcpEditTest, ClosingWithoutSavingLeavesTheFileAsItWas)
{
    // LF lines and extra digits: nothing of the file is rewritten unless saved.
    const std::string sent = "5,1.000000,2,3,2\n";
    WriteFileBytes(path, sent);
    int rc = Run([](gcpedit::GcpEditDialog& d) { Type(d.Table(), 0, 1, "77"); });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadFileBytes(path), sent);

    // An empty file (a project without GCPs) opens with no rows and saves as empty.
    WriteFileBytes(path, "");
    rc = Run([](gcpedit::GcpEditDialog& d) {
        EXPECT_EQ(d.Table()->rowCount(), 0);
        QTest::mouseClick(d.SaveButton(), Qt::LeftButton);
    });
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(ReadFileBytes(path), "");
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
    fakes.messages.shown.clear();
    EXPECT_EQ(gcpedit::RunGcpEdit(dir.file("missing.csv")), 1);
    ASSERT_EQ(fakes.messages.shown.size(), 1u);
    EXPECT_NE(fakes.messages.shown[0].text.find("missing.csv"), std::string::npos);
}

}  // namespace
