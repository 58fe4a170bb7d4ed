// A ground control point: surveyed coordinates and where it was marked in the photos.
#pragma once

#include "project/Point2D.h"

#include <map>

// A coordinate that the surveyor has not entered yet.
constexpr double kUnsetCoordinate = -9e32;

struct GcpPoint {
    double X = kUnsetCoordinate;
    double Y = kUnsetCoordinate;
    double Z = kUnsetCoordinate;
    // Photo index to the position in that photo, in photo pixels (the id is not used).
    std::map<int, CPoint2D> observations;
};
