// Plane geometry under the section algorithms: perpendicular feet (which cloud points belong
// to a section), line intersections (corner repair of ground lines) and point distances.
// Free functions over CPoint2D; none allocates or keeps state.
#pragma once

#include "project/Point2D.h"

// Foot of the perpendicular from p onto the segment a-b, always written to `foot`.
// Returns 1 when the foot lies within the segment, else 0. For an oblique segment only its
// x range decides, however steep it is. Only foot's x and y are written unless p is one of
// the end points exactly, in which case foot is a copy of p.
int PerpendicularFoot(const CPoint2D& a, const CPoint2D& b, const CPoint2D& p, CPoint2D& foot);

// Intersection of the lines a1-a2 and b1-b2 in `out`. Returns -1 for parallel or degenerate
// lines (out untouched); otherwise 1 when out lies on the first segment, 2 on the second,
// 3 on both, 0 on neither. With a non-zero tolerance a point that close to an end counts as
// on the segment; with 0 the bounds are strict.
int IntersectLines(double tolerance, const CPoint2D& a1, const CPoint2D& a2, const CPoint2D& b1,
                   const CPoint2D& b2, CPoint2D& out);

// hypot(a.x - b.x, a.y - b.y).
double Distance2D(const CPoint2D& a, const CPoint2D& b);
