// The overlay pass of both orthophoto renderers: GCPs, cameras, scale bar, section lines,
// the "points" set with coordinate labels and the "arrows" set as dimension lines. Each
// overlay leaves the pen and brush it selects for the next one, as the marks of "points"
// show (outlined black after the scale bar unless the section lines reselected the red pen).
#include "ortho/OrthoModel.h"

#include "ortho/OrthoPainting.h"
#include "project/ProjectData.h"
#include "section/SectionModel.h"
#include "section/SectionValues.h"
#include "view/DegToRad.h"
#include "view/LineSets.h"

#include <QPainter>
#include <QPolygon>

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace {

constexpr double kPi = 3.1415926535898;
const QColor kRed(254, 0, 0);
const QColor kDarkRed(206, 0, 0);
const QColor kNearWhite(254, 254, 254);
const QColor kYellow(254, 254, 0);
const QColor kLabelRed(200, 0, 0);
const QColor kBrightRed(255, 0, 0);

QPen SolidPen(const QColor& colour, int width)
{
    QPen pen(colour, width, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin);
    return pen;
}

// Axis-parallel line from (x0, y) to (x1, y), end pixel excluded.
void HLine(QPainter& p, int x0, int x1, int y, const QColor& colour)
{
    // Ends may come in either order; equal ends draw nothing.
    if (x1 < x0)
        std::swap(x0, x1);
    if (x1 > x0)
        p.fillRect(QRect(x0, y, x1 - x0, 1), colour);
}

void VLine(QPainter& p, int x, int y0, int y1, const QColor& colour)
{
    if (y1 < y0)
        std::swap(y0, y1);
    if (y1 > y0)
        p.fillRect(QRect(x, y0, 1, y1 - y0), colour);
}

// Rectangle from corner to corner, right and bottom edges excluded.
QRect Box(int x0, int y0, int x1, int y1)
{
    // Corners may come in any order: Box(5, 8, 1, 2) is the 4 x 6 rectangle at (1, 2).
    return QRect(QPoint(std::min(x0, x1), std::min(y0, y1)), QSize(std::abs(x1 - x0), std::abs(y1 - y0)));
}

// Arguments the format does not use are ignored, and output past 255 characters is cut off.
QString Text(const char* format, double a, double b = 0, double c = 0)
{
    char text[256];
    std::snprintf(text, sizeof text, format, a, b, c);
    return QString::fromUtf8(text);
}

// Converts radians to the tenths of a degree that DrawTextAt turns by: pi / 2 gives 900.
int Escapement(float angle)
{
    return TruncPixel(angle / kPi * 1800);
}

}  // namespace

// Takes the largest length of 5, 2 or 1 times 10^k, with k from 10 down to -3, that lies below
// width / 1.2. A width of 100 gives 50 in five divisions of 10; a width of 3 gives 2 in four
// divisions labelled "0.5". If none fits, length keeps its ScaleBarChoice default.
ScaleBarChoice ChooseScaleBar(double width)
{
    ScaleBarChoice choice;
    int d = 1;
    bool found = false;
    for (int k = 10; k >= -3 && !found; --k) {
        for (int candidate : {5, 2, 1}) {
            if (width / 1.2 > candidate * std::pow(10.0, k)) {
                d = candidate;
                choice.length = candidate * std::pow(10.0, k);
                found = true;
                break;
            }
        }
    }
    // A length led by 2 splits in four, so each division is 1, 0.5 or 0.2 times a power of ten:
    // one significant digit.
    choice.divisions = d == 2 ? 4 : 5;
    // As many decimals as the division's one significant digit needs: a bar of 2 m has
    // divisions of 0.5 m, which no decimals would print as "0".
    const double division = choice.length / choice.divisions;
    // The 1e-9 lifts a logarithm that lands just under an integer, so a division of 0.1 gets one
    // decimal, not two.
    const int decimals = std::max(0, -int(std::floor(std::log10(division) + 1e-9)));
    char text[64];
    std::snprintf(text, sizeof text, "%.*lf", decimals, division);
    choice.label = text;
    return choice;
}

// The point plot takes x and y as given; other frames add the view offset, summed in double so
// that a large offset is not rounded to float.
void COrthoModel::LocalToPixel(float x, float y, OrthoFrame frame, int penWidth, int& px, int& py) const
{
    if (frame == OrthoFrame::PointPlot) {
        WorldToStroke(x, y, penWidth, px, py);
        return;
    }
    const Eigen::Vector3d g = ViewOffset();
    WorldToStroke(double(x) + g.x(), double(y) + g.y(), penWidth, px, py);
}

// The order matters: GCP crosses use the red 2-pixel pen set here, and points inherit whatever pen
// the scale bar and section lines leave.
void COrthoModel::DrawOverlays(QImage& image, OrthoFrame frame)
{
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(SolidPen(kRed, 2));
    p.setBrush(kRed);
    const int m = 4;
    // The font is width / 8 tenths of a point: a 6000-pixel image gets 750 tenths, which
    // OrthoPointFont turns into 100 pixels.
    const QFont base = OrthoPointFont(image.width() / 8);
    p.setFont(base);

    if (overlays.gcp)
        DrawGcps(p, frame, m, base);
    if (overlays.cameras)
        DrawCameras(p, frame, m, base);
    if (overlays.scaleBar)
        DrawScaleBar(p, frame, base);
    if (overlays.sectionLines)
        DrawSectionLines(p, frame);
    if (overlays.points)
        DrawPoints(p, frame);
    if (overlays.arrows)
        DrawArrows(p, frame);
}

void COrthoModel::DrawGcps(QPainter& p, OrthoFrame frame, int m, const QFont& base)
{
    if (!document_.project)
        return;
    p.setFont(base);
    const int pen = p.pen().width();
    for (const auto& [number, gcp] : document_.project->gcps) {
        int px = 0, py = 0;
        // The point plot is drawn in coordinates less offset; other frames take GCP coordinates as
        // they are.
        if (frame == OrthoFrame::PointPlot)
            WorldToStroke(gcp.X - offset[0], gcp.Y - offset[1], pen, px, py);
        else
            WorldToStroke(gcp.X, gcp.Y, pen, px, py);
        // setPen with a colour gives a 1-pixel pen, so it is scoped by save/restore and the
        // crosses keep the 2-pixel pen.
        p.save();
        p.setPen(kRed);
        DrawTextAt(p, QString::number(number), px + m + 2, py + 2 * m, TextAlign::LeftBottom);
        p.restore();
        p.drawLine(px - m, py - m, px + m, py + m);
        p.drawLine(px + m, py - m, px - m, py + m);
    }
}

void COrthoModel::DrawCameras(QPainter& p, OrthoFrame frame, int m, const QFont& base)
{
    if (!document_.project)
        return;
    // 5 x 5 sprite: 0 not drawn, 1 red, 2 dark red, 3 near-white.
    static const int sprite[25] = {0, 1, 2, 2, 0, 1, 1, 1, 1, 2, 1, 1, 1, 1, 2,
                                   1, 3, 1, 1, 1, 0, 1, 1, 1, 0};
    const QColor colours[4] = {QColor(), kRed, kDarkRed, kNearWhite};
    const CProjectData& project = *document_.project;
    // Unit of the label box, which is (length + 1) units wide and 2 units tall: an 1150-pixel
    // image and an 8-character name give 90 by 20 pixels.
    const double u = p.device()->width() / 115.0;
    p.setFont(base);
    for (const CameraPose& pose : project.cameraPoses) {
        int px = 0, py = 0;
        if (frame == OrthoFrame::PointPlot)
            WorldToPixel(pose.center[0] - offset[0], pose.center[1] - offset[1], px, py);
        else
            WorldToPixel(pose.center[0], pose.center[1], px, py);
        // Entry i is column i % 5 and row i / 5, shifted by 2 so the middle pixel lands on the
        // camera; zero entries leave the image untouched.
        for (int i = 0; i < 25; ++i) {
            if (sprite[i])
                p.fillRect(QRect(px + i % 5 - 2, py + i / 5 - 2, 1, 1), colours[sprite[i]]);
        }
        // A key outside the image list keeps its sprite but gets no label.
        if (pose.key < 0 || pose.key >= int(project.images.size()))
            continue;
        const std::string& path = project.images[pose.key];
        const std::size_t slash = path.rfind('/');
        if (slash == std::string::npos)
            continue;
        std::string name = path.substr(slash + 1);
        // Drops the last four characters; a name of four characters or fewer becomes empty, and
        // DrawTextAt draws nothing for it.
        name = name.size() > 4 ? name.substr(0, name.size() - 4) : std::string();
        const double len = double(name.size());
        BlendLabelBox(p, QRect(px + m + 2, TruncPixel(py + 2 * m - 1.7 * u), TruncPixel((len + 1) * u),
                               TruncPixel(2 * u)));
        p.save();
        p.setPen(kYellow);
        DrawTextAt(p, QString::fromStdString(name), px + m + 2, py + 2 * m + 1, TextAlign::LeftBottom);
        p.restore();
    }
}

// The bar is centred at the bottom of the image with alternately solid divisions, and the length
// of one division is printed over the first. It leaves a black 1-pixel pen, so later point marks
// are outlined in black.
void COrthoModel::DrawScaleBar(QPainter& p, OrthoFrame frame, const QFont& base)
{
    const QColor black(0, 0, 0);
    p.setPen(SolidPen(black, 1));
    const double w = extent.maxX - extent.minX;
    // An empty or degenerate extent has no scale.
    if (!(w > 0) || !std::isfinite(w))
        return;
    const int W = p.device()->width();
    const int H = p.device()->height();
    const ScaleBarChoice bar = ChooseScaleBar(w);
    // Half the bar in pixels. With W = 1000 and w = 100, the 50-unit bar is 500 pixels, so h =
    // 250, and five divisions give q = 100, with ticks from 250 to 750.
    const double h = bar.length * (W / w) * 0.5;
    const int n = bar.divisions;
    const double q = 2 * h / n;
    // A zero q would never advance the tick loop.
    if (!(q > 0) || !std::isfinite(q))
        return;
    const bool mosaic = frame == OrthoFrame::Mosaic;
    const int cx = W / 2;
    const int cy = mosaic ? H - 50 : H - 20;
    const int left = TruncPixel(cx - h), right = TruncPixel(cx + h);
    if (mosaic) {
        p.setBrush(Qt::white);
        p.fillRect(Box(left, cy, right, cy - 10), Qt::white);
        HLine(p, left, right, cy - 10, black);
        HLine(p, left, right, cy - 1, black);
        VLine(p, left, cy - 10, cy, black);
        VLine(p, right - 1, cy - 10, cy, black);
        p.setBrush(Qt::black);
    } else {
        HLine(p, left, right, cy, black);
        HLine(p, left, right, cy - 3, black);
    }
    int i = 0;
    // The 1e-5 slack keeps the last tick at cx + h despite accumulated rounding, so n + 1 ticks
    // are drawn.
    for (double x = cx - h; x <= cx + h + 1e-5; x += q, ++i) {
        const int tx = TruncPixel(x);
        VLine(p, tx, cy - (mosaic ? 20 : 5), cy, black);
        // Each odd tick fills back to the previous tick, so divisions 1, 3 and 5 are solid.
        if (i % 2 == 1) {
            const int fx = TruncPixel(x - q);
            if (mosaic) {
                p.fillRect(Box(fx, cy - 10, tx, cy), black);
            } else {
                HLine(p, fx, tx, cy - 1, black);
                HLine(p, fx, tx, cy - 2, black);
            }
        }
    }
    p.save();
    p.setFont(base);
    p.setPen(black);
    DrawTextAt(p, QString::fromStdString(bar.label), TruncPixel(cx - h + q / 2), cy - (mosaic ? 15 : 5),
               TextAlign::CenterBottom);
    p.restore();
}

void COrthoModel::DrawSectionLines(QPainter& p, OrthoFrame frame)
{
    // Reselected because the scale bar may have left a black 1-pixel pen; points drawn next are
    // then outlined in red.
    p.setPen(SolidPen(kRed, 2));
    Polyline3* line = sectionLines_ ? sectionLines_->GetCurrentLine() : nullptr;
    if (!line)
        return;
    const int pen = p.pen().width();
    QPolygon polyline;
    for (const LinePoint3& v : *line) {
        int px = 0, py = 0;
        LocalToPixel(v.x, v.y, frame, pen, px, py);
        polyline << QPoint(px, py);
    }
    if (polyline.size() > 1)
        p.drawPolyline(polyline);
    if (!multi_)
        return;

    // A model alone gives the cross lines; the remembered tolerance and sampling stay as the
    // section dialog left them.
    const SectionValues values = RememberedSectionValues();
    const Eigen::Vector3d o = frame == OrthoFrame::PointPlot
                                  ? Eigen::Vector3d(offset[0], offset[1], offset[2])
                                  : ViewOffset();
    CSectionModel model;
    model.SetRemembersValues(false);
    model.SetSource(SectionCloudView(cloud_.data(), cloud_.size()), SectionPolyline(line),
                    SectionOffset(o.x(), o.y(), o.z()));
    const int n = model.CountCrossSections(values.pitch);
    QFont font = OrthoFont(20, false);
    for (int i = 0; i < n; ++i) {
        model.MakeCrossSection(0, 1000, values.pitch, values.leftArm, values.rightArm, i);
        if (model.crossLine.size() < 2)
            continue;
        const SectionXYZ& a = model.crossLine[0];
        const SectionXYZ& b = model.crossLine[1];
        int ax = 0, ay = 0, bx = 0, by = 0;
        LocalToPixel(a.x, a.y, frame, pen, ax, ay);
        LocalToPixel(b.x, b.y, frame, pen, bx, by);
        p.drawLine(ax, ay, bx, by);
        // Measured with y up; DrawTextAt turns counter-clockwise, so the station label runs along
        // the line on screen.
        const float angle = std::atan2(b.y - a.y, b.x - a.x);
        p.save();
        p.setFont(font);
        p.setPen(kBrightRed);
        DrawTextAt(p, QString::fromStdString(model.FormatStationLabel(values.pitch, i)), ax, ay,
                   TextAlign::LeftBottom, Escapement(angle));
        p.restore();
    }
}

// Labels give y, x and z in that order, y being the value the dialog's X (S-N) field shows.
void COrthoModel::DrawPoints(QPainter& p, OrthoFrame frame)
{
    if (!document_.lineSet)
        return;
    const C3DLines& set = document_.lineSet("points");
    const int W = p.device()->width();
    // Sizes follow the image: a width of 2250 pixels gives v = 9, 18-pixel text and u2 = 10 pixels
    // allowed per character.
    const int v = TruncPixel(W / 250.0);
    const double u2 = W / 225.0;
    const Eigen::Vector3d g = ViewOffset();
    const QFont font = OrthoFont(2 * v, true);
    // The mark's outline is the pen the earlier overlays left: its width decides the centring.
    const int pen = p.pen().width();
    for (const Polyline3& line : set.lines) {
        for (const LinePoint3& vertex : line) {
            int px = 0, py = 0;
            LocalToPixel(vertex.x, vertex.y, frame, pen, px, py);
            // The view offset is always added, so labels show world coordinates even in the point
            // plot, whose pixels are computed without it.
            const QString t = Text("%.3lf %.3lf %.3lf", double(vertex.y) + g.y(), double(vertex.x) + g.x(),
                                   double(vertex.z) + g.z());
            p.drawEllipse(Box(px - 2, py - 2, px + 2, py + 2));
            const int len = t.size();
            const double width = len * u2;
            QRect box = Box(px + 4, py + 2 - 2 * TruncPixel(u2), px + 4 + TruncPixel((len + 1) * u2), py + 2);
            TextAlign align = TextAlign::LeftBottom;
            // A label that would overrun the right edge by more than 10 pixels is centred if half
            // of it fits, and right-aligned otherwise. With W = 1000, u2 about 4.4 and 21
            // characters (93 pixels), a point at x 950 gets a centred label and one at 990 a
            // right-aligned label.
            if (px + width - 10 > W) {
                if (W > px + width / 2 - 10) {
                    box.translate(-(box.width() / 2), 0);
                    align = TextAlign::CenterBottom;
                } else {
                    box.translate(-box.width(), 0);
                    align = TextAlign::RightBottom;
                }
            }
            BlendLabelBox(p, box);
            p.save();
            p.setFont(font);
            p.setPen(kLabelRed);
            DrawTextAt(p, t, px + 4, py + 2, align);
            p.restore();
        }
    }
}

// Only the first segment of each polyline is drawn, with a head at each end and its 3D length at
// the middle; save/restore keeps the 1-pixel pen from leaking.
void COrthoModel::DrawArrows(QPainter& p, OrthoFrame frame)
{
    if (!document_.lineSet)
        return;
    const C3DLines& set = document_.lineSet("arrows");
    const int W = p.device()->width();
    const int v = TruncPixel(W / 250.0);
    p.save();
    p.setPen(SolidPen(kRed, 1));
    p.setBrush(kRed);
    const double b = DegToRad(15);
    for (const Polyline3& line : set.lines) {
        if (line.size() < 2)
            continue;
        const LinePoint3& p0 = line[0];
        const LinePoint3& p1 = line[1];
        const double dx = double(p1.x) - p0.x, dy = double(p1.y) - p0.y, dz = double(p1.z) - p0.z;
        // The length includes the height difference, while the drawn line does not.
        const QString text = Text("%.3lf", std::sqrt(dx * dx + dy * dy + dz * dz));
        const float a = std::atan2(p1.y - p0.y, p1.x - p0.x);
        int ax = 0, ay = 0, bx = 0, by = 0;
        LocalToPixel(p0.x, p0.y, frame, 1, ax, ay);
        LocalToPixel(p1.x, p1.y, frame, 1, bx, by);
        p.drawLine(ax, ay, bx, by);
        // Each side of a head is 10 pixels long and 15 degrees off the angle; y is subtracted
        // because screen y runs down while the angle is measured with y up.
        auto head = [&](int x, int y, double angle) {
            QPolygon polygon;
            polygon << QPoint(x, y)
                    << QPoint(TruncPixel(x + 10 * std::cos(angle + b)), TruncPixel(y - 10 * std::sin(angle + b)))
                    << QPoint(TruncPixel(x + 10 * std::cos(angle - b)), TruncPixel(y - 10 * std::sin(angle - b)))
                    << QPoint(x, y);
            p.drawPolygon(polygon);
        };
        head(ax, ay, a);
        // Adding pi points the far head back along the line, so both heads sit on the line and
        // point outward.
        head(bx, by, a + kPi);
        p.save();
        p.setFont(OrthoFont(2 * v, true, true));
        p.setPen(kLabelRed);
        DrawTextAt(p, text, (ax + bx) / 2, (ay + by) / 2, TextAlign::CenterBottom, Escapement(a));
        p.restore();
    }
    p.restore();
}
