#include "frame/panes/ClassView.h"

#include "frame/panes/FlowDlg.h"
#include "frame/panes/PaneFrame.h"

#include <QScrollArea>
#include <QScrollBar>

CClassView::CClassView(std::function<void(int id)> postCommand, QWidget* parent)
    : QWidget(parent), scroll_(new QScrollArea(this)), dlg_(new CFlowDlg(std::move(postCommand)))
{
    // The steps keep their places; a pane lower or narrower than they need scrolls to them.
    dlg_->setMinimumSize(dlg_->sizeHint());
    scroll_->setObjectName("FlowScroll");
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setWidgetResizable(true);
    scroll_->setWidget(dlg_);
    setFocusProxy(dlg_);
    AdjustLayout();
}

QSize CClassView::sizeHint() const { return dlg_->sizeHint() + QSize(2, 2); }

QSize CClassView::minimumSizeHint() const
{
    // Room for a step button's edge and the scroll bars; the rest scrolls.
    const int bar = scroll_->verticalScrollBar()->sizeHint().width();
    return QSize(3 * bar, 3 * bar);
}

void CClassView::AdjustLayout() { PlaceInsideFrame(this, scroll_); }

void CClassView::resizeEvent(QResizeEvent*) { AdjustLayout(); }

void CClassView::paintEvent(QPaintEvent*) { PaintPaneFrame(this, scroll_); }
