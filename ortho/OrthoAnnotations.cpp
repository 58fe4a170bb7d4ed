/*
 * Draws distance dimensions and area polygons over orthophoto images, in image pixels, and keeps
 * the state for editing them. SetEditMode, AddVertex and CloseAreaPolygon gather vertices in
 * current. Once askLabel accepts the proposed text, the feature is moved into dimensions or areas
 * and editing ends. Both DrawAnnotations overloads and DrawAnnotatedRows end in the painter
 * overload, which maps plane points through AnnotationWorldToImage. Nothing is drawn while extent
 * is null.
 */
#include "ortho/OrthoAnnotations.h"

#include "ortho/OrthoImageIO.h"
#include "ortho/OrthoPainting.h"
#include "section/Geometry.h"

#include <QImage>
#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kPi = 3.1415926535898;
constexpr double kHalfPi = 1.5707963267949;

// Metres per image pixel along y: the extent's height over the image's rows. It sizes the
// labels and the extension lines.
double MetresPerPixel(const OrthoExtent& e, int rows)
{
    // For example, 100 m over 2000 rows gives 0.05 m a pixel; zero rows give 0 instead of a
    // division by zero.
    return rows > 0 ? (e.maxY - e.minY) / rows : 0.0;
}

std::string Format(const char* format, double value)
{
    char text[64];
    // Output longer than 63 characters is cut off by snprintf.
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// The label font for an image of that size.
QFont LabelFont(QSize image, double metresPerPixel)
{
    return OrthoFont(AnnotationLabelHeight(metresPerPixel, image.width(), image.height()), true);
}

// The areas' hatch: yellow lines rising to the right, one pixel in eight. The pattern scales
// with the painter like everything else; where a screen pixel covers more than two image pixels
// its lines would alias into stripes, and their mean, yellow at an eighth, stands for them, as
// in the saved image scaled down.
QBrush AreaHatch(const QPainter& p)
{
    if (std::sqrt(std::fabs(p.worldTransform().determinant())) < 0.5)
        return QColor(255, 255, 0, 32);
    return QBrush(QColor(255, 255, 0), Qt::BDiagPattern);
}

void Marker(QPainter& p, const QPoint& c)
{
    // A circle of radius 10 image pixels, centred on c.
    p.drawEllipse(QRect(c.x() - 10, c.y() - 10, 20, 20));
}

}  // namespace

// The overlays' mapping, from plane coordinates: the pixels need not be square (the point
// plot's height is rounded up from its width).
QPoint AnnotationWorldToImage(const OrthoExtent& e, int cols, int rows, double x, double y)
{
    int px = 0, py = 0;
    // The plane point carries the extent's offset, and the mapping works on coordinates without
    // it.
    OrthoPixelMap(e, cols, rows).Map(x - e.offsetX, y - e.offsetY, px, py);
    return QPoint(px, py);
}

CPoint2D AnnotationImageToWorld(const OrthoExtent& e, int cols, int rows, int ix, int iy)
{
    double x = 0, y = 0;
    OrthoPixelMap(e, cols, rows).Centre(ix, iy, x, y);
    return CPoint2D(x + e.offsetX, y + e.offsetY, 0);
}

int AnnotationLabelHeight(double metresPerPixel, int imageWidth, int imageHeight)
{
    // 2f pixels with f = 40 e and e = 20 image pixels in metres: 80 pixels at 0.05 m a pixel.
    const double e = 20 * metresPerPixel;
    const int f = TruncPixel(40 * e);
    // A negative metres-per-pixel gives 0, which is the default size.
    const int height = std::max(2 * f, 0);
    // On coarse extents that would be most of the image; a label keeps to a twentieth of it.
    const int cap = std::max(std::min(imageWidth, imageHeight) / 20, 1);
    return std::min(height, cap);
}

double PolygonArea(const std::vector<CPoint2D>& v)
{
    // Trapezoid sum over each edge, the last vertex wrapping to the first. The unit square
    // (0,0),(1,0),(1,1),(0,1) sums to -2, so its area is 1. Fewer than three vertices give 0.
    double s = 0.0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        const std::size_t j = i + 1 == v.size() ? 0 : i + 1;
        s += (v[j].x - v[i].x) * (v[j].y + v[i].y);
    }
    return std::fabs(s) / 2;
}

void COrthoAnnotations::SetEditMode(int mode)
{
    // Choosing the same mode again gives 0. The vertices in progress are dropped in either case.
    editMode = mode == editMode ? 0 : mode;
    current = Feature2D();
    if (editMode == 1)
        showDimensions = 1;
    if (editMode == 2)
        showAreas = 1;
    // Called only after the new mode and show flags are set, so the owner reads the final state.
    OnEditModeChanged();
}

void COrthoAnnotations::AddVertex(const CPoint2D& p)
{
    if (editMode == 2) {
        current.vertex.push_back(p);
        return;
    }
    if (editMode != 1)
        return;
    current.vertex.push_back(p);
    // The first two vertices are the measured segment; the third only places the dimension line.
    if (current.vertex.size() < 3)
        return;
    std::string text = Format("%.2lfm", Distance2D(current.vertex[0], current.vertex[1]));
    // Without askLabel, or when it is cancelled, nothing is stored, but editing still ends below.
    if (askLabel && askLabel(text)) {
        current.text = text;
        dimensions.push_back(current);
    }
    current = Feature2D();
    editMode = 0;
}

void COrthoAnnotations::CloseAreaPolygon()
{
    if (editMode != 2 || current.vertex.size() < 3)
        return;
    // Square metres over 10000 give hectares: 25000 m² gives "2.50 ha".
    std::string text = Format("%.2lf ha", PolygonArea(current.vertex) / 10000);
    if (askLabel && askLabel(text)) {
        current.text = text;
        areas.push_back(current);
    }
    current = Feature2D();
    editMode = 0;
}

void COrthoAnnotations::DrawAnnotations(QImage& image) const
{
    if (!extent || image.isNull())
        return;
    QPainter p(&image);
    DrawAnnotations(p, image.size());
}

void COrthoAnnotations::DrawAnnotatedRows(const QImage& image, int top, QImage& strip) const
{
    CopyImageRows(image, top, strip);
    QPainter p(&strip);
    // Strip row 0 is image row top, and the whole image's size keeps the mapping the same as for
    // the full image.
    p.translate(0, -top);
    DrawAnnotations(p, image.size());
}

void COrthoAnnotations::DrawAnnotations(QPainter& p, QSize size) const
{
    if (!extent || size.isEmpty())
        return;
    p.save();
    p.setBrush(Qt::white);
    p.setBackground(Qt::white);
    // Opaque white background behind the label text.
    p.setBackgroundMode(Qt::OpaqueMode);
    auto pen = [](const QColor& c) { return QPen(c, 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); };
    p.setPen(pen(QColor(0, 0, 0)));
    // The feature being edited is drawn in black, before the shown lists.
    if (editMode == 1)
        DrawDimension(p, current, size);
    else if (editMode == 2)
        DrawArea(p, current, true, size);
    if (showDimensions) {
        p.setPen(pen(QColor(255, 0, 0)));
        for (const Feature2D& f : dimensions)
            DrawDimension(p, f, size);
    }
    if (showAreas) {
        p.setPen(pen(QColor(255, 255, 0)));
        for (const Feature2D& f : areas)
            DrawArea(p, f, false, size);
    }
    p.restore();
}

void COrthoAnnotations::DrawDimension(QPainter& p, const Feature2D& f, QSize size) const
{
    const OrthoExtent& e = *extent;
    auto image = [&](const CPoint2D& v) { return AnnotationWorldToImage(e, size.width(), size.height(), v.x, v.y); };
    // While the dimension is being drawn, only markers and the segments so far are drawn.
    if (f.vertex.size() < 3) {
        for (std::size_t i = 0; i < f.vertex.size(); ++i) {
            Marker(p, image(f.vertex[i]));
            if (i > 0)
                p.drawLine(image(f.vertex[i - 1]), image(f.vertex[i]));
        }
        return;
    }
    const CPoint2D& a = f.vertex[0];
    const CPoint2D& b = f.vertex[1];
    const CPoint2D& c = f.vertex[2];
    const double t = MetresPerPixel(e, size.height());
    CPoint2D foot;
    // d is the distance of c from line ab; the extension lines reach 20 image pixels beyond it.
    PerpendicularFoot(a, b, c, foot);
    const double d = Distance2D(c, foot);
    const double d2 = d + 20 * t;
    // Twice the signed area of triangle abc, positive when c lies left of a to b. The normal is
    // turned that way, so u points towards c: for a(0,0), b(1,0), c(0.5,1), u is (0,1).
    const double turn = (a.x - b.x) * (a.y + b.y) + (b.x - c.x) * (b.y + c.y) + (c.x - a.x) * (c.y + a.y);
    const double side = turn > 0 ? 1.0 : -1.0;
    const double angle = std::atan2(b.y - a.y, b.x - a.x) + kHalfPi * side;
    const CPoint2D u(std::cos(angle), std::sin(angle));
    // a1-b1 is the dimension line at c's distance; a2 and b2 end the extension lines.
    const CPoint2D a1 = a + u * d, b1 = b + u * d, a2 = a + u * d2, b2 = b + u * d2;
    p.drawLine(image(a), image(a2));
    p.drawLine(image(b), image(b2));
    p.drawLine(image(a1), image(b1));

    double textAngle = std::atan2(b.y - a.y, b.x - a.x);
    // Folds the angle into -90..90 degrees so the text is never upside down: 135 degrees becomes
    // -45.
    if (textAngle > kHalfPi)
        textAngle -= kPi;
    if (textAngle < -kHalfPi)
        textAngle += kPi;
    p.save();
    p.setFont(LabelFont(size, t));
    p.setPen(QColor(255, 0, 0));
    const QPoint anchor = image((a2 + b2) * 0.5);
    DrawTextAt(p, QString::fromStdString(f.text), anchor.x(), anchor.y(), TextAlign::CenterBottom,
               TruncPixel(textAngle / kPi * 1800));
    p.restore();
}

void COrthoAnnotations::DrawArea(QPainter& p, const Feature2D& f, bool markers, QSize size) const
{
    if (f.vertex.empty())
        return;
    const OrthoExtent& e = *extent;
    QPolygon polygon;
    // The label goes at the centre of the bounding box, which for a concave polygon can lie
    // outside it.
    double minX = 9e32, minY = 9e32, maxX = -9e32, maxY = -9e32;
    for (const CPoint2D& v : f.vertex) {
        const QPoint pt = AnnotationWorldToImage(e, size.width(), size.height(), v.x, v.y);
        polygon << pt;
        minX = std::min(minX, v.x);
        maxX = std::max(maxX, v.x);
        minY = std::min(minY, v.y);
        maxY = std::max(maxY, v.y);
        if (markers)
            Marker(p, pt);
    }
    p.save();
    // Transparent, so the gaps of the hatch show the image rather than the white background.
    p.setBackgroundMode(Qt::TransparentMode);
    // The polygon being edited is outlined only; stored areas are hatched.
    p.setBrush(markers ? QBrush(Qt::NoBrush) : AreaHatch(p));
    p.drawPolygon(polygon);
    p.restore();
    p.save();
    p.setFont(LabelFont(size, MetresPerPixel(e, size.height())));
    p.setPen(QColor(0, 0, 0));
    const QPoint anchor =
        AnnotationWorldToImage(e, size.width(), size.height(), (minX + maxX) / 2, (minY + maxY) / 2);
    DrawTextAt(p, QString::fromStdString(f.text), anchor.x(), anchor.y(), TextAlign::CenterBottom);
    p.restore();
}
