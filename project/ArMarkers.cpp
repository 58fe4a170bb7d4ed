#include "project/ArMarkers.h"

#include "project/ProjectData.h"

#include "platform/Progress.h"

#include <opencv2/aruco.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>

namespace {

// Marker centres in photo pixels (a pixel's centre at the integer), for the markers in their
// detector's order. The AprilTag refinement puts a pixel's centre at +0.5, and on top of that
// leans its corners by a few hundredths of a pixel along the photo's axes; in the photo
// turned half round the lean is the other way, so a marker found both ways takes the mean of
// its two centres.
std::vector<CPoint2D> MarkerCentres(const cv::Mat& image, const std::vector<std::vector<cv::Point2f>>& corners,
                                    const cv::Ptr<cv::aruco::Dictionary>& dictionary,
                                    const cv::Ptr<cv::aruco::DetectorParameters>& params)
{
    auto centre = [](const std::vector<cv::Point2f>& quad) {
        std::array<CPoint2D, 4> q;
        for (int c = 0; c < 4; ++c)
            q[c] = CPoint2D(quad[c].x - kAprilTagPixelCentre, quad[c].y - kAprilTagPixelCentre);
        return ArMarkerCentre(q);
    };
    cv::Mat turned;
    cv::rotate(image, turned, cv::ROTATE_180);
    std::vector<std::vector<cv::Point2f>> turnedCorners;
    std::vector<int> turnedIds;
    cv::aruco::detectMarkers(turned, dictionary, turnedCorners, turnedIds, params);
    std::vector<CPoint2D> back;
    for (const auto& quad : turnedCorners) {
        const CPoint2D c = quad.size() == 4 ? centre(quad) : CPoint2D(-1e9, -1e9);
        back.emplace_back(image.cols - 1 - c.x, image.rows - 1 - c.y);
    }

    std::vector<CPoint2D> centres;
    for (const auto& quad : corners) {
        CPoint2D c = quad.size() == 4 ? centre(quad) : CPoint2D();
        // The same marker turned round: its centre within a pixel of this one.
        for (const CPoint2D& b : back)
            if (std::hypot(b.x - c.x, b.y - c.y) < 1.0) {
                c = CPoint2D((c.x + b.x) / 2, (c.y + b.y) / 2);
                break;
            }
        centres.push_back(c);
    }
    return centres;
}

}  // namespace

CPoint2D ArMarkerCentre(const std::array<CPoint2D, 4>& corners)
{
    const std::vector<cv::Point2f> square{{0, 0}, {100, 0}, {100, 100}, {0, 100}};
    std::vector<cv::Point2f> seen;
    for (const auto& c : corners)
        seen.emplace_back(static_cast<float>(c.x), static_cast<float>(c.y));
    cv::Mat h = cv::getPerspectiveTransform(square, seen, cv::DECOMP_LU);
    std::vector<cv::Point2f> centre{{50, 50}}, mapped;
    cv::perspectiveTransform(centre, mapped, h);
    return CPoint2D(mapped[0].x, mapped[0].y);
}

int CProjectData::DetectArMarkers(platform::IProgress& progress, const std::function<void()>& markersFound,
                                  std::vector<std::string>* unreadable)
{
    cv::Ptr<cv::aruco::DetectorParameters> params = cv::aruco::DetectorParameters::create();
    params->minMarkerPerimeterRate = 0.001;
    params->cornerRefinementMethod = cv::aruco::CORNER_REFINE_APRILTAG;
    params->perspectiveRemoveIgnoredMarginPerCell = 0.45;
    params->errorCorrectionRate = 0.4;
    cv::Ptr<cv::aruco::Dictionary> dictionary = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_4X4_100);

    const int n = static_cast<int>(images.size());
    progress.SetRange(0, n);
    progress.SetPos(0);
    for (int i = 0; i < n; ++i) {
        progress.SetPos(i);
        if (progress.PumpAndCheckCancel())
            return 1;

        std::vector<std::vector<cv::Point2f>> corners, rejected;
        std::vector<int> ids;
        std::vector<CPoint2D> centres;
        try {
            cv::Mat image = cv::imread(images[i], cv::IMREAD_COLOR);
            if (image.empty()) {
                if (unreadable)
                    unreadable->push_back(images[i]);
                continue;
            }
            cv::aruco::detectMarkers(image, dictionary, corners, ids, params, rejected);
            centres = MarkerCentres(image, corners, dictionary, params);
        } catch (const cv::Exception&) {
            if (unreadable)
                unreadable->push_back(images[i]);
            continue;
        }

        for (std::size_t m = 0; m < ids.size() && m < corners.size(); ++m) {
            if (ids[m] < 0 || ids[m] > kMaxArMarkerGcp || corners[m].size() != 4)
                continue;
            // A new GCP comes with unset coordinates; an existing one keeps its coordinates,
            // its other photos' observations and this observation's id.
            SetObservation(i, ids[m], centres[m]);
        }
        if (!ids.empty() && markersFound)
            markersFound();
    }
    return 0;
}
