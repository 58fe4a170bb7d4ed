// The named sets of picked 3D polylines ("points", "arrows", "sec", "multisec", "polyline"),
// held by the document in local coordinates (absolute minus the global offset).
#pragma once

#include "project/ProjectDocument.h"

#include <map>
#include <string>
#include <vector>

class C3DLines {
public:
    virtual ~C3DLines() = default;

    std::vector<Polyline3> lines;
    int current = -1;

    // Appends an empty polyline and makes it current.
    Polyline3& AddLine()
    {
        lines.emplace_back();
        current = static_cast<int>(lines.size()) - 1;
        return lines.back();
    }
    // The current polyline, or null when there is none.
    Polyline3* GetCurrentLine()
    {
        return current >= 0 && current < static_cast<int>(lines.size()) ? &lines[current] : nullptr;
    }
};

using LineSetMap = std::map<std::string, C3DLines>;

// The set of that name; a missing one is made with one empty, current polyline.
C3DLines& GetLineSet(LineSetMap& sets, const std::string& name);

// name, a + 1, "_", b + 1: the id of a line-set shape in the scene ("sec", 0, 2 gives sec1_3).
std::string MakeShapeId(const std::string& name, int a, int b);
