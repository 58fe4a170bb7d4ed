/*
 * Computes a section of the cloud: the points that pass the segment test along a line, with their
 * station, absolute height, bounds and DBSCAN regions. MakeCrossSection lays a line across the
 * stored polyline at index * pitch and collects along it. Stations on that line start at -leftArm.
 * CountCrossSections, NearestCrossSection and FormatStationLabel derive the same station series
 * from the polyline's horizontal length, with the last station cut back to that length. The
 * polyline is read afresh on every call.
 */
#include "section/SectionModel.h"

#include "section/CloudIndex.h"
#include "section/Dbscan.h"
#include "section/SectionLine.h"
#include "section/SectionValues.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

constexpr double kPi = 3.14159265358979323846;

}  // namespace

bool StationLess(double a, double b)
{
    // NaN sorts after every number and two NaNs compare equal, so the order stays strict weak.
    return a < b || (!std::isnan(a) && std::isnan(b));
}

void CSectionModel::SetSource(const SectionCloudView& cloud, const SectionPolyline& polyline,
                              const SectionOffset& offset, std::shared_ptr<const void> owner)
{
    cloud_ = cloud;
    cloudOwner_ = std::move(owner);
    polyline_ = polyline;
    offset_ = offset;
}

void CSectionModel::CollectSectionPoints(double tolerance, int sampling,
                                         const std::vector<SectionXYZ>* line, double startOffset)
{
    // A model that remembers stores tolerance and sampling even when the line then proves too
    // short.
    if (remembers_) {
        SectionValues& values = RememberedSectionValues();
        values.tolerance = tolerance;
        values.sampling = sampling;
    }
    std::vector<SectionXYZ> stored;
    if (!line) {
        stored = polyline_.Read();
        line = &stored;
    }
    // A line with fewer than two vertices returns before the clear, so the previous points and
    // bounds remain.
    if (line->size() < 2)
        return;
    sectionPoints.clear();
    // A zero tolerance or sampling leaves an empty section but the old bounds, which are reset
    // only below.
    if (tolerance == 0 || sampling == 0)
        return;
    boundsMin = CPoint2D(9e32, 9e32);
    boundsMax = CPoint2D(-9e32, -9e32);

    const std::vector<SectionSegment> segments = MakeSectionSegments(*line);
    auto collect = [&](std::size_t i) {
        const CPoint2D p(cloud_.X(i), cloud_.Y(i));
        double distance = 0.0, station = 0.0;
        if (!MatchSectionPoint(segments, p, tolerance, startOffset, distance, station))
            return;
        SectionPoint sp;
        sp.point = cloud_.Point(i);
        const double height = double(sp.point.z) + offset_.z;
        sp.position = CPoint2D(station, height);
        sp.distance = distance;
        sectionPoints.push_back(sp);
        boundsMin.x = std::min(boundsMin.x, station);
        boundsMin.y = std::min(boundsMin.y, height);
        boundsMax.x = std::max(boundsMax.x, station);
        boundsMax.y = std::max(boundsMax.y, height);
    };

    // No distance is below a tolerance that is not positive: nothing to look for.
    if (tolerance > 0 && cloud_.Size() > 0) {
        // With a usable index, each segment adds the stretches within its reach, and only the
        // gathered candidates get the exact test. Otherwise every cloud point is tested.
        const std::shared_ptr<const CloudIndex> index = SharedCloudIndex(cloud_);
        if (index->IsUsable()) {
            std::vector<CloudIndex::Stretch> stretches;
            for (const SectionSegment& s : segments)
                index->AddSegment(s.a.x, s.a.y, s.b.x, s.b.y, SegmentReach(s, tolerance), stretches);
            std::vector<std::uint32_t> candidates;
            index->Gather(stretches, candidates);
            for (std::uint32_t i : candidates)
                collect(i);
        } else {
            for (std::size_t i = 0; i < cloud_.Size(); ++i)
                collect(i);
        }
    }

    // Stable: equal stations keep the cloud's order, so results are reproducible.
    std::stable_sort(sectionPoints.begin(), sectionPoints.end(),
                     [](const SectionPoint& a, const SectionPoint& b) {
                         return StationLess(a.position.x, b.position.x);
                     });
    // Clustering runs only in separate mode. Otherwise the whole section counts as one region and
    // each cluster stays -1.
    clusterCount = separate_ ? ClusterPoints() : 1;
}

int CSectionModel::CountCrossSections(double pitch, double& length) const
{
    length = 0.0;
    const std::vector<SectionXYZ> line = polyline_.Read();
    if (line.size() < 2)
        return 0;
    for (std::size_t i = 0; i + 1 < line.size(); ++i) {
        const double dx = double(line[i + 1].x) - line[i].x;
        const double dy = double(line[i + 1].y) - line[i].y;
        length += std::sqrt(dx * dx + dy * dy);
    }
    if (!(pitch > 0))
        return 0;
    const double steps = std::trunc(length / pitch);
    // A count that does not fit an int (a pitch far too small, a broken line) is no series.
    if (!(steps < double(std::numeric_limits<int>::max() - 1)))
        return 0;
    // Example: length 10.05 at pitch 2 gives 5 steps and n 6 (stations 0 to 10), and the remainder
    // 0.05 adds nothing. Length 10.5 leaves 0.5 > 0.1 and adds a seventh section at the line's
    // end.
    int n = static_cast<int>(steps) + 1;
    if (length - (n - 1) * pitch > 0.1)
        n = n + 1;
    return n;
}

int CSectionModel::CountCrossSections(double pitch) const
{
    double length = 0.0;
    return CountCrossSections(pitch, length);
}

void CSectionModel::MakeCrossSection(double tolerance, int sampling, double pitch, double leftArm,
                                     double rightArm, int index)
{
    const std::vector<SectionXYZ> line = polyline_.Read();
    if (line.size() < 2)
        return;
    double total = 0.0;
    CountCrossSections(pitch, total);
    // Every cross section lies on the line: a station before its start (a negative index or
    // pitch) would collect points beyond the line's end.
    double s = pitch * index;
    if (s > total)
        s = total;
    if (!(s >= 0))
        s = 0;

    auto lengthOf = [&line](std::size_t i) {
        const double dx = double(line[i + 1].x) - line[i].x;
        const double dy = double(line[i + 1].y) - line[i].y;
        return std::sqrt(dx * dx + dy * dy);
    };
    const std::size_t segments = line.size() - 1;
    std::size_t chosen = segments - 1;
    double before = 0.0;  // length of the line before the chosen segment
    double walked = 0.0;
    bool found = false;
    // The loop stops at the first segment that reaches past s. walked never adds the last segment,
    // so before stays the length ahead of it.
    for (std::size_t i = 0; i < segments; ++i) {
        const double length = lengthOf(i);
        if (walked + length > s) {
            chosen = i;
            before = walked;
            found = true;
            break;
        }
        if (i + 1 < segments)
            walked += length;
    }
    // Reached when s is the full length. t then comes out as 1 on the last segment that has a
    // length.
    if (!found) {
        before = walked;
        // The line may end in vertices on the same spot: its end is the end of the last
        // segment that has a length, and so is its direction.
        walked = 0.0;
        for (std::size_t i = 0; i < segments; ++i) {
            const double length = lengthOf(i);
            if (length > 0) {
                chosen = i;
                before = walked;
            }
            walked += length;
        }
    }
    const SectionXYZ& a = line[chosen];
    const SectionXYZ& b = line[chosen + 1];
    const double length = lengthOf(chosen);
    // t is the share of the chosen segment: station 7 on a segment starting at 5 with length 4
    // gives t 0.5.
    const double t = length > 0 ? (s - before) / length : 0.0;
    const double cx = a.x + t * (double(b.x) - a.x);
    const double cy = a.y + t * (double(b.y) - a.y);
    // The normal points left of the walking direction, so the left arm goes along it and the right
    // arm against it.
    const double theta = std::atan2(double(b.y) - a.y, double(b.x) - a.x);
    const double nx = std::cos(theta + kPi / 2);
    const double ny = std::sin(theta + kPi / 2);
    crossLine = {SectionXYZ{float(cx + leftArm * nx), float(cy + leftArm * ny), 0.0f},
                 SectionXYZ{float(cx - rightArm * nx), float(cy - rightArm * ny), 0.0f}};
    crossStation = s;
    // The picked polyline's own height at the cross section.
    centerHeight = a.z + t * (double(b.z) - a.z);
    const std::vector<SectionXYZ> cross = crossLine;
    // With stations starting at -leftArm, the polyline's crossing lies at station 0 of the cross
    // section.
    CollectSectionPoints(tolerance, sampling, &cross, leftArm);
}

int CSectionModel::NearestCrossSection(double pitch, double station) const
{
    double length = 0.0;
    const int n = CountCrossSections(pitch, length);
    if (n <= 0)
        return -1;
    // Stations run i * pitch, the last one cut back to the line's end: the nearest is one of
    // the two around station / pitch, or the last.
    const double at = std::isfinite(station) ? std::clamp(station / pitch, 0.0, double(n - 1)) : 0.0;
    int best = -1;
    double bestDistance = 0.0;
    // Example: pitch 2 and length 9 give n 6 (stations 0, 2, 4, 6, 8, 9). Station 8.7 gives at
    // 4.35 and candidates 4 and 5. Index 5 wins at 0.3 against 0.7.
    for (int i : {int(std::floor(at)), int(std::ceil(at)), n - 1}) {
        const double distance = std::fabs(std::min(i * pitch, length) - station);
        if (best < 0 || distance < bestDistance || (distance == bestDistance && i < best)) {
            best = i;
            bestDistance = distance;
        }
    }
    return best;
}

std::string CSectionModel::FormatStationLabel(double pitch, int index) const
{
    double length = 0.0;
    const int n = CountCrossSections(pitch, length);
    if (index >= n)
        return std::string();
    char text[64];
    // Example: index 3 at pitch 2.5 prints 7.5, and the last index prints the line's length.
    std::snprintf(text, sizeof text, "%03.1lf", std::min(index * pitch, length));
    return text;
}

int CSectionModel::ClusterPoints()
{
    std::vector<DbscanPoint> points;
    points.reserve(sectionPoints.size());
    for (const SectionPoint& sp : sectionPoints)
        points.push_back(DbscanPoint{float(sp.position.x), float(sp.position.y), 0.0f, -1});
    // Each point enters as (station, height, 0) in float, so regions form in the section's plane.
    // The ids come back by index.
    CDbscan dbscan(20, 0.25f, std::move(points));
    const int result = dbscan.Run();
    for (std::size_t i = 0; i < sectionPoints.size(); ++i)
        sectionPoints[i].cluster = dbscan.Points()[i].clusterID;
    return result;
}

void CSectionModel::UpdateBounds()
{
    // With no points the bounds stay inverted at ±9e32.
    boundsMin = CPoint2D(9e32, 9e32);
    boundsMax = CPoint2D(-9e32, -9e32);
    for (const SectionPoint& sp : sectionPoints) {
        boundsMin.x = std::min(boundsMin.x, sp.position.x);
        boundsMin.y = std::min(boundsMin.y, sp.position.y);
        boundsMax.x = std::max(boundsMax.x, sp.position.x);
        boundsMax.y = std::max(boundsMax.y, sp.position.y);
    }
}
