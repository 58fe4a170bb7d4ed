// Finds the dark marks of an orthophoto to a fraction of a pixel: each blob darker than its
// light surroundings is located by the centroid of its darkness, in pixel-centre coordinates
// (the centre of pixel (c, r) at (c, r)). Needs OpenCV's core and imgproc.
#pragma once

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <vector>

namespace testing_support {

// The marks of an 8-bit one-channel image on a background of `background`: blobs at least
// `depth` darker, each measured over its box widened by `margin` pixels, darkness weighted.
inline std::vector<cv::Point2d> FindDarkMarks(const cv::Mat& grey, int background, int depth = 40, int margin = 4)
{
    cv::Mat dark = grey < background - depth;
    cv::Mat labels, stats, centroids;
    const int n = cv::connectedComponentsWithStats(dark, labels, stats, centroids, 8, CV_32S);
    std::vector<cv::Point2d> marks;
    for (int i = 1; i < n; ++i) {
        const cv::Rect box(stats.at<int>(i, cv::CC_STAT_LEFT), stats.at<int>(i, cv::CC_STAT_TOP),
                           stats.at<int>(i, cv::CC_STAT_WIDTH), stats.at<int>(i, cv::CC_STAT_HEIGHT));
        const cv::Rect around = (box + cv::Size(2 * margin, 2 * margin) - cv::Point(margin, margin)) &
                                cv::Rect(0, 0, grey.cols, grey.rows);
        double sum = 0, sx = 0, sy = 0;
        for (int y = around.y; y < around.y + around.height; ++y)
            for (int x = around.x; x < around.x + around.width; ++x) {
                // A level or two of rounding in the background weighs nothing.
                const double w = std::max(0, background - 2 - int(grey.at<uchar>(y, x)));
                sum += w;
                sx += w * x;
                sy += w * y;
            }
        if (sum > 0)
            marks.emplace_back(sx / sum, sy / sum);
    }
    return marks;
}

}  // namespace testing_support
