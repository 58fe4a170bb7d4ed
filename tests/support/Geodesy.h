// Geodetic positions (WGS 84) as ECEF metres by the closed form, independent of PROJ: the
// way the photo listing turns EXIF GPS into pose priors.
#pragma once

#include <Eigen/Core>
#include <cmath>

namespace testing_support {

inline Eigen::Vector3d EcefOf(double latDeg, double lonDeg, double h)
{
    const double a = 6378137.0, f = 1.0 / 298.257223563, e2 = f * (2.0 - f);
    const double lat = latDeg * M_PI / 180.0, lon = lonDeg * M_PI / 180.0;
    const double n = a / std::sqrt(1.0 - e2 * std::sin(lat) * std::sin(lat));
    return {(n + h) * std::cos(lat) * std::cos(lon), (n + h) * std::cos(lat) * std::sin(lon),
            (n * (1.0 - e2) + h) * std::sin(lat)};
}

}  // namespace testing_support
