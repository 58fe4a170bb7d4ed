// Where a JPEG's data ends, on JPEGs as OpenCV's encoder writes them (baseline, progressive,
// with restart markers), with an EXIF thumbnail, with a camera's trailer, and cut anywhere.
#include "project/JpegEnd.h"

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string>
#include <vector>

namespace {

std::string Encode(const std::vector<int>& params, const char* extension = ".jpg")
{
    cv::Mat image(120, 160, CV_8UC3);
    cv::randu(image, 0, 255);  // plenty of 0xFF bytes in the coded data
    cv::rectangle(image, cv::Rect(20, 20, 60, 60), cv::Scalar(0, 0, 0), cv::FILLED);
    std::vector<uchar> out;
    cv::imencode(extension, image, out, params);
    return std::string(out.begin(), out.end());
}

// An EXIF segment holding a whole JPEG as its thumbnail, put in front of `jpeg`'s segments.
std::string WithThumbnail(const std::string& jpeg, const std::string& thumbnail)
{
    const std::string body = std::string("Exif\0\0", 6) + thumbnail;
    const std::size_t length = body.size() + 2;
    const std::string segment = std::string("\xFF\xE1") + char(length >> 8) + char(length & 0xFF) + body;
    return jpeg.substr(0, 2) + segment + jpeg.substr(2);
}

TEST(JpegEnd, TellsAJpegCutShortFromAWholeOne)
{
    const std::string baseline = Encode({cv::IMWRITE_JPEG_QUALITY, 95});
    const std::string progressive = Encode({cv::IMWRITE_JPEG_PROGRESSIVE, 1});
    const std::string restarts = Encode({cv::IMWRITE_JPEG_RST_INTERVAL, 2});
    const std::string withThumbnail = WithThumbnail(baseline, Encode({cv::IMWRITE_JPEG_QUALITY, 50}));
    // Where the main image's segments start in withThumbnail: just after the EXIF segment.
    const std::size_t afterThumbnail = withThumbnail.size() - baseline.size() + 2;
    const struct {
        const char* what;
        std::string data;
        JpegEnd end;
    } cases[] = {
        {"baseline", baseline, JpegEnd::Whole},
        {"progressive", progressive, JpegEnd::Whole},
        {"restart markers", restarts, JpegEnd::Whole},
        {"thumbnail in the EXIF data", withThumbnail, JpegEnd::Whole},
        {"a camera's trailer after the end", baseline + std::string("\0\0SEFT\xFF\xD8\xFF", 9), JpegEnd::Whole},
        {"baseline cut to a third", baseline.substr(0, baseline.size() / 3), JpegEnd::CutShort},
        {"progressive without its last scans", progressive.substr(0, progressive.size() * 3 / 4), JpegEnd::CutShort},
        {"restart markers cut", restarts.substr(0, restarts.size() / 2), JpegEnd::CutShort},
        {"only the end marker missing", baseline.substr(0, baseline.size() - 2), JpegEnd::CutShort},
        {"half the end marker", baseline.substr(0, baseline.size() - 1), JpegEnd::CutShort},
        {"cut inside the first segment", baseline.substr(0, 10), JpegEnd::CutShort},
        {"cut after the thumbnail's end", withThumbnail.substr(0, afterThumbnail), JpegEnd::CutShort},
        {"nothing after the start marker", std::string("\xFF\xD8\xFF", 3), JpegEnd::CutShort},
        {"PNG", Encode({}, ".png"), JpegEnd::NotJpeg},
        {"empty", std::string(), JpegEnd::NotJpeg},
        {"text", std::string("\xFF\xD8 not a JPEG"), JpegEnd::NotJpeg},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(FindJpegEnd(c.data), c.end);
    }
    // The OpenCV decoder takes the cut ones all the same: this check is what tells them.
    EXPECT_FALSE(cv::imdecode(std::vector<uchar>(baseline.begin(), baseline.begin() + baseline.size() / 3),
                              cv::IMREAD_COLOR)
                     .empty());
}

}  // namespace
