#include "section/SectionCtrl.h"

#include <QImage>
#include <QPaintEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

namespace {

// Near-black: the red component 4 tells it apart from true black.
const QRgb kBackground = qRgb(4, 0, 0);

// Where (x, y) lies outside the box: bits for left, right, above, below.
int OutCode(double x, double y, double x0, double y0, double x1, double y1)
{
    return (x < x0 ? 1 : 0) | (x > x1 ? 2 : 0) | (y < y0 ? 4 : 0) | (y > y1 ? 8 : 0);
}

// Cohen-Sutherland: clips the segment p-q to the box; false when it misses the box. A moved end
// is computed from the other end, so an end far outside costs no precision when the other end
// is near, and axis-parallel segments stay exact.
bool ClipToBox(double& px, double& py, double& qx, double& qy, double x0, double y0, double x1,
               double y1)
{
    for (int step = 0; step < 8; ++step) {
        const int cp = OutCode(px, py, x0, y0, x1, y1);
        const int cq = OutCode(qx, qy, x0, y0, x1, y1);
        if ((cp | cq) == 0)
            return true;
        if ((cp & cq) != 0)
            return false;
        const bool moveP = cp != 0;
        double& mx = moveP ? px : qx;
        double& my = moveP ? py : qy;
        const double ox = moveP ? qx : px;
        const double oy = moveP ? qy : py;
        const int code = moveP ? cp : cq;
        if (code & 1) {
            my = oy + (my - oy) * (x0 - ox) / (mx - ox);
            mx = x0;
        } else if (code & 2) {
            my = oy + (my - oy) * (x1 - ox) / (mx - ox);
            mx = x1;
        } else if (code & 4) {
            mx = ox + (mx - ox) * (y0 - oy) / (my - oy);
            my = y0;
        } else {
            mx = ox + (mx - ox) * (y1 - oy) / (my - oy);
            my = y1;
        }
    }
    // Rounding can leave an end a hair outside after a corner: close enough to draw.
    px = std::clamp(px, x0, x1);
    py = std::clamp(py, y0, y1);
    qx = std::clamp(qx, x0, x1);
    qy = std::clamp(qy, y0, y1);
    return true;
}

}  // namespace

CSectionCtrl::CSectionCtrl(QWidget* parent) : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void CSectionCtrl::OnPaint(QImage& image) const
{
    image.fill(kBackground);
    const int width = image.width();
    const int height = image.height();
    const double rangeX = boundsMax.x - boundsMin.x;
    const double rangeY = boundsMax.y - boundsMin.y;
    if (sectionPoints.size() < 2 || width <= 0 || height <= 0)
        return;
    // A level section (or one at a single station) still has the other axis to scale by.
    const double scaleX = rangeX > 0 ? width / rangeX : std::numeric_limits<double>::infinity();
    const double scaleY = rangeY > 0 ? height / rangeY : std::numeric_limits<double>::infinity();
    const double scale = std::min(scaleX, scaleY);
    if (!std::isfinite(scale))
        return;
    const double centreX = width / 2;
    const double centreY = height / 2;
    const double midX = (boundsMin.x + boundsMax.x) * 0.5;
    const double midY = (boundsMin.y + boundsMax.y) * 0.5;
    auto mapX = [&](double station) { return centreX + (station - midX) * scale; };
    auto mapY = [&](double h) { return centreY - (h - midY) * scale; };

    for (const SectionPoint& sp : sectionPoints) {
        const double x = mapX(sp.position.x);
        const double y = mapY(sp.position.y);
        // Truncation toward zero: (-1, 0) lands on pixel 0; checked before any cast.
        if (!(x > -1.0 && x < width && y > -1.0 && y < height))
            continue;
        image.setPixel(static_cast<int>(x), static_cast<int>(y),
                       qRgb(sp.point.r, sp.point.g, sp.point.b));
    }

    QPainter painter(&image);
    painter.setPen(QPen(QColor(255, 0, 0), 1, Qt::SolidLine));
    // Vertices far outside are clipped in doubles, so no coordinate overflows an int.
    const double x0 = -2.0, y0 = -2.0, x1 = width + 2.0, y1 = height + 2.0;
    for (const std::vector<CPoint2D>& line : groundLines) {
        for (std::size_t i = 0; i + 1 < line.size(); ++i) {
            double px = std::trunc(mapX(line[i].x)), py = std::trunc(mapY(line[i].y));
            double qx = std::trunc(mapX(line[i + 1].x)), qy = std::trunc(mapY(line[i + 1].y));
            if (!std::isfinite(px) || !std::isfinite(py) || !std::isfinite(qx) ||
                !std::isfinite(qy) || !ClipToBox(px, py, qx, qy, x0, y0, x1, y1))
                continue;
            painter.drawLine(QPointF(px, py), QPointF(qx, qy));
        }
    }
}

void CSectionCtrl::paintEvent(QPaintEvent*)
{
    QImage image(size(), QImage::Format_RGB32);
    OnPaint(image);
    QPainter(this).drawImage(0, 0, image);
}
