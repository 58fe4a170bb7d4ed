/*
 * Draws the pane icons at run time. Work-flow icons are 32 pixels, painted antialiased on a
 * transparent image; tree icons are 16 pixels, painted on an opaque image filled with a key colour
 * that Keyed then masks out. DrawPhoto and DrawGcpMark are shared shapes scaled to the rectangle
 * or radius they get. An unknown work-flow id gives a null icon.
 */
#include "frame/panes/PaneIcons.h"

#include "frame/panes/MakeColorRef.h"

#include <cmath>
#include <QBitmap>
#include <QImage>
#include <QPainter>
#include <QPainterPath>

namespace pane_icons {
namespace {


// Tree icon pixels of exactly this colour become transparent, so drawings must not use it.
const QColor kTransparentKey = ColorFromRef(MakeColorRef(255, 0, 255));

QPixmap Keyed(const QImage& image)
{
    QPixmap pixmap = QPixmap::fromImage(image);
    pixmap.setMask(pixmap.createMaskFromColor(kTransparentKey, Qt::MaskInColor));
    return pixmap;
}

// A photo: a framed picture with a mountain and a sun.
void DrawPhoto(QPainter& p, const QRectF& r, const QColor& frame, const QColor& sky)
{
    // The frame pen scales with the picture: 22 pixels wide gives a pen of 1.375.
    p.setPen(QPen(frame, r.width() / 16.0));
    p.setBrush(sky);
    p.drawRect(r);
    QPainterPath hill;
    hill.moveTo(r.left(), r.bottom());
    hill.lineTo(r.left() + r.width() * 0.4, r.top() + r.height() * 0.45);
    hill.lineTo(r.left() + r.width() * 0.65, r.top() + r.height() * 0.7);
    hill.lineTo(r.left() + r.width() * 0.8, r.top() + r.height() * 0.55);
    hill.lineTo(r.right(), r.bottom());
    hill.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 140, 60));
    p.drawPath(hill);
    p.setBrush(QColor(250, 200, 40));
    // The sun sits three quarters across and about a quarter down, with a radius of a tenth of the
    // width.
    p.drawEllipse(QPointF(r.left() + r.width() * 0.75, r.top() + r.height() * 0.28), r.width() * 0.1,
                  r.width() * 0.1);
}

// A ground control mark: a cross in a circle.
void DrawGcpMark(QPainter& p, const QPointF& c, double radius, const QColor& color)
{
    p.setPen(QPen(color, 2.0));
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(c, radius, radius);
    // The arms reach 1.3 radii, past the circle.
    p.drawLine(QPointF(c.x() - radius * 1.3, c.y()), QPointF(c.x() + radius * 1.3, c.y()));
    p.drawLine(QPointF(c.x(), c.y() - radius * 1.3), QPointF(c.x(), c.y() + radius * 1.3));
}

QPixmap DrawFlow(int iconId)
{
    // A transparent start lets antialiased edges blend with any background.
    QImage image(32, 32, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    switch (iconId) {
    case kArrowDown: {
        QPolygonF arrow({{10, 2}, {22, 2}, {22, 16}, {29, 16}, {16, 30}, {3, 16}, {10, 16}});
        p.setPen(QPen(QColor(40, 80, 160), 1.0));
        p.setBrush(QColor(90, 140, 220));
        p.drawPolygon(arrow);
        break;
    }
    case kSelectPhotos:
        DrawPhoto(p, QRectF(6, 2, 22, 17), Qt::darkGray, QColor(170, 210, 250));
        DrawPhoto(p, QRectF(2, 12, 22, 17), Qt::black, QColor(170, 210, 250));
        break;
    case kGcpAddDelete:
        DrawPhoto(p, QRectF(2, 5, 28, 22), Qt::black, QColor(170, 210, 250));
        DrawGcpMark(p, QPointF(14, 17), 5, Qt::red);
        break;
    case kGcpCoordinates: {
        p.setPen(QPen(Qt::black, 1.0));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(3, 3, 26, 26));
        p.setPen(QPen(QColor(60, 60, 60), 1.0));
        // Lines at y 9, 14, 19 and 24 give a header row and four rows below it.
        for (int y = 9; y < 29; y += 5)
            p.drawLine(QPointF(3, y), QPointF(29, y));
        p.drawLine(QPointF(11, 3), QPointF(11, 29));
        DrawGcpMark(p, QPointF(7, 6), 2, Qt::red);
        break;
    }
    case kStartCalculation: {
        p.setPen(QPen(QColor(20, 110, 40), 1.0));
        p.setBrush(QColor(50, 180, 80));
        p.drawPolygon(QPolygonF({{8, 4}, {28, 16}, {8, 28}}));
        break;
    }
    case kShowCloud: {
        p.setPen(Qt::NoPen);
        // A fixed scatter of coloured points forming a mound.
        unsigned seed = 12345;
        for (int i = 0; i < 160; ++i) {
            // A linear congruential step; unsigned arithmetic wraps modulo 2^32.
            seed = seed * 1103515245u + 12345u;
            // Sixteen middle bits scaled to 0..1.
            double u = ((seed >> 8) & 0xffff) / 65535.0;
            seed = seed * 1103515245u + 12345u;
            double v = ((seed >> 8) & 0xffff) / 65535.0;
            double x = 3 + u * 26;
            // The mound peaks in the middle: u 0.5 gives a top of 8, u 0 or 1 gives 28.
            double top = 28 - 20 * (1 - std::abs(u - 0.5) * 2);
            double y = top + v * (28 - top);
            // Hue falls with height: y 28 gives 120 (green), y 8 gives 40 (orange).
            p.setBrush(QColor::fromHsv(static_cast<int>(120 - (28 - y) * 4) % 360, 200, 200));
            p.drawEllipse(QPointF(x, y), 0.9, 0.9);
        }
        break;
    }
    default:
        // FlowIcon turns this null pixmap into a null icon.
        return QPixmap();
    }
    return QPixmap::fromImage(image);
}

QImage TreeImage()
{
    // No alpha channel; transparency comes only from the key mask.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(kTransparentKey);
    return image;
}

}  // namespace

QIcon FlowIcon(int iconId)
{
    QPixmap pixmap = DrawFlow(iconId);
    return pixmap.isNull() ? QIcon() : QIcon(pixmap);
}

QIcon TreeFolderIcon()
{
    QImage image = TreeImage();
    {
        QPainter p(&image);
        p.setPen(QColor(150, 110, 20));
        p.setBrush(QColor(240, 200, 90));
        // The folder's tab, then its body.
        p.drawRect(1, 3, 6, 2);
        p.drawRect(1, 5, 13, 9);
    }
    return QIcon(Keyed(image));
}

QIcon TreePhotoIcon()
{
    QIcon icon;
    // The selected-mode pixmap, with other frame and sky colours, is what views use for a selected
    // photo node.
    for (bool selected : {false, true}) {
        QImage image = TreeImage();
        {
            QPainter p(&image);
            DrawPhoto(p, QRectF(1, 3, 13, 10), selected ? QColor(0, 0, 160) : Qt::black,
                      selected ? QColor(255, 230, 120) : QColor(170, 210, 250));
        }
        icon.addPixmap(Keyed(image), selected ? QIcon::Selected : QIcon::Normal);
    }
    return icon;
}

}  // namespace pane_icons
