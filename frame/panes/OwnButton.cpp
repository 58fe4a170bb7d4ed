/*
 * Paints the work-flow button wholly itself: DrawItem, called from paintEvent, draws the rounded
 * white frame, then caption and icon, then a dotted focus rectangle, each over the last.
 */
#include "frame/panes/OwnButton.h"

#include "frame/panes/PaneIcons.h"

#include <QPainter>

namespace {
// All sizes here are pixels of the button.
constexpr int kTextIndent = 36;   // the caption starts right of the icon
constexpr int kIconOffset = 10;   // the icon's top left inside the icon area
constexpr int kIconSize = 32;
constexpr int kFocusInset = 4;
}  // namespace

COwnButton::COwnButton(QWidget* parent) : QPushButton(parent) {}

void COwnButton::SetIconId(int iconId)
{
    iconId_ = iconId;
    update();
}

void COwnButton::DrawItem(QPainter& painter)
{
    const QRect item = rect();
    QRect iconArea = item;
    QRect textArea = item.adjusted(kTextIndent, 0, 0, 0);
    // Only icon and caption shift when pressed; the frame stays put.
    if (isDown()) {
        iconArea.translate(1, 1);
        textArea.translate(1, 1);
    }

    painter.setPen(QPen(Qt::black, 1));
    painter.setBrush(Qt::white);
    // Shrunk by one pixel right and below so the one-pixel pen stays inside the widget.
    painter.drawRoundedRect(item.adjusted(0, 0, -1, -1), 5, 5);

    const QString caption = text();
    // The icon is drawn only together with a caption.
    if (!caption.isEmpty()) {
        painter.setPen(Qt::black);
        painter.drawText(textArea, Qt::AlignCenter | Qt::TextSingleLine, caption);
        QIcon icon = pane_icons::FlowIcon(iconId_);
        if (!icon.isNull())
            icon.paint(&painter, QRect(iconArea.topLeft() + QPoint(kIconOffset, kIconOffset),
                                       QSize(kIconSize, kIconSize)));
    }

    if (hasFocus()) {
        painter.setPen(QPen(Qt::black, 1, Qt::DotLine));
        painter.setBrush(Qt::NoBrush);
        // Drawn four pixels inside each edge, within the rounded frame.
        painter.drawRect(item.adjusted(kFocusInset, kFocusInset, -kFocusInset - 1, -kFocusInset - 1));
    }
}

void COwnButton::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    DrawItem(painter);
}
