// The test that decides whether a cloud point belongs to a section, and how far from a segment
// it can reach, so that the spatial index can hand over a superset of the points it accepts.
#pragma once

#include "project/Point2D.h"
#include "section/SectionCloud.h"

#include <vector>

// One segment of a section line (x and y only) with the line's length before it.
struct SectionSegment {
    CPoint2D a;
    CPoint2D b;
    double start = 0.0;
};

// The segments of `line` with running lengths summed in walking order.
std::vector<SectionSegment> MakeSectionSegments(const std::vector<SectionXYZ>& line);

// Among the segments whose perpendicular foot from p lies within them, the nearest one closer
// than tol (strictly; a tie keeps the earlier segment). True when there is one, with its
// distance and the station start + |a - foot| - startOffset.
bool MatchSectionPoint(const std::vector<SectionSegment>& segments, const CPoint2D& p, double tol,
                       double startOffset, double& distance, double& station);

// Every point the test can accept for this segment lies within this distance of it in x and in
// y: the tolerance plus what rounding can move a computed foot off the segment (near-vertical
// segments have huge slopes, and the foot's height carries their rounding).
double SegmentReach(const SectionSegment& segment, double tol);
