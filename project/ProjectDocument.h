// What the project file holds beyond CProjectData, and who owns it: the document's named 3D
// line sets, the view's global offset and the orthophoto annotations. The document
// implements this, so the project files are read and written without the view's types.
#pragma once

#include "project/Feature2D.h"

#include <array>
#include <map>
#include <string>
#include <vector>

// A point of a line set in the view's local frame (offset removed), single precision.
struct LinePoint3 {
    float x = 0, y = 0, z = 0;
};
using Polyline3 = std::vector<LinePoint3>;
// Set name to its polylines, in name order.
using LineSetsData = std::map<std::string, std::vector<Polyline3>>;

class IProjectDocument {
public:
    virtual ~IProjectDocument() = default;

    // Every line set the document holds, its polylines and their points in order.
    virtual LineSetsData LineSetsForFile() const = 0;
    // Appends the polylines to the set of that name (created empty first when missing),
    // each as a new current polyline whose points take the default colour.
    virtual void AppendPolylines(const std::string& setName, const std::vector<Polyline3>& lines) = 0;
    // The active view's global offset in double precision (zero without a view).
    virtual std::array<double, 3> GlobalOffset() const = 0;
    // The offset that the line sets read from a project file are relative to (its
    // "SHIFT_COORD"): the cloud loaded next brings its own offset, and the lines are moved to
    // it so that they keep their absolute positions.
    virtual void SetLineSetsFrame(const std::array<double, 3>& offset) = 0;
    virtual std::vector<Feature2D>& Dimensions() = 0;
    virtual std::vector<Feature2D>& Areas() = 0;
};
