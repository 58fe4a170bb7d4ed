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

    // Pairs of a posed view's centre and its GPS position in the frame, and the cameras' mean
    // viewing direction.
    std::vector<Eigen::Vector3d> from, to;
    Eigen::Vector3d lookingDown = Eigen::Vector3d::Zero();
    for (const sfm::View& view : scene.Views()) {
        const sfm::Pose* pose = view.hasPrior ? scene.FindPose(view.poseId) : nullptr;
        Eigen::Vector3d inFrame;
        if (pose && frame.FromEcef(view.priorCenter, inFrame)) {
            from.push_back(pose->center);
            to.push_back(inFrame);
            lookingDown += pose->rotation.row(2).transpose();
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
    Eigen::Vector3d frameUp = Eigen::Vector3d::UnitZ();
    if (frame.Zone() == 0) {
        frameUp = Eigen::Vector3d::Zero();
        for (const Eigen::Vector3d& p : to)
            frameUp += p;  // ECEF: up is away from the earth's centre
    }
    result.shape = CheckFitShape(from, to, result.fit, lookingDown / double(from.size()), frameUp);
    if (result.shape.mirrored) {
        result.error = "GPS 位置に合わせるには鏡像が必要です。写真の GPS 情報か復元の結果が誤っています。";
        return result;
    }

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
    char text[1024];
    if (!r.ok) {
        std::snprintf(text, sizeof text, "GPS による座標合わせができません: %s\n", r.error.c_str());
        return text;
    }
    int n = std::snprintf(text, sizeof text,
                          "GPS 座標合わせ: カメラ %zu 台, GPS あり %zu 台, 使用 %zu 台\n"
                          "誤差 RMS %.4f m (水平 %.4f m, 高さ %.4f m), 最大 %.4f m, 縮尺 %.6f\n"
                          "ローカル原点: %.3f %.3f %.3f\n",
                          r.cameras, r.gpsMatches, r.fit.inlierCount, r.fit.rmsError, r.shape.horizontalRms,
                          r.shape.verticalRms, r.fit.maxError, r.fit.transform.scale, r.origin.x(), r.origin.y(),
                          r.origin.z());
    if (r.shape.heightsDisagree && n > 0 && std::size_t(n) < sizeof text)
        std::snprintf(text + n, sizeof text - std::size_t(n),
                      "警告: カメラの高さが GPS の高さと合いません (高さの誤差 RMS %.3f m, 水平 %.3f m)。"
                      "復元の形が歪んでいる可能性があります。\n",
                      r.shape.verticalRms, r.shape.horizontalRms);
    return text;
}
