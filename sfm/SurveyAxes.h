// A point or a difference of the registered scene's frame (x east, y north, z up) as the
// registration steps print it: in the surveyor's axes and order, as the GCP editor shows them,
// X（南北） (north) first, then Y（東西） (east) and Z（標高）.
#pragma once

#include <Eigen/Core>

#include <cstdio>
#include <string>

namespace sfm {

// "X（南北） n, Y（東西） e, Z（標高） h"; a difference names its parts dX, dY and dZ.
inline std::string SurveyAxesText(const Eigen::Vector3d& v, bool difference, int decimals)
{
    const char* d = difference ? "d" : "";
    char text[256];
    std::snprintf(text, sizeof text, "%sX（南北） %.*f, %sY（東西） %.*f, %sZ（標高） %.*f", d, decimals, v.y(), d,
                  decimals, v.x(), d, decimals, v.z());
    return text;
}

}  // namespace sfm
