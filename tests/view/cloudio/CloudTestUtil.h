// Small helpers of the cloud file tests.
#pragma once

#include "platform/Services.h"
#include "view/cloudio/CloudTypes.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace cloudtest {

struct Abs {
    double x, y, z;
    int r, g, b;
};

inline std::vector<Abs> AbsolutePoints(const cloudio::Cloud& cloud, const cloudio::Offset& offset)
{
    std::vector<Abs> out;
    for (const auto& p : cloud.points) {
        Eigen::Vector3d a = cloudio::Absolute(p, offset);
        out.push_back({a.x(), a.y(), a.z(), p.r, p.g, p.b});
    }
    return out;
}

inline cloudio::Point MakePoint(float x, float y, float z, int r = 0, int g = 0, int b = 0)
{
    cloudio::Point p;
    p.x = x;
    p.y = y;
    p.z = z;
    p.r = static_cast<std::uint8_t>(r);
    p.g = static_cast<std::uint8_t>(g);
    p.b = static_cast<std::uint8_t>(b);
    return p;
}

inline cloudio::CloudPtr MakeCloud(const std::vector<cloudio::Point>& points)
{
    cloudio::CloudPtr c(new cloudio::Cloud);
    for (const auto& p : points)
        c->points.push_back(p);
    c->width = static_cast<std::uint32_t>(c->points.size());
    c->height = 1;
    return c;
}

// The program folder of the build (the LAS tools sit in its lastools/): as CTest says, or
// beside the tests folder that holds this test.
inline std::string BinDir()
{
    static const std::string dir = [] {
        const char* d = std::getenv("TOVAK_BIN_DIR");
        return d ? std::string(d) + "/" : platform::AppDir() + "../bin/";
    }();
    return dir;
}

}  // namespace cloudtest
