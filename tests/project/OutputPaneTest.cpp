/*
 * Tests the output pane: one tab at the bottom holding the log list, the list's four-entry context
 * menu, copying the selected entry to the clipboard, and the clear and hide actions. The copy test
 * reads the clipboard text and the shown messages from FakeServices.
 */
#include "frame/OutputWnd.h"

#include "QtTestApp.h"
#include "support/FakeServices.h"

#include <QMenu>
#include <QTabWidget>
#include <gtest/gtest.h>

using testing_support::FakeServices;

namespace {

// The fixture holds the test application and the fake services, so each test has both for its
// whole run.
class OutputPaneTest : public ::testing::Test {
protected:
    testing_support::UsesTestApp app_;
    FakeServices fakes;
};

// A clipboard that refuses every write, used to reach the copy's error message.
class RefusingClipboard : public platform::IClipboard {
public:
    bool SetText(const std::string&) override { return false; }
    std::string GetText() override { return std::string(); }
};

}  // namespace

TEST_F(OutputPaneTest, OneTabBuildHoldsTheLogList)
{
    COutputWnd pane;
    ASSERT_EQ(pane.Tabs()->count(), 1);
    EXPECT_EQ(pane.Tabs()->tabText(0), QStringLiteral("ビルド"));
    EXPECT_EQ(pane.Tabs()->tabPosition(), QTabWidget::South);
    EXPECT_EQ(pane.Tabs()->widget(0), pane.GetLogList());
}

TEST_F(OutputPaneTest, ContextMenuEntries)
{
    COutputList list;
    const QList<QAction*> actions = list.ContextMenu()->actions();
    ASSERT_EQ(actions.size(), 4);
    // Each entry pairs the action's text with its data value; the third entry is the separator and
    // is checked apart from the others.
    const std::pair<const char*, int> expected[] = {
        {"コピー(&C)", 57634}, {"クリア(&C)", 57632}, {"", 0}, {"非表示(&H)", 149}};
    for (int i = 0; i < 4; ++i) {
        if (i == 2) {
            EXPECT_TRUE(actions[i]->isSeparator());
            continue;
        }
        EXPECT_EQ(actions[i]->text(), QString::fromUtf8(expected[i].first));
        EXPECT_EQ(actions[i]->data().toInt(), expected[i].second);
    }
    // The menu is hidden again so that no popup stays open after the test.
    list.OnContextMenu(QPoint(10, 10));
    EXPECT_TRUE(list.ContextMenu()->isVisible());
    list.ContextMenu()->hide();
}

TEST_F(OutputPaneTest, CopyTakesTheSelectedEntryWhole)
{
    COutputList list;
    // An entry this long shows that the copy does not cut it short.
    const std::string longEntry(3000, 'x');  // beyond any fixed clipboard block
    list.addItem(QStringLiteral("STEP #1."));
    list.addItem(QString::fromStdString(longEntry));

    fakes.clipboard.text = "before";
    // With no row selected, the copy empties the clipboard instead of leaving the earlier text
    // there.
    list.OnEditCopy();  // nothing selected
    EXPECT_EQ(fakes.clipboard.text, "");

    list.setCurrentRow(1);
    // The first menu action does the same copy as OnEditCopy.
    list.ContextMenu()->actions()[0]->trigger();
    EXPECT_EQ(fakes.clipboard.text, longEntry);

    list.setCurrentRow(0);
    list.OnEditCopy();
    EXPECT_EQ(fakes.clipboard.text, "STEP #1.");
    EXPECT_TRUE(fakes.messages.shown.empty());

    RefusingClipboard refusing;
    platform::Get().clipboard = &refusing;
    list.OnEditCopy();
    // The fake clipboard is put back before the ASSERT, so an early return cannot leave the
    // services pointing at a local object that is about to be destroyed.
    platform::Get().clipboard = &fakes.clipboard;
    ASSERT_EQ(fakes.messages.Texts(), std::vector<std::string>{"Cannot open the Clipboard"});
}

TEST_F(OutputPaneTest, ClearEmptiesAndHideLeavesThePaneShown)
{
    COutputWnd pane;
    pane.show();
    COutputList* list = pane.GetLogList();
    list->addItem(QStringLiteral("a"));
    list->addItem(QStringLiteral("b"));
    // The hide action leaves both the pane and its entries as they were; only the clear action
    // empties the list.
    list->ContextMenu()->actions()[3]->trigger();  // 非表示
    EXPECT_TRUE(pane.isVisible());
    EXPECT_EQ(list->count(), 2);
    list->ContextMenu()->actions()[1]->trigger();  // クリア
    EXPECT_EQ(list->count(), 0);
}
