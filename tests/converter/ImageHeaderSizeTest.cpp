// Texture sizes read from the file's header, before any decoding: what the memory check weighs.
#include "converter/ImageHeaderSize.h"
#include "support/TempDir.h"

#include <opencv2/imgcodecs.hpp>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

TEST(ImageHeaderSize, ReadsJpegPngAndBmpAndRefusesEverythingElse)
{
    // 37 wide and 23 high, because cv::Mat takes rows first.
    const cv::Mat image(23, 37, CV_8UC3, cv::Scalar(10, 200, 90));
    using Write = std::function<void(const std::string&)>;
    // The file extension passed to imwrite picks the format, and params carry encoder options such
    // as progressive JPEG.
    auto encoded = [&](cv::Size size, std::vector<int> params = {}) {
        return [=](const std::string& path) { cv::imwrite(path, cv::Mat(size, CV_8UC3, cv::Scalar::all(7)), params); };
    };
    // A JPEG with a large metadata segment before its frame header, as cameras write EXIF.
    auto withMetadata = [&](const std::string& path) {
        cv::imwrite(path, image);
        std::string bytes = ReadFileBytes(path);
        // The segment goes right after the two SOI bytes. Its length field is big-endian and
        // counts its own two bytes, so 40000 = 0x9C40 is followed by 39998 payload bytes. With a
        // high byte of 0x9C, the length does not fit a signed 16-bit value.
        std::string app1 = "\xFF\xE1";
        const std::size_t length = 40000;
        app1 += char(length >> 8), app1 += char(length & 0xFF);
        app1 += std::string(length - 2, '\xFF');
        WriteFileBytes(path, bytes.substr(0, 2) + app1 + bytes.substr(2));
    };
    auto cut = [&](const std::string& path) {
        cv::imwrite(path, image);
        // Keeping 20 bytes leaves the start of the JPEG but ends before its frame header.
        WriteFileBytes(path, ReadFileBytes(path).substr(0, 20));
    };
    struct Case {
        const char* name;
        const char* file;
        Write write;
        int width, height;  // 0: refused
    } cases[] = {
        {"baseline JPEG", "a.jpg", encoded({37, 23}), 37, 23},
        {"progressive JPEG", "b.jpg", encoded({300, 5}, {cv::IMWRITE_JPEG_PROGRESSIVE, 1}), 300, 5},
        {"JPEG with metadata first", "c.jpg", withMetadata, 37, 23},
        {"PNG", "d.png", encoded({5, 300}), 5, 300},
        {"BMP", "e.bmp", encoded({17, 4}), 17, 4},
        {"TIFF", "f.tif", encoded({17, 4}), 0, 0},
        {"JPEG cut before its frame header", "g.jpg", cut, 0, 0},
        {"text", "h.jpg", [](const std::string& p) { WriteFileBytes(p, "not an image"); }, 0, 0},
        {"no file", "i.png", [](const std::string&) {}, 0, 0},
        {"a folder", "j.png", [](const std::string& p) { std::filesystem::create_directory(p); }, 0, 0},
    };
    // One folder serves all cases, and each case uses its own file name.
    TempDir dir;
    for (const Case& c : cases) {
        c.write(dir.file(c.file));
        // Both start at 0 and refused cases expect 0, so a refused read must leave them at 0.
        int width = 0, height = 0;
        // The return value must be true exactly when the case expects a size.
        EXPECT_EQ(skivra::ReadImageHeaderSize(dir.file(c.file), width, height), c.width > 0) << c.name;
        EXPECT_EQ(width, c.width) << c.name;
        EXPECT_EQ(height, c.height) << c.name;
    }
}
