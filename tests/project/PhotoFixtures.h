// Small photos made in the tests: JPEGs with chosen EXIF tags, and photos that show ArUco
// markers of the 4 x 4 dictionary at known places.
#pragma once

#include "project/Point2D.h"

#include <exiv2/exiv2.hpp>
#include <opencv2/aruco.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <array>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

struct ExifTags {
    std::optional<std::string> make, model;
    std::optional<Exiv2::Rational> focalLength;
    std::optional<std::uint16_t> focalLength35;
    std::optional<std::uint32_t> pixelX, pixelY;
    // Latitude and longitude in degrees (north and east), altitude in metres.
    std::optional<std::array<double, 3>> gps;
};

// Degrees as EXIF's degrees, minutes and seconds, the seconds to 1/10000.
inline Exiv2::URationalValue GpsDms(double degrees)
{
    Exiv2::URationalValue v;
    const double d = std::floor(degrees), m = std::floor((degrees - d) * 60.0);
    const double sec = ((degrees - d) * 60.0 - m) * 60.0;
    v.value_ = {{std::uint32_t(d), 1}, {std::uint32_t(m), 1}, {std::uint32_t(std::lround(sec * 10000.0)), 10000}};
    return v;
}

// A grey JPEG of width x height pixels, without EXIF unless tags are given.
inline void WriteJpeg(const std::string& path, int width, int height, const ExifTags* tags = nullptr)
{
    cv::imwrite(path, cv::Mat(height, width, CV_8UC3, cv::Scalar(128, 128, 128)));
    if (!tags)
        return;
    auto image = Exiv2::ImageFactory::open(path);
    image->readMetadata();
    Exiv2::ExifData& d = image->exifData();
    if (tags->make)
        d["Exif.Image.Make"] = *tags->make;
    if (tags->model)
        d["Exif.Image.Model"] = *tags->model;
    if (tags->focalLength)
        d["Exif.Photo.FocalLength"] = *tags->focalLength;
    if (tags->focalLength35)
        d["Exif.Photo.FocalLengthIn35mmFilm"] = *tags->focalLength35;
    if (tags->pixelX)
        d["Exif.Photo.PixelXDimension"] = *tags->pixelX;
    if (tags->pixelY)
        d["Exif.Photo.PixelYDimension"] = *tags->pixelY;
    if (tags->gps) {
        d["Exif.GPSInfo.GPSLatitudeRef"] = "N";
        d["Exif.GPSInfo.GPSLatitude"] = GpsDms((*tags->gps)[0]);
        d["Exif.GPSInfo.GPSLongitudeRef"] = "E";
        d["Exif.GPSInfo.GPSLongitude"] = GpsDms((*tags->gps)[1]);
        d["Exif.GPSInfo.GPSAltitude"] = Exiv2::URational(std::uint32_t(std::lround((*tags->gps)[2] * 1000.0)), 1000);
    }
    image->writeMetadata();
}

struct PlacedMarker {
    int id;
    int x, y;  // top left pixel
    int side;  // pixels, black border included
    // The marker's centre in continuous pixel coordinates (pixel centres on integers).
    CPoint2D Centre() const { return CPoint2D(x + side / 2.0 - 0.5, y + side / 2.0 - 0.5); }
};

// A white photo with the markers drawn upright; PNG keeps their edges exact.
inline void WriteMarkerPhoto(const std::string& path, int width, int height, const std::vector<PlacedMarker>& markers)
{
    cv::Mat photo(height, width, CV_8UC3, cv::Scalar(255, 255, 255));
    auto dictionary = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_4X4_100);
    for (const auto& m : markers) {
        cv::Mat marker;
        cv::aruco::drawMarker(dictionary, m.id, m.side, marker, 1);
        cv::Mat colour;
        cv::cvtColor(marker, colour, cv::COLOR_GRAY2BGR);
        colour.copyTo(photo(cv::Rect(m.x, m.y, m.side, m.side)));
    }
    cv::imwrite(path, photo);
}

}  // namespace testing_support
