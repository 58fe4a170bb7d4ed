// Ground control points marked with printed ArUco markers (4 x 4 dictionary, 100 markers):
// the marker with id k stands for GCP k. CProjectData::DetectArMarkers searches the photos.
#pragma once

#include "project/Point2D.h"

#include <array>

// Markers with higher ids are not GCPs.
constexpr int kMaxArMarkerGcp = 15;

// What a search stored: the GCP marks and the photos that showed at least one.
struct ArMarkerTally {
    int marks = 0;
    int photos = 0;
};

// The crossing of the diagonals of a marker seen in perspective: the centre of the unit
// square mapped onto the four corners (in the detector's order) by the homography between
// them.
CPoint2D ArMarkerCentre(const std::array<CPoint2D, 4>& corners);
