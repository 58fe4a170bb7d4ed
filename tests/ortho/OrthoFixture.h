// A project, its line sets and an orthophoto model over them, for the renderer tests.
#pragma once

#include "ortho/OrthoModel.h"
#include "project/QtTestApp.h"
#include "project/ProjectData.h"
#include "view/LineSets.h"

#include <QImage>

#include <gtest/gtest.h>

namespace ortho_testing {

// Document hands out pointers to this fixture's own members, so the fixture must outlive every
// document and model built from it.
struct OrthoFixture : testing_support::UsesTestApp {
    CProjectData project;
    LineSetMap lineSets;
    std::vector<Feature2D> dimensions;
    std::vector<Feature2D> areas;
    Eigen::Vector3d viewOffset = Eigen::Vector3d::Zero();
    COrthoModel model;

    OrthoDocument Document()
    {
        OrthoDocument doc;
        doc.project = &project;
        doc.dimensions = &dimensions;
        doc.areas = &areas;
        // A name not yet in lineSets gets an empty C3DLines with one line already added, so a test
        // can fill that line at once; later calls with the same name return that same stored set.
        doc.lineSet = [this](const std::string& name) -> C3DLines& {
            auto it = lineSets.find(name);
            if (it == lineSets.end()) {
                it = lineSets.emplace(name, C3DLines()).first;
                it->second.AddLine();
            }
            return it->second;
        };
        return doc;
    }
    // The offset goes in by address, not by value.
    void Source(std::vector<CloudPointXYZRGB> cloud) { model.SetSource(std::move(cloud), &viewOffset, Document()); }
};

inline CloudPointXYZRGB Pt(float x, float y, float z, int r = 255, int g = 255, int b = 255)
{
    return CloudPointXYZRGB{x, y, z, std::uint8_t(r), std::uint8_t(g), std::uint8_t(b)};
}

// Masks off the alpha byte so a pixel compares as plain 0xRRGGBB.
inline QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xffffff; }

}  // namespace ortho_testing
