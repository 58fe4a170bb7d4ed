// A document for the project-file tests: plain line sets, offset and annotation lists.
#pragma once

#include "project/ProjectDocument.h"

#include <optional>

class FakeDocument : public IProjectDocument {
public:
    LineSetsData sets;
    std::array<double, 3> offset{0, 0, 0};
    std::optional<std::array<double, 3>> linesFrame;  // as the file gave it
    std::vector<Feature2D> dims, areas;

    LineSetsData LineSetsForFile() const override { return sets; }
    void AppendPolylines(const std::string& name, const std::vector<Polyline3>& lines) override
    {
        auto& set = sets[name];
        set.insert(set.end(), lines.begin(), lines.end());
    }
    std::array<double, 3> GlobalOffset() const override { return offset; }
    void SetLineSetsFrame(const std::array<double, 3>& o) override { linesFrame = o; }
    std::vector<Feature2D>& Dimensions() override { return dims; }
    std::vector<Feature2D>& Areas() override { return areas; }
};
