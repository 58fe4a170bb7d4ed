// One orthophoto annotation: a distance dimension (three vertices: the two measured points
// and the placement point) or an area polygon (three or more), in plane coordinates.
#pragma once

#include "project/Point2D.h"

#include <string>
#include <vector>

struct Feature2D {
    std::vector<CPoint2D> vertex;  // ids are 0
    std::string text;              // the label
};
