// One section of the point cloud: the points within a tolerance of a line, each at its station
// along the line and its absolute height, their bounds and regions, and the ground lines
// fitted through them. Computes the single section along the picked polyline or one cross
// section of a series laid across it at a fixed pitch. Plain C++: CSectionCtrl (SectionCtrl.h)
// shows a model on screen; the orthophoto overlays use a model alone for the cross lines.
//
// Collections ask the shared CloudIndex for the points near the line and run the exact section
// test on those only; results equal a scan of the whole cloud, in cloud order before a stable
// sort by station.
#pragma once

#include "project/Point2D.h"
#include "section/LineFit.h"
#include "section/SectionCloud.h"

#include <memory>
#include <string>
#include <vector>

struct SectionPoint {
    CloudPointXYZRGB point;  // local coordinates and colour, as in the cloud
    CPoint2D position;       // x: station (m), y: absolute height (z + offset z, summed in double)
    double distance = 9e32;  // from the section line
    int cluster = -1;        // DBSCAN cluster id; -1 when not clustered
};

class CSectionModel {
public:
    CSectionModel() = default;
    virtual ~CSectionModel() = default;

    // The cloud (see SectionCloud.h for the view and its revision), the section polyline (read
    // afresh by every computation) and the global offset (local + offset = absolute). `owner`
    // keeps the cloud's memory alive while the model may read it: pass the cloud's shared
    // pointer (pcl::PointCloud<...>::Ptr converts), or nothing when the caller guarantees it.
    void SetSource(const SectionCloudView& cloud, const SectionPolyline& polyline,
                   const SectionOffset& offset, std::shared_ptr<const void> owner = nullptr);
    void SetSeparateMode(int separate) { separate_ = separate; }
    int SeparateMode() const { return separate_; }
    // false: collections leave the remembered tolerance and sampling alone (the orthophoto's
    // cross lines). Default true.
    void SetRemembersValues(bool remembers) { remembers_ = remembers; }

    // Collects the section of `line` (null: the stored polyline); stations start at -startOffset.
    void CollectSectionPoints(double tolerance, int sampling, const std::vector<SectionXYZ>* line,
                              double startOffset);
    // Number of cross sections of the stored polyline; `length` gets its horizontal length.
    int CountCrossSections(double pitch, double& length) const;
    int CountCrossSections(double pitch) const;
    // Makes cross section `index`: sets the cross line and the centre height, then collects it.
    // Its station is kept within [0, the line's length].
    void MakeCrossSection(double tolerance, int sampling, double pitch, double leftArm,
                          double rightArm, int index);
    // The cross section at `pitch` whose station is nearest `station` (ties: the earlier one);
    // -1 when the line has none.
    int NearestCrossSection(double pitch, double station) const;
    // The cross section's station as "%03.1lf"; empty for an index beyond the count.
    std::string FormatStationLabel(double pitch, int index) const;
    // DBSCAN over the section points (minimum 20, radius 0.5); returns clusters + 1.
    int ClusterPoints();
    void UpdateBounds();

    // Ground lines.
    void UpdateGroundLines();
    // Fits one ground line through `points` (sorted by station; rotated back and forth and
    // re-sorted on the way) and appends it. No line for an empty list, a sampling below 1, or
    // when no group yields a segment.
    void BuildGroundLine(std::vector<SectionPoint>& points);
    // Rotates `points` (null: the section points) and the working vertices by -angle about
    // pivot, sorts the points by station and updates the bounds.
    void RotatePoints(const CPoint2D& pivot, double angle, std::vector<SectionPoint>* points);
    // Fits the points of `points` (null: the section points; sorted by station) with
    // a <= station <= b; returns their number. One point: first = that point; more: the fitted
    // line's ends at a and b.
    int FitGroupSegment(const std::vector<SectionPoint>* points, double a, double b,
                        CPoint2D& first, CPoint2D& second);
    void FixCorners();
    void StraightenSpikes();
    void ThinPolyline(std::vector<CPoint2D>& vertices) const;

    // Results, read by the owners directly.
    std::vector<SectionPoint> sectionPoints;
    CPoint2D boundsMin;  // (station, height)
    CPoint2D boundsMax;
    int clusterCount = 1;
    std::vector<SectionXYZ> crossLine;  // left end, right end (z 0); empty until a cross section
    double centerHeight = 0.0;          // local height of the polyline at the cross section
    double crossStation = 0.0;          // the cross section's station along the polyline
    std::vector<CPoint2D> workingVertices;
    std::vector<std::vector<CPoint2D>> groundLines;
    CLineFit lineFit;

    const SectionOffset& Offset() const { return offset_; }
    const SectionPolyline& Polyline() const { return polyline_; }

private:
    SectionCloudView cloud_;
    std::shared_ptr<const void> cloudOwner_;
    SectionPolyline polyline_;
    SectionOffset offset_;
    int separate_ = 0;
    bool remembers_ = true;
};

// Station order that puts NaN last, so sorting stays well defined on any input.
bool StationLess(double a, double b);
