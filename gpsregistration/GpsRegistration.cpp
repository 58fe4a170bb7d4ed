#include "gpsregistration/GpsRegistration.h"

#include "gpsregistration/PlaneFrame.h"
#include "sfm/SfmData.h"

#include <cmath>
#include <cstdio>
#include <vector>

GpsRegistrationResult RegisterSceneToGps(sfm::SfmData& scene, const CPlaneFrame& frame)
{
    GpsRegistrationResult result;
    if (!frame.IsValid()) {
        result.error = frame.Error();
        return result;
    }
    result.cameras = scene.Poses().size();
    if (scene.Poses().empty()) {
        result.error = "the scene has no camera poses";
        return result;
    }

    // Pairs of a posed view's centre and its GPS position in the frame.
    std::vector<Eigen::Vector3d> from, to;
    for (const sfm::View& view : scene.Views()) {
        const sfm::Pose* pose = view.hasPrior ? scene.FindPose(view.poseId) : nullptr;
        Eigen::Vector3d inFrame;
        if (pose && frame.FromEcef(view.priorCenter, inFrame)) {
            from.push_back(pose->center);
            to.push_back(inFrame);
        }
    }
    result.gpsMatches = from.size();
    if (from.empty()) {
        result.error = "No valid corresponding GPS data found";
        return result;
    }
    result.fit = FitSimilarityRobust(from, to);
    if (!result.fit.ok) {
        result.error = result.fit.error;
        return result;
    }
    const Similarity& t = result.fit.transform;

    // The local origin: the cameras' centroid in the frame, in whole metres.
    Eigen::Vector3d centroid = Eigen::Vector3d::Zero();
    for (const sfm::Pose& pose : scene.Poses())
        centroid += t.Apply(pose.center);
    centroid /= double(scene.Poses().size());
    const Eigen::Vector3d origin = centroid.array().round().matrix();
    if (!scene.ApplySimilarity(t.scale, t.rotation, t.translation - origin)) {
        result.error = "the registered scene would not be finite";
        return result;
    }
    result.origin = origin;
    result.ok = true;
    return result;
}

std::string DescribeRegistration(const GpsRegistrationResult& r)
{
    char text[512];
    if (!r.ok) {
        std::snprintf(text, sizeof text, "GPS registration failed: %s\n", r.error.c_str());
        return text;
    }
    std::snprintf(text, sizeof text,
                  "GPS registration: %zu cameras, %zu with GPS, %zu used\n"
                  "fit error: %.4f m RMS, %.4f m at most; scale %.6f\n"
                  "local origin: %.3f %.3f %.3f\n",
                  r.cameras, r.gpsMatches, r.fit.inlierCount, r.fit.rmsError, r.fit.maxError, r.fit.transform.scale,
                  r.origin.x(), r.origin.y(), r.origin.z());
    return text;
}
