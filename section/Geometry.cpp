/*
 * Implements the functions declared in Geometry.h using slope-intercept line forms, with small
 * thresholds that route vertical and near-vertical lines to special branches. IntersectLines
 * computes the point from the whole lines first, then uses the local OnSegment, which calls
 * Distance2D for its tolerance test, to decide which segments hold it.
 */
#include "section/Geometry.h"

#include <algorithm>
#include <cmath>

int PerpendicularFoot(const CPoint2D& a, const CPoint2D& b, const CPoint2D& p, CPoint2D& foot)
{
    // Exact comparison: a point on a vertex is its own foot without any slope arithmetic.
    if ((p.x == a.x && p.y == a.y) || (p.x == b.x && p.y == b.y)) {
        foot = p;
        return 1;
    }
    const double dx = b.x - a.x;
    const double dy = b.y - a.y;
    // Vertical segment: the foot takes a's x and p's y, and the y range decides. For example,
    // a=(2,0), b=(2,4), p=(5,3) gives foot (2,3) and returns 1.
    if (std::fabs(dx) < 1e-10) {
        foot.x = a.x;
        foot.y = p.y;
        return (std::min(a.y, b.y) <= p.y && p.y <= std::max(a.y, b.y)) ? 1 : 0;
    }
    if (std::fabs(dy) < 1e-10) {
        foot.x = p.x;
        foot.y = a.y;
    } else {
        // The segment's line y = kx + c meets the perpendicular through p, which has slope -1/k.
        // For example, a=(0,0), b=(2,2), p=(2,0) gives k=1, c=0, kn=-1, cn=2, so foot=(1,1), which
        // is inside x 0..2, so it returns 1.
        const double k = dy / dx;
        const double c = a.y - k * a.x;
        const double kn = -1.0 / k;
        const double cn = p.y - kn * p.x;
        foot.x = (cn - c) / (k - kn);
        foot.y = k * foot.x + c;
    }
    return (std::min(a.x, b.x) <= foot.x && foot.x <= std::max(a.x, b.x)) ? 1 : 0;
}

namespace {

// Whether `out` counts as on the segment p1-p2 (see IntersectLines).
bool OnSegment(double tolerance, const CPoint2D& p1, const CPoint2D& p2, const CPoint2D& out)
{
    // With tolerance 0 no distance is below it, so only the strict interior test below applies.
    if (tolerance > Distance2D(p1, out) || tolerance > Distance2D(p2, out))
        return true;
    // Tests along the axis the segment spans more of, so a steep segment is judged by y.
    if (std::fabs(p1.x - p2.x) > std::fabs(p1.y - p2.y))
        return std::min(p1.x, p2.x) < out.x && out.x < std::max(p1.x, p2.x);
    return std::min(p1.y, p2.y) < out.y && out.y < std::max(p1.y, p2.y);
}

}  // namespace

int IntersectLines(double tolerance, const CPoint2D& a1, const CPoint2D& a2, const CPoint2D& b1,
                   const CPoint2D& b2, CPoint2D& out)
{
    // A shared end point is on both segments only when a tolerance is given; with strict bounds it
    // is on neither.
    const int sharedResult = tolerance != 0 ? 3 : 0;
    if (a1 == b1 || a1 == b2) {
        out = a1;
        return sharedResult;
    }
    if (a2 == b1 || a2 == b2) {
        out = a2;
        return sharedResult;
    }
    // Both exactly vertical or both exactly horizontal are parallel.
    if ((a1.x == a2.x && b1.x == b2.x) || (a1.y == a2.y && b1.y == b2.y))
        return -1;
    const double dxa = std::fabs(a1.x - a2.x);
    const double dxb = std::fabs(b1.x - b2.x);
    if (dxa < 1e-6 && dxb < 1e-6)
        return -1;

    if (dxa < 1e-4) {
        const double kb = (b2.y - b1.y) / (b2.x - b1.x);
        const double cb = b1.y - kb * b1.x;
        out = CPoint2D(a1.x, kb * a1.x + cb);
    } else if (dxb < 1e-4) {
        const double ka = (a2.y - a1.y) / (a2.x - a1.x);
        const double ca = a1.y - ka * a1.x;
        out = CPoint2D(b1.x, ka * b1.x + ca);
    } else {
        const double ka = (a2.y - a1.y) / (a2.x - a1.x);
        const double ca = a1.y - ka * a1.x;
        const double kb = (b2.y - b1.y) / (b2.x - b1.x);
        const double cb = b1.y - kb * b1.x;
        // Slopes k and -k are not parallel: only equal signs with equal magnitudes are.
        if (std::fabs(std::fabs(ka) - std::fabs(kb)) < 1e-6 && ka * kb > 0)
            return -1;
        // For example, (0,0)-(2,2) and (0,2)-(2,0) give ka=1, ca=0, kb=-1, cb=2, so x=1 and
        // out=(1,1), strictly inside both, which returns 3.
        const double x = (cb - ca) / (ka - kb);
        out = CPoint2D(x, ka * x + ca);
    }
    int result = 0;
    if (OnSegment(tolerance, a1, a2, out))
        result += 1;
    if (OnSegment(tolerance, b1, b2, out))
        result += 2;
    return result;
}

double Distance2D(const CPoint2D& a, const CPoint2D& b)
{
    return std::hypot(a.x - b.x, a.y - b.y);
}
