// The work of the GpsRegistration step on the reconstruction's scene: the GPS positions of the
// views' pose priors, converted into the chosen frame, give a similarity from the
// reconstruction's camera centres; it is applied to the poses, the structure and the control
// points together with the move to a local origin near the cameras, so that the dense tools
// work at full precision. The priors themselves keep the frame they were measured in.
#pragma once

#include "gpsregistration/SimilarityFit.h"

#include <Eigen/Core>

#include <string>

class CPlaneFrame;
namespace sfm {
class SfmData;
}

struct GpsRegistrationResult {
    bool ok = false;
    std::string error;
    std::size_t cameras = 0;     // posed views
    std::size_t gpsMatches = 0;  // posed views with a usable GPS position
    SimilarityFit fit;
    FitShape shape;
    Eigen::Vector3d origin = Eigen::Vector3d::Zero();  // subtracted after the fit, in the frame
    int zone = 0;                                      // the frame's: 0 ECEF, else the plane zone
};

// Registers the scene in place; on failure (result.error says why) the scene is untouched.
GpsRegistrationResult RegisterSceneToGps(sfm::SfmData& scene, const CPlaneFrame& frame);

// The report of a registration that succeeded, as the step prints it: matches, fit error,
// scale and the origin (in a plane zone in the surveyor's axes, X north first; in ECEF in its
// own), and a warning line ("警告: ...") when the heights disagree with the GPS far more than
// the plan does. Empty for a failed one, whose reason is result.error.
std::string DescribeRegistration(const GpsRegistrationResult& result);
