/*
 * Tests the calculation progress dialog. The first test checks its fixed title, button text and
 * application modality, and how SetRange and SetPos drive the bar, including a zero range. The
 * second test checks that the button, Escape and the close box each hide the dialog and set the
 * cancel flag that PumpAndCheckCancel reports. Once set, that flag stays set.
 */
#include "project/ProgressDialog.h"

#include "QtTestApp.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <gtest/gtest.h>

#include <functional>

namespace {

class ProgressDialogTest : public ::testing::Test {
protected:
    testing_support::UsesTestApp app_;
};

}  // namespace

TEST_F(ProgressDialogTest, LooksAndRanges)
{
    CProgressDialog dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("計算の進捗"));
    EXPECT_EQ(dialog.CancelButton()->text(), QStringLiteral("キャンセル"));
    EXPECT_EQ(dialog.windowModality(), Qt::ApplicationModal);

    dialog.SetRange(4);
    dialog.SetPos(3);
    EXPECT_EQ(dialog.Bar()->maximum(), 4);
    EXPECT_EQ(dialog.Bar()->value(), 3);

    // An empty range stands as an empty bar, not as a busy indicator.
    dialog.SetRange(0);
    EXPECT_EQ(dialog.Lower(), 0);
    EXPECT_EQ(dialog.Upper(), 0);
    EXPECT_EQ(dialog.Pos(), 0);
    // A QProgressBar whose minimum equals its maximum shows a busy indicator, so the bar must keep
    // a wider range than Upper() reports.
    EXPECT_GT(dialog.Bar()->maximum(), dialog.Bar()->minimum());
    EXPECT_EQ(dialog.Bar()->value(), 0);
}

TEST_F(ProgressDialogTest, ButtonEscapeAndCloseBoxCancelForGood)
{
    // Each entry pairs a trace label with one way of cancelling, so one loop body checks all three
    // the same way.
    const std::pair<const char*, std::function<void(CProgressDialog&)>> ways[] = {
        {"button", [](CProgressDialog& d) { QTest::mouseClick(d.CancelButton(), Qt::LeftButton); }},
        {"escape", [](CProgressDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }},
        {"close box", [](CProgressDialog& d) { d.close(); }},
    };
    for (const auto& [name, cancel] : ways) {
        SCOPED_TRACE(name);
        CProgressDialog dialog;
        dialog.SetRange(10);
        dialog.show();
        // Before any cancel, pumping events must report false, so the true result below comes from
        // the cancel alone.
        EXPECT_FALSE(dialog.PumpAndCheckCancel());
        cancel(dialog);
        EXPECT_TRUE(dialog.PumpAndCheckCancel());
        EXPECT_FALSE(dialog.isVisible());
        // Still usable after the cancel, and the flag never goes back.
        dialog.SetPos(5);
        EXPECT_TRUE(dialog.PumpAndCheckCancel());
        EXPECT_TRUE(dialog.Cancelled());
    }
}
