/*
 * Builds the output pane. COutputList is a list widget that receives the run log and has its own
 * context menu, whose actions call its copy, clear and hide handlers directly. COutputWnd puts one
 * such list on a tab widget with its tabs at the bottom, and keeps two more lists hidden.
 */
#include "frame/OutputWnd.h"

#include "platform/Services.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QMenu>
#include <QTabWidget>
#include <QVBoxLayout>

COutputList::COutputList(QWidget* parent) : QListWidget(parent)
{
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setUniformItemSizes(true);  // long logs stay quick to fill and scroll

    menu_ = new QMenu(QStringLiteral("ポップアップ"), this);
    // Each action stays owned by the menu. Its command id is stored as the action's data, and its
    // triggered signal goes straight to the given member handler of this list.
    auto add = [this](const char* text, int id, void (COutputList::*handler)()) {
        QAction* action = menu_->addAction(QString::fromUtf8(text));
        action->setData(id);
        connect(action, &QAction::triggered, this, handler);
    };
    add("コピー(&C)", kCmdEditCopy, &COutputList::OnEditCopy);
    add("クリア(&C)", kCmdEditClear, &COutputList::OnEditClear);
    menu_->addSeparator();
    add("非表示(&H)", kCmdViewOutput, &COutputList::OnViewOutput);
}

void COutputList::OnEditCopy()
{
    const QList<QListWidgetItem*> selected = selectedItems();
    // Only the first selected item is taken. With SingleSelection there is at most one anyway.
    const std::string text = selected.isEmpty() ? std::string() : selected.first()->text().toStdString();
    // The whole entry goes over, however long: the clipboard has no fixed block to fill.
    if (!platform::Clipboard().SetText(text))
        platform::Message("Cannot open the Clipboard", platform::MsgButtons::Ok, platform::MsgIcon::None);
}

void COutputList::OnEditClear()
{
    clear();
}

void COutputList::OnViewOutput() {}

void COutputList::AppendLines(const std::vector<std::string>& lines)
{
    // Returning here means no scroll happens when nothing was added. On an empty list,
    // item(count() - 1) would be item(-1), which gives no item.
    if (lines.empty())
        return;
    for (const std::string& line : lines)
        addItem(QString::fromStdString(line));
    // The newest entry at the top of the view, as the run goes on.
    setUpdatesEnabled(false);
    // The last entry added is scrolled to the top of the viewport. Turning updates off around the
    // scroll avoids a repaint at an in-between position.
    scrollToItem(item(count() - 1), QAbstractItemView::PositionAtTop);
    setUpdatesEnabled(true);
}

void COutputList::OnContextMenu(const QPoint& globalPos)
{
    menu_->popup(globalPos);
    setFocus(Qt::PopupFocusReason);
}

void COutputList::contextMenuEvent(QContextMenuEvent* event)
{
    OnContextMenu(event->globalPos());
    // Accepting the event stops it from also reaching the parent widgets.
    event->accept();
}

COutputWnd::COutputWnd(QWidget* parent) : QWidget(parent)
{
    setWindowTitle(QStringLiteral("情報"));
    tabs_ = new QTabWidget(this);
    tabs_->setTabPosition(QTabWidget::South);
    tabs_->setDocumentMode(true);  // flat tabs
    tabs_->setTabsClosable(false);

    // Only build_ gets a tab. The other two lists are parented to the pane itself and hidden, so
    // they never paint over the tab widget. addTab reparents build_ into the tab's page.
    build_ = new COutputList(tabs_);
    debug_ = new COutputList(this);
    find_ = new COutputList(this);
    debug_->hide();
    find_->hide();
    UpdateFonts();
    tabs_->addTab(build_, QStringLiteral("ビルド"));

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(tabs_);
}

void COutputWnd::UpdateFonts()
{
    // The hidden lists get the font too, so they already match if a tab shows them later.
    for (COutputList* list : {build_, debug_, find_}) {
        list->setFont(QApplication::font());
        list->update();
    }
}
