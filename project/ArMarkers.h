// Ground control points marked with printed ArUco markers (4 x 4 dictionary, 100 markers):
// the marker with id k stands for GCP k. CProjectData::DetectArMarkers searches the photos.
#pragma once

#include "project/Point2D.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Markers with higher ids are not GCPs.
constexpr int kMaxArMarkerGcp = 15;

// Where the detector's AprilTag corner refinement puts a pixel's centre (the system puts it
// at the integer coordinates).
constexpr double kAprilTagPixelCentre = 0.5;

// What a search stored: the GCP marks and the photos that showed at least one; and the photos
// it could not search: unreadable ones (no regular file, not an image, a search that failed or
// took too long) and JPEGs cut short.
struct ArMarkerTally {
    int marks = 0;
    int photos = 0;
    std::vector<std::string> unreadable;
    std::vector<std::string> cutShort;
};

// The crossing of the diagonals of a marker seen in perspective: the centre of the unit
// square mapped onto the four corners (in the detector's order) by the homography between
// them.
CPoint2D ArMarkerCentre(const std::array<CPoint2D, 4>& corners);

// The markers the detector found in one photo, in its order: each id (-1 for a shape that
// is no marker of ours) with its centre in photo pixels.
struct ArMarkerPhoto {
    bool readable = true;
    // Not readable because its data ends early (JpegEnd.h): not searched, as the decoded image
    // would be grey or blurred where data is missing.
    bool cutShort = false;
    std::vector<int> ids;
    std::vector<CPoint2D> centres;
};

// Reads the photo in colour and runs the detector with the settings for GCP markers; a photo
// that is no regular file, cannot be read or searched (also for want of memory) is not
// readable. decoded, when given, learns the photo's pixels before the search starts.
ArMarkerPhoto SearchArMarkerPhoto(const std::string& path,
                                  const std::function<void(std::uint64_t pixels)>& decoded = {});

// A search's result as text and back, every centre exactly as it was found: a line
// "unreadable" or "cut short", or "markers N" and N lines of an id, x and y. Parsing is false
// for anything else.
std::string FormatArMarkerPhoto(const ArMarkerPhoto& photo);
bool ParseArMarkerPhoto(const std::string& text, ArMarkerPhoto& photo);
