// What a Shift + click does to the line set of the tool in use: points (mode 2), distances
// (3), the section polyline (7) and the centreline of cross sections (10).
#pragma once

#include "view/LineSets.h"

#include <string>

struct PickOutcome {
    std::string redraw;      // the set to draw again; empty: nothing changed
    bool highlight = false;  // the points near the section line are to be shown again
};

// left: the left button (else the right one). hit: the click met a cloud point.
PickOutcome ApplyPick(LineSetMap& sets, int toolMode, bool left, bool hit, const LinePoint3& point);
