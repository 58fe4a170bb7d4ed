#include "ortho/OrthoImageIO.h"

#include "ortho/OrthoModel.h"
#include "platform/AtomicFile.h"
#include "platform/Progress.h"
#include "platform/ScratchFolder.h"
#include "platform/Services.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <tiffio.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace {

std::string Extension(const std::string& path)
{
    const std::string name = std::filesystem::path(path).filename().string();
    const std::size_t dot = name.rfind('.');
    return dot == std::string::npos || dot == 0 ? std::string(".tif") : name.substr(dot);
}

bool IsTiff(const std::string& path)
{
    std::string ending = Extension(path);
    std::transform(ending.begin(), ending.end(), ending.begin(), [](unsigned char c) { return std::tolower(c); });
    return ending == ".tif" || ending == ".tiff";
}

bool WriteBytes(const std::string& path, const void* data, std::size_t size)
{
    platform::AtomicFile file(path);
    return file.ok() && file.Write(data, size) && file.Commit();
}

// Rows of a strip: some 16 MB of pixels, at most 256 rows.
int StripRows(int width)
{
    return int(std::clamp<std::uint64_t>((std::uint64_t(16) << 20) / (std::uint64_t(std::max(width, 1)) * 4), 1, 256));
}

std::uint64_t StripBytes(int width) { return std::uint64_t(std::max(width, 0)) * 4 * std::uint64_t(StripRows(width)); }

// Makes the strips in turn and hands each to take with its first row and its rows; false when
// take failed or the progress was cancelled.
bool ForEachStrip(const ImageStrips& image, platform::IProgress* progress,
                  const std::function<bool(const QImage& strip, int top, int rows)>& take)
{
    if (image.width <= 0 || image.height <= 0 || !image.paint)
        return false;
    QImage strip(image.width, StripRows(image.width), QImage::Format_RGB32);
    if (strip.isNull())
        return false;
    if (progress)
        progress->SetRange(0, image.height);
    for (int top = 0; top < image.height; top += strip.height()) {
        const int rows = std::min(strip.height(), image.height - top);
        image.paint(strip, top);
        if (!take(strip, top, rows))
            return false;
        if (progress) {
            progress->SetPos(top + rows);
            if (progress->PumpAndCheckCancel())
                return false;
        }
    }
    return true;
}

// libtiff's file procedures over an AtomicFile, which writes at any position; libtiff only
// writes when it makes a file.
struct TiffTarget {
    platform::AtomicFile& file;
    std::uint64_t position = 0;
    std::uint64_t size = 0;
};

tmsize_t TiffRead(thandle_t, void*, tmsize_t) { return 0; }

tmsize_t TiffWrite(thandle_t handle, void* data, tmsize_t size)
{
    auto& t = *static_cast<TiffTarget*>(handle);
    if (size < 0 || !t.file.WriteAt(data, std::size_t(size), t.position))
        return -1;
    t.position += std::uint64_t(size);
    t.size = std::max(t.size, t.position);
    return size;
}

toff_t TiffSeek(thandle_t handle, toff_t offset, int whence)
{
    auto& t = *static_cast<TiffTarget*>(handle);
    // Unsigned arithmetic: a negative offset from SEEK_CUR or SEEK_END wraps back into place.
    t.position = (whence == SEEK_CUR ? t.position : whence == SEEK_END ? t.size : 0) + offset;
    return t.position;
}

int TiffClose(thandle_t) { return 0; }
toff_t TiffSize(thandle_t handle) { return static_cast<TiffTarget*>(handle)->size; }
int TiffMap(thandle_t, void**, toff_t*) { return 0; }
void TiffUnmap(thandle_t, void*, toff_t) {}

// 8-bit RGB, LZW with the horizontal predictor, as OpenCV writes TIFF.
bool WriteTiff(const ImageStrips& image, const std::string& path, platform::IProgress* progress)
{
    if (image.width <= 0 || image.height <= 0)
        return false;
    platform::AtomicFile file(path);
    if (!file.ok())
        return false;
    TiffTarget target{file};
    // Classic TIFF addresses 4 GB; LZW can grow data it cannot compress by half.
    const std::uint64_t raw = std::uint64_t(image.width) * std::uint64_t(image.height) * 3;
    const bool big = raw / 2 * 3 >= (std::uint64_t(1) << 32) - (std::uint64_t(1) << 24);
    TIFF* tif = TIFFClientOpen("orthophoto", big ? "w8" : "w", &target, TiffRead, TiffWrite, TiffSeek, TiffClose,
                               TiffSize, TiffMap, TiffUnmap);
    if (!tif)
        return false;
    TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, std::uint32_t(image.width));
    TIFFSetField(tif, TIFFTAG_IMAGELENGTH, std::uint32_t(image.height));
    TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_UINT);
    TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_LZW);
    TIFFSetField(tif, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(tif, 0));
    std::vector<uchar> rgb(std::size_t(image.width) * 3);
    bool ok = ForEachStrip(image, progress, [&](const QImage& strip, int top, int rows) {
        for (int y = 0; y < rows; ++y) {
            const QRgb* from = reinterpret_cast<const QRgb*>(strip.constScanLine(y));
            for (int x = 0; x < image.width; ++x) {
                rgb[std::size_t(x) * 3] = uchar(qRed(from[x]));
                rgb[std::size_t(x) * 3 + 1] = uchar(qGreen(from[x]));
                rgb[std::size_t(x) * 3 + 2] = uchar(qBlue(from[x]));
            }
            if (TIFFWriteScanline(tif, rgb.data(), std::uint32_t(top + y), 0) < 0)
                return false;
        }
        return true;
    });
    // The directory is written by the flush; its failure is seen there, not at the close.
    ok = ok && TIFFFlush(tif) == 1;
    TIFFClose(tif);
    return ok && file.Commit();
}

// Other endings: OpenCV's encoders take the whole image, as 8-bit BGR.
bool WriteEncoded(const ImageStrips& image, const std::string& path, platform::IProgress* progress)
{
    std::vector<uchar> bytes;
    try {
        cv::Mat bgr(image.height, image.width, CV_8UC3);
        const bool made = ForEachStrip(image, progress, [&](const QImage& strip, int top, int rows) {
            const cv::Mat bgra(rows, image.width, CV_8UC4, const_cast<uchar*>(strip.constBits()),
                               std::size_t(strip.bytesPerLine()));
            cv::Mat to = bgr.rowRange(top, top + rows);
            cv::cvtColor(bgra, to, cv::COLOR_BGRA2BGR);
            return true;
        });
        if (!made || !cv::imencode(Extension(path), bgr, bytes))
            return false;
    } catch (const cv::Exception&) {
        return false;  // no encoder for that ending, or no memory for the image
    }
    return WriteBytes(path, bytes.data(), bytes.size());
}

// Copies the file at `from` over path, a megabyte at a time; false for an empty file and when
// progress was cancelled.
bool CopyOver(const std::string& from, const std::string& path, platform::IProgress* progress)
{
    std::ifstream in(from, std::ios::binary);
    if (!in)
        return false;
    platform::AtomicFile out(path);
    std::vector<char> buffer(std::size_t(1) << 20);
    std::uint64_t copied = 0;
    while (in) {
        in.read(buffer.data(), std::streamsize(buffer.size()));
        const std::streamsize got = in.gcount();
        if (got > 0 && !out.Write(buffer.data(), std::size_t(got)))
            return false;
        copied += std::uint64_t(std::max<std::streamsize>(got, 0));
        if (progress && progress->PumpAndCheckCancel())
            return false;
    }
    return in.eof() && copied > 0 && out.Commit();
}

// What gdal_translate takes beside its block cache: its libraries, the projection tables and a
// strip or two. Measured at 63 MB for images 2000 to 50000 pixels wide; the rest is room for
// other builds of GDAL.
constexpr std::uint64_t kGdalTranslateBaseBytes = std::uint64_t(96) << 20;

}  // namespace

ImageStrips WholeImageStrips(const QImage& image)
{
    const QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    ImageStrips strips;
    strips.width = rgb.width();
    strips.height = rgb.height();
    strips.paint = [rgb](QImage& strip, int top) { CopyImageRows(rgb, top, strip); };
    return strips;
}

void CopyImageRows(const QImage& image, int top, QImage& strip)
{
    const int rows = std::min(strip.height(), image.height() - top);
    const std::size_t bytes = std::size_t(std::min(strip.width(), image.width())) * 4;
    for (int y = 0; y < rows && top >= 0; ++y)
        std::memcpy(strip.scanLine(y), image.constScanLine(top + y), bytes);
}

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

bool WriteImageFile(const ImageStrips& image, const std::string& path, platform::IProgress* progress)
{
    return IsTiff(path) ? WriteTiff(image, path, progress) : WriteEncoded(image, path, progress);
}

std::uint64_t ImageFileWriteBytes(int width, int height, const std::string& path)
{
    const std::uint64_t raw = std::uint64_t(std::max(width, 0)) * std::uint64_t(std::max(height, 0)) * 3;
    // A strip, a row of RGB and libtiff's strip and tables.
    if (IsTiff(path))
        return StripBytes(width) + raw / std::max(height, 1) + (std::uint64_t(1) << 20);
    // The BGR image and the encoded bytes, whose buffer grows by doubling while the encoder
    // writes: up to twice their size at once.
    return StripBytes(width) + raw + 2 * (raw + (std::uint64_t(1) << 20));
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

std::uint64_t GdalTranslateBytes() { return (std::uint64_t(kGdalCacheMb) << 20) + kGdalTranslateBaseBytes; }

bool SaveOrthoImage(const ImageStrips& image, const std::string& path, int zoneIndex, const OrthoExtent& extent,
                    platform::IProgress* progress)
{
    if (zoneIndex < 0)
        return WriteImageFile(image, path, progress);
    // The temporary copy lives in a folder of this save alone: the program folder may be
    // read-only, and two running copies of the program must not share one "tmp.tif".
    const platform::ScratchFolder temp;
    if (!temp.ok())
        return false;
    const std::string input = temp.File("tmp.tif");
    const std::string output = temp.File("out.tif");
    if (!WriteImageFile(image, input, progress))
        return false;
    // Left to itself GDAL caches a share of the machine's memory, which the save's memory
    // check cannot foresee: bounded, gdal_translate takes GdalTranslateBytes.
    const std::vector<std::string> args = GdalTranslateArgs(zoneIndex, extent, input, output);
    const std::vector<std::string> environment = {"GDAL_CACHEMAX=" + std::to_string(kGdalCacheMb)};
    const int code =
        progress ? platform::Programs().RunUnlessStopped("gdal_translate", args, temp.Path(), environment,
                                                         [progress] { return progress->PumpAndCheckCancel(); })
                 : platform::Programs().RunAndWait("gdal_translate", args, temp.Path(), environment);
    // Cancelled: the program and all it started have ended before the folder goes.
    return code == 0 && CopyOver(output, path, progress);
}

bool SaveOrthoImage(const QImage& image, const std::string& path, int zoneIndex, const OrthoExtent& extent)
{
    return !image.isNull() && SaveOrthoImage(WholeImageStrips(image), path, zoneIndex, extent);
}

std::uint64_t SaveOrthoImageBytes(int width, int height, const std::string& path, int zoneIndex)
{
    if (zoneIndex < 0)
        return ImageFileWriteBytes(width, height, path);
    // With a zone: the temporary TIFF is written, then gdal_translate converts it in the same
    // memory, then its output is copied over a megabyte at a time; one after the other.
    return std::max(ImageFileWriteBytes(width, height, "tmp.tif"), GdalTranslateBytes() + (std::uint64_t(1) << 20));
}
