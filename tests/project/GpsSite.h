// A site photographed with EXIF GPS: six photos in two rows of three, 4 m apart, near Tokyo,
// and where PROJ puts each photo's GPS position in a given frame.
#pragma once

#include "PhotoFixtures.h"
#include "gpsregistration/PlaneFrame.h"
#include "support/Geodesy.h"

#include <array>
#include <filesystem>
#include <string>
#include <vector>

namespace testing_support {

struct GpsSite {
    // Latitude, longitude, altitude of photo_0.jpg to photo_5.jpg.
    static std::vector<std::array<double, 3>> Fixes()
    {
        const double metreNorth = 1.0 / 110940.0, metreEast = 1.0 / 90430.0;
        std::vector<std::array<double, 3>> fixes;
        for (int row = 0; row < 2; ++row)
            for (int col = 0; col < 3; ++col)
                fixes.push_back({35.6812 + 4.0 * row * metreNorth, 139.7671 + 4.0 * col * metreEast, 62.0 + 0.1 * col});
        return fixes;
    }
    static void WritePhotos(const std::string& imageDir)
    {
        std::filesystem::create_directories(imageDir);
        const auto fixes = Fixes();
        for (std::size_t i = 0; i < fixes.size(); ++i) {
            ExifTags tags;
            tags.make = "DJI";
            tags.model = "FC330";
            tags.gps = fixes[i];
            WriteJpeg(imageDir + "/photo_" + std::to_string(i) + ".jpg", 64, 48, &tags);
        }
    }
    // Each photo's GPS position in the frame (0: ECEF, n: plane rectangular zone n).
    static std::vector<Eigen::Vector3d> InFrame(int zone)
    {
        CPlaneFrame frame(zone);
        std::vector<Eigen::Vector3d> positions;
        for (const auto& f : Fixes()) {
            Eigen::Vector3d out = Eigen::Vector3d::Constant(std::nan(""));
            frame.FromEcef(EcefOf(f[0], f[1], f[2]), out);
            positions.push_back(out);
        }
        return positions;
    }
};

}  // namespace testing_support
