// Where a written image lies on the plane, read back as other programs read it: from its world
// file, or from a GeoTIFF through GDAL. One pixel convention for both: the centre of pixel
// (col, row) at (col, row).
#pragma once

#include "support/ProgramRun.h"
#include "support/TempDir.h"

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>

namespace testing_support {

struct PlanePoint {
    double x, y;
};

// The world file's terms: pixel width a, pixel height e (negative, north up), and the plane
// coordinates c, f of the centre of the upper-left pixel.
struct ImagePlacement {
    double a = 0, e = 0, c = 0, f = 0;

    PlanePoint ToPlane(double col, double row) const { return {c + a * col, f + e * row}; }
    // How far a pixel-centre position lies from a plane point, in pixels.
    double Error(double col, double row, PlanePoint truth) const
    {
        const PlanePoint p = ToPlane(col, row);
        return std::hypot((p.x - truth.x) / a, (p.y - truth.y) / e);
    }
};

// Six lines: a, d, b, e, c, f (no rotation expected).
inline ImagePlacement ReadWorldFile(const std::string& path)
{
    std::istringstream in(ReadFileBytes(path));
    ImagePlacement p;
    double d = 0, b = 0;
    in >> p.a >> d >> b >> p.e >> p.c >> p.f;
    return p;
}

// gdalinfo's "Origin" (the outer corner of pixel (0, 0)) and "Pixel Size"; info gets all it
// printed.
inline ImagePlacement ReadGeoTiffPlacement(const std::string& path, std::string* info = nullptr)
{
    const std::string text = RunCommand({"gdalinfo", path}).printed;
    double originX = 0, originY = 0;
    ImagePlacement p;
    const std::size_t origin = text.find("Origin = ("), size = text.find("Pixel Size = (");
    if (origin != std::string::npos)
        std::sscanf(text.c_str() + origin, "Origin = (%lf,%lf)", &originX, &originY);
    if (size != std::string::npos)
        std::sscanf(text.c_str() + size, "Pixel Size = (%lf,%lf)", &p.a, &p.e);
    p.c = originX + 0.5 * p.a;
    p.f = originY + 0.5 * p.e;
    if (info)
        *info = text;
    return p;
}

}  // namespace testing_support
