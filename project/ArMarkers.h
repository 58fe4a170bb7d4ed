// Ground control points marked with printed ArUco markers (4 x 4 dictionary, 100 markers):
// the marker with id k stands for GCP k. CProjectData::DetectArMarkers searches the photos.
#pragma once

#include "project/Point2D.h"

#include <array>

// Markers with higher ids are not GCPs.
constexpr int kMaxArMarkerGcp = 15;

// Where the detector's AprilTag corner refinement puts a pixel's centre (the system puts it
// at the integer coordinates).
constexpr double kAprilTagPixelCentre = 0.5;

// The crossing of the diagonals of a marker seen in perspective: the centre of the unit
// square mapped onto the four corners (in the detector's order) by the homography between
// them.
CPoint2D ArMarkerCentre(const std::array<CPoint2D, 4>& corners);
