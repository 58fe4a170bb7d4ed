// Image files of the orthophoto export through OpenCV's codecs (Qt has no TIFF codec here):
// the mosaic read from the converter's TIFF, and the saved orthophoto, plain or georeferenced
// by GDAL's gdal_translate.
#pragma once

#include <QImage>

#include <string>
#include <vector>

struct OrthoExtent;

// The image at path as 32-bit RGB; a null image when it cannot be read.
QImage ReadImageFile(const std::string& path);

// Writes image to path, the encoder chosen by the path's ending (".tif" when it has none);
// written beside the target and renamed over it, so a failure never replaces a good file.
bool WriteImageFile(const QImage& image, const std::string& path);

// The bounds text of -a_ullr: upper-left x, upper-left y, lower-right x, lower-right y as
// "%.3lf", the extent plus its offset summed in double, each followed by a blank.
std::string FormatUllr(const OrthoExtent& extent);

// gdal_translate's arguments: zone index 0..18 is plane rectangular zone index + 1, EPSG
// 6669 + index (JGD2011).
std::vector<std::string> GdalTranslateArgs(int zoneIndex, const OrthoExtent& extent,
                                           const std::string& input, const std::string& output);

// Saves the orthophoto: zoneIndex < 0 as a plain image; otherwise a temporary "tmp.tif" in a
// private temporary folder, converted by gdal_translate into a GeoTIFF that replaces path
// only when the conversion succeeded. false on any failure.
bool SaveOrthoImage(const QImage& image, const std::string& path, int zoneIndex,
                    const OrthoExtent& extent);
