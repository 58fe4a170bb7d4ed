// A 2D point with a tag: GCP observations in photo pixels, section stations and heights,
// orthophoto annotation vertices.
#pragma once

#include <cmath>

class CPoint2D {
public:
    double x = 0.0;
    double y = 0.0;
    int id = 0;

    CPoint2D() = default;
    CPoint2D(double x_, double y_, int id_ = 0) : x(x_), y(y_), id(id_) {}

    // Keeps the id: a GCP observation is moved this way.
    void SetPoint(double x_, double y_)
    {
        x = x_;
        y = y_;
    }

    // Points closer than a micrometre are the same place; ids do not count.
    bool operator==(const CPoint2D& o) const { return std::hypot(o.x - x, o.y - y) < 1e-6; }
    CPoint2D operator+(const CPoint2D& o) const { return CPoint2D(x + o.x, y + o.y, id); }
    CPoint2D operator-(const CPoint2D& o) const { return CPoint2D(x - o.x, y - o.y, id); }
    CPoint2D operator*(double f) const { return CPoint2D(x * f, y * f, id); }
};
