/*
 * RegisterSceneToGps pairs each posed view's centre with its GPS position taken into the plane
 * frame, fits a robust similarity to those pairs, refuses a fit that needs a mirror image, and
 * then moves the whole scene into a local frame about a rounded origin. It stops at the first
 * failure and leaves the reason in the result's error. DescribeRegistration reads only a
 * successful result and turns it into the Japanese report lines.
 */
#include "gpsregistration/GpsRegistration.h"

#include "gpsregistration/PlaneFrame.h"
#include "sfm/SfmData.h"
#include "sfm/SurveyAxes.h"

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
        result.error = "シーンに配置されたカメラがありません。";
        return result;
    }

    // Pairs of a posed view's centre and its GPS position in the frame, and the cameras' mean
    // viewing direction.
    std::vector<Eigen::Vector3d> from, to;
    Eigen::Vector3d lookingDown = Eigen::Vector3d::Zero();
    for (const sfm::View& view : scene.Views()) {
        // A view counts only when it has a GPS prior, a pose, and a prior that FromEcef can bring
        // into the frame; any other view is skipped.
        const sfm::Pose* pose = view.hasPrior ? scene.FindPose(view.poseId) : nullptr;
        Eigen::Vector3d inFrame;
        if (pose && frame.FromEcef(view.priorCenter, inFrame)) {
            from.push_back(pose->center);
            to.push_back(inFrame);
            // Row 2 of the rotation is the camera's z axis in scene coordinates, so the sum
            // divided later gives the mean viewing direction over the matched views.
            lookingDown += pose->rotation.row(2).transpose();
        }
    }
    result.gpsMatches = from.size();
    if (from.empty()) {
        result.error = "配置されたカメラに使える GPS 位置がありません。";
        return result;
    }
    result.fit = FitSimilarityRobust(from, to);
    if (!result.fit.ok) {
        result.error = result.fit.error;
        return result;
    }
    const Similarity& t = result.fit.transform;
    Eigen::Vector3d frameUp = Eigen::Vector3d::UnitZ();
    // Zone 0 is ECEF, where up is the direction away from the earth's centre, taken from the sum
    // of the GPS positions. Every other zone uses Z as up.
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
    // The centroid is taken over every pose, not only the GPS-matched ones.
    for (const sfm::Pose& pose : scene.Poses())
        centroid += t.Apply(pose.center);
    centroid /= double(scene.Poses().size());
    // Rounding keeps the origin in whole metres, for example (1234.6, -56.4, 10.5) becomes (1235,
    // -56, 11).
    const Eigen::Vector3d origin = centroid.array().round().matrix();
    // Subtracting the origin from the translation makes each point s·R·p + t − origin, so the
    // scene is expressed relative to the origin.
    if (!scene.ApplySimilarity(t.scale, t.rotation, t.translation - origin)) {
        result.error = "座標合わせの結果が数値になりません。";
        return result;
    }
    result.origin = origin;
    result.zone = frame.Zone();
    result.ok = true;
    return result;
}

std::string DescribeRegistration(const GpsRegistrationResult& r)
{
    // A failed result yields no report; its error carries the reason instead.
    if (!r.ok)
        return std::string();
    char text[1024];
    std::snprintf(text, sizeof text,
                  "GPS 座標合わせ: カメラ %zu 台, GPS あり %zu 台, 使用 %zu 台\n"
                  "誤差 RMS %.4f m (水平 %.4f m, 高さ %.4f m), 最大 %.4f m, 縮尺 %.6f\n",
                  r.cameras, r.gpsMatches, r.fit.inlierCount, r.fit.rmsError, r.shape.horizontalRms,
                  r.shape.verticalRms, r.fit.maxError, r.fit.transform.scale);
    std::string report = text;
    // ECEF's axes are the earth's, not north and east: named as they are.
    if (r.zone == 0)
        std::snprintf(text, sizeof text, "ローカル原点 (地心直交座標 ECEF): X %.3f, Y %.3f, Z %.3f\n", r.origin.x(),
                      r.origin.y(), r.origin.z());
    else
        std::snprintf(text, sizeof text, "ローカル原点 (平面直角座標系 第 %d 系): %s\n", r.zone,
                      sfm::SurveyAxesText(r.origin, false, 3).c_str());
    report += text;
    if (r.shape.heightsDisagree) {
        std::snprintf(text, sizeof text,
                      "警告: カメラの高さが GPS の高さと合いません (高さの誤差 RMS %.3f m, 水平 %.3f m)。"
                      "復元の形が歪んでいる可能性があります。\n",
                      r.shape.verticalRms, r.shape.horizontalRms);
        report += text;
    }
    return report;
}
