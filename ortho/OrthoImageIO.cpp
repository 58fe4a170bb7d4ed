#include "ortho/OrthoImageIO.h"

#include "ortho/OrthoModel.h"
#include "platform/AtomicFile.h"
#include "platform/ScratchFolder.h"
#include "platform/Services.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

std::string Extension(const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string(".tif") : name.substr(dot);
}

bool WriteBytes(const std::string& path, const void* data, std::size_t size)
{
    platform::AtomicFile file(path);
    return file.ok() && file.Write(data, size) && file.Commit();
}


}  // namespace

QImage ReadImageFile(const std::string& path)
{
    cv::Mat bgr;
    try {
        bgr = cv::imread(path, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        return QImage();
    }
    if (bgr.empty())
        return QImage();
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    // Format_RGB32 is 0xffRRGGBB per pixel: in memory B, G, R, A on little-endian machines.
    QImage image(bgra.cols, bgra.rows, QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    for (int y = 0; y < bgra.rows; ++y)
        std::memcpy(image.scanLine(y), bgra.ptr(y), std::size_t(bgra.cols) * 4);
    return image;
}

bool WriteImageFile(const QImage& image, const std::string& path)
{
    if (image.isNull())
        return false;
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    cv::Mat bgra(rgb.height(), rgb.width(), CV_8UC4);
    for (int y = 0; y < rgb.height(); ++y)
        std::memcpy(bgra.ptr(y), rgb.constScanLine(y), std::size_t(rgb.width()) * 4);
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    std::vector<uchar> bytes;
    try {
        if (!cv::imencode(Extension(path), bgr, bytes))
            return false;
    } catch (const cv::Exception&) {
        return false;  // no encoder for that ending
    }
    return WriteBytes(path, bytes.data(), bytes.size());
}

std::string FormatUllr(const OrthoExtent& e)
{
    char text[256];
    std::snprintf(text, sizeof text, "%.3lf %.3lf %.3lf %.3lf ", e.minX + e.offsetX, e.maxY + e.offsetY,
                  e.maxX + e.offsetX, e.minY + e.offsetY);
    return text;
}

std::vector<std::string> GdalTranslateArgs(int zoneIndex, const OrthoExtent& e, const std::string& input,
                                           const std::string& output)
{
    auto number = [](double v) {
        char text[64];
        std::snprintf(text, sizeof text, "%.3lf", v);
        return std::string(text);
    };
    return {"-of",
            "GTiff",
            "-a_srs",
            "EPSG:" + std::to_string(6669 + zoneIndex),
            "-a_nodata",
            "255",
            "-a_ullr",
            number(e.minX + e.offsetX),
            number(e.maxY + e.offsetY),
            number(e.maxX + e.offsetX),
            number(e.minY + e.offsetY),
            input,
            output};
}

bool SaveOrthoImage(const QImage& image, const std::string& path, int zoneIndex, const OrthoExtent& extent)
{
    if (zoneIndex < 0)
        return WriteImageFile(image, path);
    // The temporary copy lives in a folder of this save alone: the program folder may be
    // read-only, and two running copies of the program must not share one "tmp.tif".
    const platform::ScratchFolder temp;
    if (!temp.ok())
        return false;
    const std::string input = temp.File("tmp.tif");
    const std::string output = temp.File("out.tif");
    if (!WriteImageFile(image, input))
        return false;
    const int code = platform::Programs().RunAndWait(
        "gdal_translate", GdalTranslateArgs(zoneIndex, extent, input, output), temp.Path());
    if (code != 0)
        return false;
    std::ifstream in(output, std::ios::binary);
    if (!in)
        return false;
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty())
        return false;
    return WriteBytes(path, bytes.data(), bytes.size());
}
