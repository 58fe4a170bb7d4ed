/*
 * Puts a pane's content one pixel in from every edge and draws the border in that gap.
 */
#include "frame/panes/PaneFrame.h"

#include <QPainter>
#include <QWidget>

void PlaceInsideFrame(QWidget* pane, QWidget* content)
{
    if (content)
        content->setGeometry(1, 1, pane->width() - 2, pane->height() - 2);
}

void PaintPaneFrame(QWidget* pane, const QWidget* content)
{
    if (!content)
        return;
    QPainter p(pane);
    p.setPen(pane->palette().color(QPalette::Dark));
    p.setBrush(Qt::NoBrush);
    p.drawRect(content->geometry().adjusted(-1, -1, 0, 0));
}
