// Small textured meshes written into a temporary folder for the converter's tests.
#pragma once

#include "converter/ObjModel.h"
#include "support/TempDir.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace converter_testing {

// A texture of four flat quadrants (BGR): top-left blue, top-right green, bottom-left red,
// bottom-right grey. v = 1 is the top row, as OBJ texture coordinates go.
inline cv::Mat QuadrantTexture(int side)
{
    cv::Mat t(side, side, CV_8UC3);
    const int h = side / 2;
    t(cv::Rect(0, 0, h, h)).setTo(cv::Scalar(200, 40, 30));
    t(cv::Rect(h, 0, side - h, h)).setTo(cv::Scalar(30, 190, 50));
    t(cv::Rect(0, h, h, side - h)).setTo(cv::Scalar(20, 60, 210));
    t(cv::Rect(h, h, side - h, side - h)).setTo(cv::Scalar(120, 120, 120));
    return t;
}

// Writes dir/mesh.obj with `body` after a "mtllib mesh.mtl" line, an MTL naming texture.png,
// and the texture as PNG. Returns the OBJ path.
inline std::string WriteMesh(const testing_support::TempDir& dir, const std::string& body,
                             const cv::Mat& texture, const std::string& lineEnd = "\n")
{
    std::string obj = "mtllib mesh.mtl\n" + body;
    if (lineEnd != "\n") {
        std::string converted;
        for (char c : obj)
            converted += c == '\n' ? lineEnd : std::string(1, c);
        obj = converted;
    }
    testing_support::WriteFileBytes(dir.file("mesh.obj"), obj);
    testing_support::WriteFileBytes(dir.file("mesh.mtl"), "newmtl m" + lineEnd + "map_Kd texture.png" + lineEnd);
    cv::imwrite(dir.file("texture.png"), texture);
    return dir.file("mesh.obj");
}

// The names of the files in dir, sorted: what a run left behind.
inline std::vector<std::string> FilesIn(const testing_support::TempDir& dir)
{
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(dir.path()))
        names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// Starts each test from empty program-wide images, as a fresh run does.
inline void ResetImages()
{
    skivra::textureImage.release();
    skivra::orthoImage.release();
    skivra::coverageMask.release();
}

}  // namespace converter_testing
