// The scene's camera as the tests see it: read from the visualizer's camera file, and where it
// draws a local point on the widget, worked out from the camera and the widget's own size rather
// than asked of the scene; the mouse on the scene's widget, and the point a pick left.
#pragma once

#include "view/LineSets.h"

#include <Eigen/Geometry>

#include <QApplication>
#include <QMouseEvent>
#include <QPoint>
#include <QWidget>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>

namespace testing_support {

// The camera as the visualizer's camera file holds it: clipping / focal point / position /
// view up / vertical view angle (radians) / window size / window position.
struct Camera {
    Eigen::Vector3d focal, position, up;
    double fovy = 0;
    int fileWidth = 0, fileHeight = 0;
};

inline bool ParseCameraFile(const std::string& path, Camera& c)
{
    std::ifstream in(path);
    std::string text;
    if (!std::getline(in, text))
        return false;
    for (char& ch : text)
        if (ch == ',' || ch == '/')
            ch = ' ';
    std::istringstream s(text);
    double clip[2];
    s >> clip[0] >> clip[1] >> c.focal.x() >> c.focal.y() >> c.focal.z() >> c.position.x() >> c.position.y() >>
        c.position.z() >> c.up.x() >> c.up.y() >> c.up.z() >> c.fovy >> c.fileWidth >> c.fileHeight;
    return static_cast<bool>(s);
}

// Where a local point is drawn in widget coordinates (logical pixels, origin top left), from
// the camera and the widget's own size: a perspective projection with a vertical view angle.
inline QPoint ScreenPosition(const Camera& c, const Eigen::Vector3d& local, const QWidget& widget)
{
    const Eigen::Vector3d forward = (c.focal - c.position).normalized();
    const Eigen::Vector3d right = forward.cross(c.up).normalized();
    const Eigen::Vector3d up = right.cross(forward);
    const Eigen::Vector3d d = local - c.position;
    const double depth = d.dot(forward);
    const double t = std::tan(c.fovy / 2.0);
    const double w = widget.width(), h = widget.height();
    const double ny = d.dot(up) / (depth * t);
    const double nx = d.dot(right) / (depth * t * (w / h));
    return QPoint(static_cast<int>(std::lround((nx + 1.0) / 2.0 * w)),
                  static_cast<int>(std::lround((1.0 - ny) / 2.0 * h)));
}

inline void Mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held,
                  Qt::KeyboardModifiers mods)
{
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, mods);
    QApplication::sendEvent(w, &e);
}

// A Shift + left click at a widget position.
inline void ShiftClick(QWidget* w, QPoint at)
{
    Mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton, Qt::ShiftModifier);
    Mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton, Qt::ShiftModifier);
}

// The absolute position of the last point picked with the points tool; NaN without one.
inline Eigen::Vector3d LastPickedPoint(LineSetMap& sets, const Eigen::Vector3d& offset)
{
    const Polyline3* line = GetLineSet(sets, "points").GetCurrentLine();
    if (!line || line->empty())
        return Eigen::Vector3d::Constant(NAN);
    const LinePoint3& p = line->back();
    return Eigen::Vector3d(p.x, p.y, p.z) + offset;
}

}  // namespace testing_support
