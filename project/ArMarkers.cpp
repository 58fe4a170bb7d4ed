#include "project/ArMarkers.h"

#include "project/ProjectData.h"

#include "platform/Progress.h"

#include <opencv2/aruco.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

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
        try {
            cv::Mat image = cv::imread(images[i], cv::IMREAD_COLOR);
            if (image.empty()) {
                if (unreadable)
                    unreadable->push_back(images[i]);
                continue;
            }
            cv::aruco::detectMarkers(image, dictionary, corners, ids, params, rejected);
        } catch (const cv::Exception&) {
            if (unreadable)
                unreadable->push_back(images[i]);
            continue;
        }

        for (std::size_t m = 0; m < ids.size() && m < corners.size(); ++m) {
            if (ids[m] < 0 || ids[m] > kMaxArMarkerGcp || corners[m].size() != 4)
                continue;
            // The AprilTag refinement puts a pixel's centre at +0.5; the photo's marks put it
            // at the integer, as the reconstruction does.
            std::array<CPoint2D, 4> quad;
            for (int c = 0; c < 4; ++c)
                quad[c] = CPoint2D(corners[m][c].x - kAprilTagPixelCentre, corners[m][c].y - kAprilTagPixelCentre);
            // A new GCP comes with unset coordinates; an existing one keeps its coordinates,
            // its other photos' observations and this observation's id.
            SetObservation(i, ids[m], ArMarkerCentre(quad));
        }
        if (!ids.empty() && markersFound)
            markersFound();
    }
    return 0;
}
