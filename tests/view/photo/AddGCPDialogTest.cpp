/*
 * Tests the GCP number dialog by running modal dialogs one after another. Each run reads what the
 * number spin box and the add-one box propose once the dialog is showing, then answers with OK,
 * Cancel or typed text. The proposal passes from one dialog to the next through the static memory
 * behind CAddGCPDialog::Remembered(). SetUp resets that memory, so the first proposal is always 0
 * with the box ticked.
 */
#include "view/photo/AddGCPDialog.h"

#include "project/QtTestApp.h"
#include "support/FakeServices.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <functional>

namespace {

class GcpNumberDialog : public ::testing::Test {
protected:
    testing_support::UsesTestApp app;
    testing_support::FakeServices fakes;

    // The remembered number and box state outlive each dialog. Without this reset, each proposal
    // would depend on the tests that ran before it.
    void SetUp() override { CAddGCPDialog::Remembered() = GcpNumberMemory{}; }

    static QSpinBox* Spin(CAddGCPDialog& d) { return d.findChild<QSpinBox*>("number"); }
    static QCheckBox* Box(CAddGCPDialog& d) { return d.findChild<QCheckBox*>("addOne"); }
    static void Type(CAddGCPDialog& d, const char* text)
    {
        // Selecting all and deleting first makes the typed text replace the current value instead
        // of being inserted into it.
        QLineEdit* edit = Spin(d)->findChild<QLineEdit*>();
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    struct Proposal {
        int number;
        bool addOne;
    };
    // Runs one dialog: records what it proposes, then lets `act` answer it.
    Proposal Run(const std::function<void(CAddGCPDialog&)>& act, int* result = nullptr,
                 int* number = nullptr)
    {
        CAddGCPDialog dlg;
        // Stays at -100 if the queued lambda never ran before the dialog closed.
        Proposal shown{-100, false};
        // A zero-delay single shot runs only once DoModal's event loop is spinning, so the
        // proposal is read from the dialog as shown and act answers it from inside that loop.
        QTimer::singleShot(0, &dlg, [&] {
            shown = {Spin(dlg)->value(), Box(dlg)->isChecked()};
            act(dlg);
        });
        int rc = dlg.DoModal();
        if (result)
            *result = rc;
        if (number)
            *number = dlg.GetPointNumber();
        return shown;
    }
    static void Ok(CAddGCPDialog& d) { d.OnBnClickedOk(); }
    static void Cancel(CAddGCPDialog& d) { d.reject(); }
};

TEST_F(GcpNumberDialog, ProposesTheLastNumberPlusOneWhileTheBoxIsTicked)
{
    int rc = 0, number = -1;
    // With the memory reset (lastNumber -1), the first proposal is -1 + 1 = 0. Accepting it stores
    // 0, so the next dialog proposes 1.
    Proposal first = Run(Ok, &rc, &number);
    EXPECT_EQ(first.number, 0);
    EXPECT_TRUE(first.addOne);
    EXPECT_EQ(rc, QDialog::Accepted);
    EXPECT_EQ(number, 0);
    EXPECT_EQ(Run(Ok).number, 1);

    // Unticking the box and accepting 5 stores lastNumber 5 and addOne 0. The next proposal is
    // then 5 itself, not 6.
    Run([](CAddGCPDialog& d) {
        Box(d)->setChecked(false);
        Type(d, "5");
        Ok(d);
    });
    Proposal p = Run(Cancel);
    EXPECT_EQ(p.number, 5);
    EXPECT_FALSE(p.addOne);
    EXPECT_EQ(CAddGCPDialog::Remembered().lastNumber, 5);
    EXPECT_EQ(CAddGCPDialog::Remembered().addOne, 0);
}

TEST_F(GcpNumberDialog, CancelKeepsThePreviousProposal)
{
    // Accepting 41 with the box ticked makes the next proposal 42. The later dialog's 77 and
    // unticked box must not be stored, because it is cancelled.
    Run([](CAddGCPDialog& d) {
        Type(d, "41");
        Ok(d);
    });
    int rc = 0;
    Run(
        [](CAddGCPDialog& d) {
            Type(d, "77");
            Box(d)->setChecked(false);
            Cancel(d);
        },
        &rc);
    EXPECT_EQ(rc, QDialog::Rejected);
    Proposal p = Run(Cancel);
    EXPECT_EQ(p.number, 42);
    EXPECT_TRUE(p.addOne);
}

TEST_F(GcpNumberDialog, TypedNumbersAboveTheArrowRangeAreTakenAsTheyAre)
{
    int number = 0;
    Run(
        [](CAddGCPDialog& d) {
            // 12000 is above the arrows' limit of 9999, yet typed text is taken as it is, so the
            // next proposal is 12001.
            Type(d, "12000");
            Ok(d);
        },
        nullptr, &number);
    EXPECT_EQ(number, 12000);
    EXPECT_EQ(Run(Cancel).number, 12001);
}

TEST_F(GcpNumberDialog, ArrowsStayWithinZeroTo9999)
{
    Run([](CAddGCPDialog& d) {
        QSpinBox* spin = Spin(d);
        // Stepping clamps at 0 at the bottom and at 9999 at the top, whether done by stepBy or by
        // arrow keys.
        spin->stepBy(-1);
        EXPECT_EQ(spin->value(), 0);
        spin->setValue(9998);
        spin->stepBy(5);
        EXPECT_EQ(spin->value(), 9999);
        QTest::keyClick(spin, Qt::Key_Up);
        EXPECT_EQ(spin->value(), 9999);
        QTest::keyClick(spin, Qt::Key_Down);
        EXPECT_EQ(spin->value(), 9998);
        Type(d, "-3");  // digits only
        EXPECT_EQ(spin->text().toStdString(), "3");
        Cancel(d);
    });
}

TEST_F(GcpNumberDialog, EmptyNumberIsRefusedAndTheDialogStaysOpen)
{
    Run([this](CAddGCPDialog& d) {
        // OK on empty text must keep the dialog visible and send exactly one message through the
        // fake services. Cancelling afterwards leaves lastNumber at its reset value -1.
        Type(d, "");
        Ok(d);
        EXPECT_TRUE(d.isVisible());
        ASSERT_EQ(fakes.messages.shown.size(), 1u);
        EXPECT_EQ(fakes.messages.shown[0].text, "整数を入力してください。");
        Cancel(d);
    });
    EXPECT_EQ(CAddGCPDialog::Remembered().lastNumber, -1);
}

}  // namespace
