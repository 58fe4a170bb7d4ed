/*
 * Routes the project tree's input to callbacks that the owner sets. A typed digit calls panToGcp,
 * a double click posts cmd::GcpEditor, and a context-menu request goes to contextMenu. The wheel
 * moves the selection among siblings. A callback left empty makes its event do nothing extra.
 */
#include "frame/panes/ViewTree.h"

#include "frame/CommandIds.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QWheelEvent>

CViewTree::CViewTree(QWidget* parent) : QTreeWidget(parent)
{
    setHeaderHidden(true);
    setRootIsDecorated(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setFrameShape(QFrame::NoFrame);
}

void CViewTree::keyPressEvent(QKeyEvent* event)
{
    const QString text = event->text();
    // Only a one-character text from '0' to '9' counts, so typing '7' calls panToGcp(7).
    if (text.size() == 1 && text[0] >= '0' && text[0] <= '9' && panToGcp)
        panToGcp(text[0].unicode() - '0');
    // The typed character also searches the nodes as usual.
    QTreeWidget::keyPressEvent(event);
}

void CViewTree::wheelEvent(QWheelEvent* event)
{
    // The event is accepted even when nothing moves, so it never reaches the base class and the
    // wheel never scrolls the tree.
    event->accept();
    QTreeWidgetItem* current = currentItem();
    if (!current)
        return;
    // The siblings of a top-level node are the children of the invisible root.
    QTreeWidgetItem* parent = current->parent() ? current->parent() : invisibleRootItem();
    // Towards the user (or no turn) is the next photo, away the previous one.
    int step = event->angleDelta().y() > 0 ? -1 : 1;
    int index = parent->indexOfChild(current) + step;
    // At the first or last sibling the selection stays put; it does not wrap or move into another
    // branch.
    if (index >= 0 && index < parent->childCount())
        setCurrentItem(parent->child(index));
}

void CViewTree::mouseDoubleClickEvent(QMouseEvent* event)
{
    QTreeWidget::mouseDoubleClickEvent(event);
    // The command is posted whatever the double click hit, empty space included.
    if (postCommand)
        postCommand(cmd::GcpEditor);
}

void CViewTree::contextMenuEvent(QContextMenuEvent* event)
{
    if (contextMenu)
        contextMenu(event->pos(), event->globalPos(), event->reason() == QContextMenuEvent::Keyboard);
    // The request is accepted even with no callback set, so it does not go on to the parent
    // widget.
    event->accept();
}
