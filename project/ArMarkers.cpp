#include "project/ArMarkers.h"

#include "project/ProjectData.h"

#include "platform/MemoryBudget.h"
#include "platform/OrderedWorkers.h"
#include "platform/Progress.h"
#include "platform/Workers.h"

#include <opencv2/aruco.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>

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

namespace {

// The markers the detector found in one photo, in its order.
struct PhotoMarkers {
    bool readable = true;
    std::vector<std::vector<cv::Point2f>> corners;
    std::vector<int> ids;
};

// What a search holds at its peak besides the photo, per pixel: mostly OpenCV's AprilTag
// corner refinement (some 0.8 GB for 20 megapixels).
constexpr std::uint64_t kSearchBytesPerPixel = 40;

PhotoMarkers SearchPhoto(const std::string& path, platform::MemoryBudget& budget)
{
    cv::Ptr<cv::aruco::DetectorParameters> params = cv::aruco::DetectorParameters::create();
    params->minMarkerPerimeterRate = 0.001;
    params->cornerRefinementMethod = cv::aruco::CORNER_REFINE_APRILTAG;
    params->perspectiveRemoveIgnoredMarginPerCell = 0.45;
    params->errorCorrectionRate = 0.4;
    cv::Ptr<cv::aruco::Dictionary> dictionary = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_4X4_100);

    PhotoMarkers found;
    std::vector<std::vector<cv::Point2f>> rejected;
    try {
        cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
        if (image.empty()) {
            found.readable = false;
            return found;
        }
        platform::MemoryBudget::Hold hold(budget, std::uint64_t(image.total()) * kSearchBytesPerPixel);
        cv::aruco::detectMarkers(image, dictionary, found.corners, found.ids, params, rejected);
    } catch (const std::exception&) {  // OpenCV's errors, memory
        found = PhotoMarkers();
        found.readable = false;
    }
    return found;
}

}  // namespace

int CProjectData::DetectArMarkers(platform::IProgress& progress, const std::function<void()>& markersFound,
                                  std::vector<std::string>* unreadable, ArMarkerTally* tally)
{
    const int n = static_cast<int>(images.size());
    progress.SetRange(0, n);
    progress.SetPos(0);
    // Each photo is searched on a core of its own, at most two rounds ahead of the photo being
    // stored, and only as many at once as half the free memory holds. Waiting for a photo
    // polls the dialog, so Cancel answers at once.
    const unsigned workers = platform::WorkerCount();
    auto budget = std::make_shared<platform::MemoryBudget>(platform::AvailableMemoryBytes() / 2);
    platform::OrderedWorkers<PhotoMarkers> search(
        images.size(), workers, 2 * workers,
        [photos = images, budget](std::size_t i) { return SearchPhoto(photos[i], *budget); });
    for (int i = 0; i < n; ++i) {
        progress.SetPos(i);
        if (progress.PumpAndCheckCancel())
            return 1;
        std::optional<PhotoMarkers> photo;
        while (!(photo = search.Take(i, std::chrono::milliseconds(50))))
            if (progress.PumpAndCheckCancel())
                return 1;
        if (!photo->readable) {
            if (unreadable)
                unreadable->push_back(images[i]);
            continue;
        }
        const std::vector<std::vector<cv::Point2f>>& corners = photo->corners;
        const std::vector<int>& ids = photo->ids;

        std::set<int> stored;
        for (std::size_t m = 0; m < ids.size() && m < corners.size(); ++m) {
            if (ids[m] < 0 || ids[m] > kMaxArMarkerGcp || corners[m].size() != 4)
                continue;
            std::array<CPoint2D, 4> quad;
            for (int c = 0; c < 4; ++c)
                quad[c] = CPoint2D(corners[m][c].x, corners[m][c].y);
            // A new GCP comes with unset coordinates; an existing one keeps its coordinates,
            // its other photos' observations and this observation's id.
            SetObservation(i, ids[m], ArMarkerCentre(quad));
            stored.insert(ids[m]);
        }
        if (tally && !stored.empty()) {
            tally->marks += static_cast<int>(stored.size());
            ++tally->photos;
        }
        if (!ids.empty() && markersFound)
            markersFound();
    }
    return 0;
}
