#include "project/ArMarkers.h"

#include "project/ProjectData.h"

#include "platform/Progress.h"
#include "platform/Services.h"
#include "platform/RegularFile.h"
#include "project/ArMarkerSearch.h"
#include "project/JpegEnd.h"

#include <opencv2/aruco.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <set>
#include <sstream>
#include <thread>

namespace {

// Larger files are no photos the search could hold in memory (1 GB of JPEG is some two
// gigapixels, beyond OpenCV's own limit).
constexpr std::uint64_t kMaxPhotoBytes = std::uint64_t(1) << 30;

// Marker centres in photo pixels (a pixel's centre at the integer), for the markers in their
// detector's order. The AprilTag refinement puts a pixel's centre at +0.5, and on top of that
// leans its corners by a few hundredths of a pixel along the photo's axes; in the photo
// turned half round the lean is the other way, so a marker found both ways takes the mean of
// its two centres.
std::vector<CPoint2D> MarkerCentres(const cv::Mat& image, const std::vector<std::vector<cv::Point2f>>& corners,
                                    const cv::Ptr<cv::aruco::Dictionary>& dictionary,
                                    const cv::Ptr<cv::aruco::DetectorParameters>& params)
{
    // The turned photo only refines markers found upright: without any, it is not searched.
    if (corners.empty())
        return {};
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

ArMarkerPhoto SearchArMarkerPhoto(const std::string& path, const std::function<void(std::uint64_t pixels)>& decoded)
{
    ArMarkerPhoto found;
    found.readable = false;
    std::string bytes;
    if (!platform::ReadRegularFile(path, kMaxPhotoBytes, &bytes) || bytes.empty())
        return found;
    if (FindJpegEnd(bytes) == JpegEnd::CutShort) {
        found.cutShort = true;
        return found;
    }

    cv::Ptr<cv::aruco::DetectorParameters> params = cv::aruco::DetectorParameters::create();
    params->minMarkerPerimeterRate = 0.001;
    params->cornerRefinementMethod = cv::aruco::CORNER_REFINE_APRILTAG;
    params->perspectiveRemoveIgnoredMarginPerCell = 0.45;
    params->errorCorrectionRate = 0.4;
    cv::Ptr<cv::aruco::Dictionary> dictionary = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_4X4_100);

    std::vector<std::vector<cv::Point2f>> corners;
    try {
        // Decoded from the bytes read above, so that the file checked is the file searched.
        cv::Mat image = cv::imdecode(cv::Mat(1, static_cast<int>(bytes.size()), CV_8U, bytes.data()), cv::IMREAD_COLOR);
        std::string().swap(bytes);
        if (image.empty())
            return found;
        if (decoded)
            decoded(image.total());
        found.readable = true;
        cv::aruco::detectMarkers(image, dictionary, corners, found.ids, params);
        found.centres = MarkerCentres(image, corners, dictionary, params);
    } catch (const std::exception&) {  // OpenCV's errors, memory
        found = ArMarkerPhoto();
        found.readable = false;
        return found;
    }
    found.ids.resize(std::min(found.ids.size(), corners.size()));
    found.centres.resize(found.ids.size());
    for (std::size_t m = 0; m < found.ids.size(); ++m)
        if (corners[m].size() != 4)
            found.ids[m] = -1;  // no marker of ours
    return found;
}

std::string FormatArMarkerPhoto(const ArMarkerPhoto& photo)
{
    if (photo.cutShort)
        return "cut short\n";
    if (!photo.readable)
        return "unreadable\n";
    std::string text = "markers " + std::to_string(photo.ids.size()) + "\n";
    for (std::size_t m = 0; m < photo.ids.size(); ++m) {
        char line[96];
        // Seventeen digits give the double back.
        std::snprintf(line, sizeof line, "%d %.17g %.17g\n", photo.ids[m], photo.centres[m].x, photo.centres[m].y);
        text += line;
    }
    return text;
}

bool ParseArMarkerPhoto(const std::string& text, ArMarkerPhoto& photo)
{
    photo = ArMarkerPhoto();
    if (text == "unreadable\n" || text == "cut short\n") {
        photo.readable = false;
        photo.cutShort = text == "cut short\n";
        return true;
    }
    std::istringstream in(text);
    std::string word, line;
    std::size_t count = 0;
    if (!(in >> word >> count) || word != "markers" || count > 100000 || !std::getline(in, line) || !line.empty())
        return false;
    for (std::size_t m = 0; m < count; ++m) {
        if (!std::getline(in, line))
            return false;
        const char* p = line.c_str();
        char* end = nullptr;
        const long id = std::strtol(p, &end, 10);
        if (end == p || id < -1 || id > 1000000)
            return false;
        double xy[2];
        for (double& v : xy) {
            p = end;
            v = std::strtod(p, &end);
            if (end == p)
                return false;
        }
        if (*end != '\0')
            return false;
        photo.ids.push_back(static_cast<int>(id));
        photo.centres.emplace_back(xy[0], xy[1]);
    }
    return in.peek() == std::char_traits<char>::eof();
}

int CProjectData::DetectArMarkers(platform::IProgress& progress, const std::function<void()>& markersFound,
                                  ArMarkerTally* tally, const ArMarkerTimeLimit* limit)
{
    ArMarkerTally ownTally;
    ArMarkerTally& told = tally ? *tally : ownTally;
    // Photo i's marks into the GCP map; true when it showed a marker (of any id).
    auto store = [&](int i, const ArMarkerPhoto& photo) {
        if (!photo.readable) {
            (photo.cutShort ? told.cutShort : told.unreadable).push_back(images[i]);
            return false;
        }
        std::set<int> stored;
        for (std::size_t m = 0; m < photo.ids.size(); ++m) {
            if (photo.ids[m] < 0 || photo.ids[m] > kMaxArMarkerGcp)
                continue;
            // A new GCP comes with unset coordinates; an existing one keeps its coordinates,
            // its other photos' observations and this observation's id.
            SetObservation(i, photo.ids[m], photo.centres[m]);
            stored.insert(photo.ids[m]);
        }
        if (!stored.empty()) {
            told.marks += static_cast<int>(stored.size());
            ++told.photos;
        }
        return !photo.ids.empty();
    };

    const int n = static_cast<int>(images.size());
    progress.SetRange(0, n);
    progress.SetPos(0);
    // The photos are searched by worker processes, one per core, while this thread stores the
    // results in photo order and keeps the dialog answering. Without the worker program they
    // are searched here, one after another.
    CArMarkerSearch search(images, platform::AppDir() + kArMarkerSearchProgram, limit ? *limit : ArMarkerTimeLimit());
    // Cancel keeps every photo whose search has ended, also those the workers finished ahead of
    // the photo waited for.
    auto cancel = [&](int from) {
        for (int j = from; j < n; ++j)
            if (std::optional<ArMarkerPhoto> photo = search.Searched(j))
                store(j, *photo);
        return 1;
    };
    for (int i = 0; i < n; ++i) {
        progress.SetPos(i);
        if (progress.PumpAndCheckCancel())
            return cancel(i);
        std::optional<ArMarkerPhoto> photo;
        if (!search.Started())
            photo = SearchArMarkerPhoto(images[i]);
        while (!photo && !(photo = search.Poll(i))) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            if (progress.PumpAndCheckCancel())
                return cancel(i);
        }
        if (store(i, *photo) && markersFound)
            markersFound();
    }
    return 0;
}
