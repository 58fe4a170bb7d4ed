#include "frame/panes/ClassView.h"

#include "frame/panes/FlowDlg.h"
#include "frame/panes/PaneFrame.h"

CClassView::CClassView(std::function<void(int id)> postCommand, QWidget* parent)
    : QWidget(parent), dlg_(new CFlowDlg(std::move(postCommand), this))
{
    setFocusProxy(dlg_);
    AdjustLayout();
}

QSize CClassView::sizeHint() const { return dlg_->sizeHint() + QSize(2, 2); }

void CClassView::AdjustLayout() { PlaceInsideFrame(this, dlg_); }

void CClassView::resizeEvent(QResizeEvent*) { AdjustLayout(); }

void CClassView::paintEvent(QPaintEvent*) { PaintPaneFrame(this, dlg_); }
