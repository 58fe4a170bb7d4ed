// The reconstruction may re-estimate each camera's focal length and principal point. On a weak
// layout (photos on one line or arc over flat ground) it can drift far from the truth and bend
// heights and distances by metres, while a fit to coplanar GCPs or to the cameras' GPS still
// shows small residuals. The registration steps compare the scene's calibration with the one
// the photo listing took from EXIF and the sensor database, and warn.
#pragma once

#include <Eigen/Core>

#include <cstdint>
#include <string>
#include <vector>

namespace sfm {

class SfmData;

// A focal length changed by more than this share, or a principal point moved by more than this
// share of the image's width or height, is reported.
constexpr double kFocalDriftShare = 0.05;
constexpr double kPrincipalPointDriftShare = 0.05;

struct CalibrationDrift {
    std::uint32_t intrinsicId = 0;  // in the scene
    int width = 0, height = 0;
    double listedFocal = 0.0, focal = 0.0;
    Eigen::Vector2d listedPrincipalPoint = Eigen::Vector2d::Zero(), principalPoint = Eigen::Vector2d::Zero();
};

// The scene's cameras whose calibration left the listing's by more than the shares above. A
// camera of the scene is compared with the listing's camera of the same photos (by file name);
// photos the reconstruction did not place do not count.
std::vector<CalibrationDrift> FindCalibrationDrift(const SfmData& scene, const SfmData& listing);

// The warning line ("警告: ...") for one camera; cameras counts the scene's cameras, so that
// the line names the camera only when there is more than one.
std::string DescribeCalibrationDrift(const CalibrationDrift& drift, std::size_t cameras);

// The lines a registration step prints about the scene's calibration: a warning per drifted
// camera, or one plain line when there is no listing (JSON) at listingPath. False, with error
// naming the listing and why, for a listing that is there but is not one (not JSON, not in the
// scene's layout): a step refuses such a file rather than pass over it.
bool CheckCalibration(const SfmData& scene, const std::string& listingPath, std::vector<std::string>* lines,
                      std::string* error);

}  // namespace sfm
