// Image files of the orthophoto export through OpenCV's codecs (Qt has no TIFF codec here):
// the mosaic read from the converter's TIFF, and the saved orthophoto, plain or georeferenced
// by GDAL's gdal_translate.
#pragma once

#include <QImage>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct OrthoExtent;
namespace platform {
class IProgress;
}

// An image to be written, made a strip of rows at a time: paint fills strip (32-bit RGB, the
// image's width, up to its rows) with the rows from top on. The saved orthophoto is so made
// from the rendered image and the annotations without a second image of its size.
struct ImageStrips {
    int width = 0;
    int height = 0;
    std::function<void(QImage& strip, int top)> paint;
};
// The strips of a whole image.
ImageStrips WholeImageStrips(const QImage& image);
// Fills strip with the rows of image from top on (both 32-bit, as many rows as both have).
void CopyImageRows(const QImage& image, int top, QImage& strip);

// The image at path as 32-bit RGB; a null image when it cannot be read.
QImage ReadImageFile(const std::string& path);

// Writes the image to path, the encoder chosen by the path's ending (".tif" when it has none);
// written beside the target and renamed over it, so a failure never replaces a good file. A
// TIFF (LZW, 8-bit RGB; BigTIFF when it could outgrow 4 GB) is written strip by strip; other
// encoders take the whole image. progress sees the rows; its cancel stops the writing and
// leaves the target untouched.
bool WriteImageFile(const ImageStrips& image, const std::string& path, platform::IProgress* progress = nullptr);
// The memory WriteImageFile takes for an image of that size written to path.
std::uint64_t ImageFileWriteBytes(int width, int height, const std::string& path);

// The bounds text of -a_ullr: upper-left x, upper-left y, lower-right x, lower-right y as
// "%.3lf", the extent plus its offset summed in double, each followed by a blank.
std::string FormatUllr(const OrthoExtent& extent);

// gdal_translate's arguments: zone index 0..18 is plane rectangular zone index + 1, EPSG
// 6669 + index (JGD2011).
std::vector<std::string> GdalTranslateArgs(int zoneIndex, const OrthoExtent& extent,
                                           const std::string& input, const std::string& output);

// gdal_translate's block cache, in MB (GDAL_CACHEMAX in its environment), and the most memory
// it then takes.
constexpr int kGdalCacheMb = 64;
std::uint64_t GdalTranslateBytes();

// Saves the orthophoto: zoneIndex < 0 as a plain image; otherwise a temporary "tmp.tif" in a
// private temporary folder, converted by gdal_translate into a GeoTIFF that replaces path
// only when the conversion succeeded. false on any failure, and when progress was cancelled:
// a cancel while gdal_translate runs ends it with all it started, and its folder goes.
bool SaveOrthoImage(const ImageStrips& image, const std::string& path, int zoneIndex, const OrthoExtent& extent,
                    platform::IProgress* progress = nullptr);
bool SaveOrthoImage(const QImage& image, const std::string& path, int zoneIndex,
                    const OrthoExtent& extent);
// The memory SaveOrthoImage takes beyond the image's own, gdal_translate's included.
std::uint64_t SaveOrthoImageBytes(int width, int height, const std::string& path, int zoneIndex);
