/*
 * Supplies the toolbar icon for each command id. The file and help commands use the current
 * style's standard icons, the four work-flow commands reuse the pane icons, and the rest are
 * painted at run time on a 32×32 transparent pixmap. An id with no case gets a null QIcon.
 */
#include "frame/ToolbarIcons.h"

#include "frame/CommandIds.h"
#include "frame/panes/PaneIcons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QStyle>

namespace {

constexpr int kSize = 32;

// Each draw lambda paints in pixmap coordinates from 0 to 32. Filling with transparency first lets
// every unpainted pixel show the toolbar's background.
template <typename Draw>
QIcon Drawn(Draw draw)
{
    QPixmap pixmap(kSize, kSize);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    draw(p);
    return QIcon(pixmap);
}

// The icon follows whichever QStyle the application uses at call time.
QIcon Standard(QStyle::StandardPixmap which) { return QApplication::style()->standardIcon(which); }

// The ball is centred at (12, 22) with radius 6, so it spans y 16 to 28. When flag is set, the
// pole rises from the ball's top at y 16 to y 4, and a triangular pennant reaching x 24 hangs from
// its tip.
QIcon Sphere(const QColor& colour, bool flag)
{
    return Drawn([&](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawEllipse(QPointF(12, 22), 6, 6);
        if (flag) {
            p.setPen(QPen(Qt::black, 1.5));
            p.drawLine(QPointF(12, 16), QPointF(12, 4));
            p.setBrush(QColor(230, 0, 200));
            p.drawPolygon(QPolygonF({QPointF(12, 4), QPointF(24, 7), QPointF(12, 10)}));
        }
    });
}

// The body spans x 4 to 28 and y 10 to 26. The small rectangle from y 6 to 10 sits on top of it,
// and a white lens of radius 5 is centred on the body at (16, 18).
QIcon Camera()
{
    return Drawn([](QPainter& p) {
        p.setPen(QPen(Qt::black, 1.5));
        p.setBrush(QColor(250, 220, 60));
        p.drawRoundedRect(QRectF(4, 10, 24, 16), 3, 3);
        p.drawRect(QRectF(10, 6, 8, 4));
        p.setBrush(Qt::white);
        p.drawEllipse(QPointF(16, 18), 5, 5);
    });
}

// The red cross is centred at (10, 10) in the upper left, and the bold "xyz" fills the lower right
// of the pixmap.
QIcon Coordinates()
{
    return Drawn([](QPainter& p) {
        p.setPen(QPen(Qt::red, 2));
        p.drawLine(QPointF(10, 4), QPointF(10, 16));
        p.drawLine(QPointF(4, 10), QPointF(16, 10));
        p.setPen(Qt::black);
        QFont font = p.font();
        font.setPixelSize(11);
        font.setBold(true);
        p.setFont(font);
        p.drawText(QRectF(8, 16, 24, 16), Qt::AlignCenter, "xyz");
    });
}

// One line runs between the corners, and each end carries a filled red triangle as its arrowhead.
QIcon Distance()
{
    return Drawn([](QPainter& p) {
        p.setPen(QPen(Qt::red, 2));
        p.drawLine(QPointF(5, 22), QPointF(27, 10));
        p.setBrush(Qt::red);
        p.drawPolygon(QPolygonF({QPointF(4, 23), QPointF(10, 16), QPointF(12, 22)}));
        p.drawPolygon(QPolygonF({QPointF(28, 9), QPointF(20, 10), QPointF(22, 16)}));
    });
}

QIcon DeletePoints()
{
    return Drawn([](QPainter& p) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(40, 150, 40));
        // The positions step by 7 across modulo 22 and by 11 down modulo 20. For i = 0, 1 and 3
        // this gives (5, 6), (12, 17) and (26, 19). All twelve x values are distinct, ranging from
        // 5 to 26, and y stays between 6 and 25.
        for (int i = 0; i < 12; ++i)
            p.drawEllipse(QPointF(5 + (i * 7) % 22, 6 + (i * 11) % 20), 1.6, 1.6);
        p.setPen(QPen(Qt::black, 1.2, Qt::DashLine));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(8, 8, 16, 14));
        p.setPen(QPen(Qt::red, 2.5));
        p.drawLine(QPointF(11, 11), QPointF(21, 19));
        p.drawLine(QPointF(21, 11), QPointF(11, 19));
    });
}

// The red polyline stands for the section line. With crossLines, three blue strokes cross its
// segments to show the cross sections.
QIcon SectionLine(bool crossLines)
{
    return Drawn([crossLines](QPainter& p) {
        QPainterPath line;
        line.moveTo(3, 24);
        line.lineTo(12, 12);
        line.lineTo(20, 18);
        line.lineTo(29, 6);
        p.setPen(QPen(Qt::red, 2));
        p.drawPath(line);
        if (crossLines) {
            p.setPen(QPen(Qt::blue, 1.5));
            p.drawLine(QPointF(4, 14), QPointF(12, 22));
            p.drawLine(QPointF(13, 8), QPointF(19, 24));
            p.drawLine(QPointF(20, 8), QPointF(28, 16));
        }
    });
}

}  // namespace

QIcon ToolbarIcon(int id)
{
    // Each case returns a freshly built icon, so painted icons are redrawn on every call.
    switch (id) {
    case cmd::FileNew: return Standard(QStyle::SP_FileIcon);
    case cmd::FileOpen: return Standard(QStyle::SP_DialogOpenButton);
    case cmd::FileSave: return Standard(QStyle::SP_DialogSaveButton);
    case cmd::SelectPhotos: return pane_icons::FlowIcon(pane_icons::kSelectPhotos);
    case cmd::GcpAddDelete: return pane_icons::FlowIcon(pane_icons::kGcpAddDelete);
    case cmd::GcpEditor: return pane_icons::FlowIcon(pane_icons::kGcpCoordinates);
    case cmd::StartCalculation: return pane_icons::FlowIcon(pane_icons::kStartCalculation);
    case cmd::ShowGcp3D: return Sphere(QColor(255, 0, 128), true);
    case cmd::ShowCameras: return Camera();
    case cmd::ShowPointCoordinates: return Coordinates();
    case cmd::ShowDistance: return Distance();
    case cmd::DeletePoints: return DeletePoints();
    case cmd::CreateSection: return SectionLine(false);
    case cmd::CreateCrossSections: return SectionLine(true);
    case cmd::AppAbout: return Standard(QStyle::SP_MessageBoxQuestion);
    default: return QIcon();
    }
}
