// The work of the GpsRegistration step on the reconstruction's scene (openMVG's sfm_data in
// its JSON form): the GPS positions of the views' pose priors, converted into the chosen
// frame, give a similarity from the reconstruction's camera centres; it is applied to the
// poses, the structure and the control points, and the result is moved to a local origin near
// the cameras so that the dense tools work at full precision. Every other field of the scene,
// the priors among them, is kept as it was.
#pragma once

#include "gpsregistration/SimilarityFit.h"

#include <picojson.h>

#include <array>
#include <string>

class CPlaneFrame;

struct GpsRegistrationResult {
    bool ok = false;
    std::string error;
    std::size_t cameras = 0;    // posed views
    std::size_t gpsMatches = 0; // posed views with a usable GPS position
    SimilarityFit fit;
    std::array<double, 3> origin{0.0, 0.0, 0.0};  // subtracted after the fit, in the frame
};

// Registers the scene in place; on failure (result.error says why) the scene is untouched.
GpsRegistrationResult RegisterSceneToGps(picojson::value& scene, const CPlaneFrame& frame);

// The report printed by the step: matches, fit error, scale and the origin.
std::string DescribeRegistration(const GpsRegistrationResult& result);
