/*
 * Provides the fonts, the text placement and the darkened box used for orthophoto labels.
 * DrawTextAt measures the text, shifts it by none, half or all of its advance, and draws it in a
 * translated, rotated frame that save/restore undoes.
 */
#include "ortho/OrthoPainting.h"

#include <QFontMetrics>
#include <QPainter>
#include <QRect>

#include <cmath>

QFont OrthoFont(int height, bool bold, bool proportional)
{
    QFont font(proportional ? "IPAPGothic" : "IPAGothic");
    font.setStyleHint(QFont::Monospace);
    if (height > 0)
        font.setPixelSize(height);
    font.setBold(bold);
    return font;
}

QFont OrthoPointFont(int tenths)
{
    // 96 / 720 turns tenths of a point into pixels at 96 dpi: 120 tenths give 16 pixels.
    return OrthoFont(int(std::lround(tenths * 96.0 / 720.0)), false);
}

void DrawTextAt(QPainter& painter, const QString& text, int x, int y, TextAlign align, int tenthsDegree)
{
    if (text.isEmpty())
        return;
    const QFontMetrics metrics(painter.font());
    const int w = metrics.horizontalAdvance(text);
    int dx = 0;
    if (align == TextAlign::CenterBottom)
        dx = -w / 2;
    else if (align == TextAlign::RightBottom)
        dx = -w;
    painter.save();
    painter.translate(x, y);
    if (tenthsDegree != 0)
        painter.rotate(-tenthsDegree / 10.0);
    // Putting the baseline at -descent places the glyphs' lowest edge at y.
    painter.drawText(dx, -metrics.descent(), text);
    painter.restore();
}

void BlendLabelBox(QPainter& painter, const QRect& box)
{
    painter.save();
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.fillRect(box.normalized(), QColor(0, 0, 0, 100));
    painter.restore();
}
