/*
 * Splits a section line into 2D segments, each with the length of line before it. For a cloud
 * point, it picks the nearest segment whose perpendicular foot lies on that segment. It also
 * bounds how far an accepted point can be from a segment. CollectSectionPoints builds the segments
 * once, sizes its index queries with SegmentReach, and runs MatchSectionPoint on each candidate.
 */
#include "section/SectionLine.h"

#include "section/Geometry.h"

#include <cmath>

std::vector<SectionSegment> MakeSectionSegments(const std::vector<SectionXYZ>& line)
{
    std::vector<SectionSegment> segments;
    double length = 0.0;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        SectionSegment s;
        s.a = CPoint2D(line[i].x, line[i].y);
        s.b = CPoint2D(line[i + 1].x, line[i + 1].y);
        s.start = length;
        // start holds the length before the segment. For the line (0,0), (3,4), (3,10) the starts
        // are 0 and 5.
        length += Distance2D(s.b, s.a);
        segments.push_back(s);
    }
    return segments;
}

bool MatchSectionPoint(const std::vector<SectionSegment>& segments, const CPoint2D& p, double tol,
                       double startOffset, double& distance, double& station)
{
    // 9e32 marks no match, so the result is true only when some segment lowered it.
    double best = 9e32;
    for (const SectionSegment& s : segments) {
        CPoint2D foot;
        if (PerpendicularFoot(s.a, s.b, p, foot) != 1)
            continue;
        const double d = Distance2D(p, foot);
        if (tol > d && best > d) {
            best = d;
            station = s.start + Distance2D(s.a, foot) - startOffset;
        }
    }
    distance = best;
    return best < 9e32;
}

double SegmentReach(const SectionSegment& segment, double tol)
{
    const double dx = segment.b.x - segment.a.x;
    const double dy = segment.b.y - segment.a.y;
    // Axis-parallel feet stand up to 1e-10 off a segment that is nearly so.
    double slack = 1e-9;
    if (!(std::fabs(dx) < 1e-10) && !(std::fabs(dy) < 1e-10)) {
        const double k = dy / dx;
        const double c = segment.a.y - k * segment.a.x;
        slack += 1e-13 * (std::fabs(k) * (std::fabs(segment.a.x) + std::fabs(segment.b.x)) +
                          std::fabs(segment.a.y) + std::fabs(segment.b.y) + std::fabs(c) +
                          std::fabs(dy));
    }
    return tol * (1.0 + 1e-12) + slack;
}
