// Writing the orthophoto TIFF and its world file, and the program's run.
#include "converter/ObjModel.h"
#include "converter/MosaicGeometry.h"
#include "sfm/LocalOrigin.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <new>

#include <unistd.h>

namespace skivra {

namespace {

// Output goes to a temporary name in the same folder and is renamed into place, so a failed
// write never replaces a good file with half of one.
bool WriteFileAtomically(const std::string& path, const std::string& bytes)
{
    const std::string tmp = path + ".partial";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f)
        return false;
    bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    ok = (std::fclose(f) == 0) && ok;
    if (ok && std::rename(tmp.c_str(), path.c_str()) == 0)
        return true;
    unlink(tmp.c_str());
    return false;
}

std::string Format(const char* format, double value)
{
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, format, value);
    return buffer;
}

}  // namespace

std::string ObjModel::ReplaceExtension(const std::string& suffix) const
{
    size_t dot = objPath.rfind('.');
    return (dot == std::string::npos ? objPath : objPath.substr(0, dot)) + suffix;
}

bool ObjModel::SaveWorldFile(const std::string& path) const
{
    if (orthoImage.empty())
        return true;
    if (!(fullSize.scale > 0))
        return false;  // no mosaic was drawn: there is no mapping to write
    const WorldFileTerms t = MosaicWorldFile(minX + originX, minY + originY, fullSize, orthoImage.size());
    // Lines end with CR LF; the last one has no line end. The translation terms are fixed-point,
    // so they keep the millimetre however large the plane coordinates are.
    const std::string text = Format("%.9lf\r\n", t.a) + "0.0\r\n0.0\r\n" + Format("%.9lf\r\n", t.e) +
                             Format("%.3lf\r\n", t.c) + Format("%.3lf", t.f);
    return WriteFileAtomically(path, text);
}

bool ObjModel::LoadWorldOrigin(const std::string& path)
{
    std::error_code ec;
    if (!std::filesystem::exists(path, ec) && !ec)
        return true;
    Eigen::Vector3d origin;
    if (!sfm::ReadLocalOrigin(path, &origin)) {
        lastError = "error: cannot read origin file: " + path;
        return false;
    }
    originX = origin.x();
    originY = origin.y();
    return true;
}

bool ObjModel::SaveOrthoImage(const std::string& tifPath)
{
    if (orthoImage.empty())
        return true;
    std::cout << "Save Ortho Tiff..." << std::endl;
    // imwrite picks the encoder by the name's ending, so the temporary name keeps ".tif".
    const std::string tmp = tifPath + ".partial.tif";
    bool written = false;
    try {
        written = cv::imwrite(tmp, orthoImage);
    } catch (const cv::Exception&) {
        written = false;
    }
    if (!written) {
        unlink(tmp.c_str());
        lastError = "error: cannot write image: " + tifPath;
        return false;
    }
    const std::string tfwPath = ReplaceExtension(".tfw");
    if (!SaveWorldFile(tfwPath)) {
        unlink(tmp.c_str());
        lastError = "error: cannot write world file: " + tfwPath;
        return false;
    }
    if (std::rename(tmp.c_str(), tifPath.c_str()) != 0) {
        unlink(tmp.c_str());
        unlink(tfwPath.c_str());
        lastError = "error: cannot write image: " + tifPath;
        return false;
    }
    return true;
}

int RunConverter(int argc, char* argv[])
{
    if (argc < 2) {
        std::cout << "error: prease set input file path" << std::endl;
        return 1;
    }
    std::string originPath;
    for (int i = 2; i < argc; ++i) {
        const bool origin = std::strcmp(argv[i], "--origin") == 0;
        if (origin && i + 1 < argc) {
            originPath = argv[++i];
            continue;
        }
        // A mistyped option would otherwise leave the world file silently in the local frame.
        std::cerr << (origin ? std::string("error: --origin needs a file path")
                             : "error: unknown argument: " + std::string(argv[i]))
                  << std::endl;
        return 1;
    }
    // Failures are reported by one line of our own; OpenCV's warnings would only repeat them.
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    ObjModel model;
    // Read before the mosaic is made, so that a bad file costs no time and writes nothing.
    if (!originPath.empty() && !model.LoadWorldOrigin(originPath)) {
        std::cerr << model.lastError << std::endl;
        return 1;
    }
    try {
        if (!model.LoadObj(argv[1]) || !model.CreateOrthoMosaic() ||
            !model.SaveOrthoImage(model.ReplaceExtension(".tif"))) {
            std::cerr << model.lastError << std::endl;
            return 1;
        }
    } catch (const std::bad_alloc&) {
        std::cerr << "error: not enough memory for the orthophoto of " << argv[1] << std::endl;
        return 1;
    } catch (const cv::Exception& e) {
        std::cerr << "error: " << e.what() << std::endl;
        return 1;
    }
    std::cout << "end." << std::endl;
    return 0;
}

}  // namespace skivra
