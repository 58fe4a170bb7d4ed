/*
 * Compares each placed photo's camera in the scene with the listing's camera for the same file
 * name, and turns every drift into a warning line. CheckCalibration loads the listing.
 * FindCalibrationDrift pairs and measures the cameras, and DescribeCalibrationDrift formats each
 * result.
 */
#include "sfm/CalibrationCheck.h"

#include "sfm/SfmData.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace sfm {

std::vector<CalibrationDrift> FindCalibrationDrift(const SfmData& scene, const SfmData& listing)
{
    std::vector<CalibrationDrift> drifts;
    // Each scene and listing camera pair is compared once, however many photos share it.
    std::set<std::pair<std::uint32_t, std::uint32_t>> compared;
    for (const View& view : scene.Views()) {
        const View* listed = listing.FindViewByFileName(view.fileName);
        const Intrinsic* now = scene.FindIntrinsic(view.intrinsicId);
        const Intrinsic* before = listed ? listing.FindIntrinsic(listed->intrinsicId) : nullptr;
        // Skipped: photos missing from the listing, unusable cameras, photos without a pose, and
        // pairs already seen.
        if (!before || !now || !now->Usable() || !before->Usable() || !scene.FindPose(view.poseId) ||
            !compared.insert({now->id, before->id}).second)
            continue;
        const Eigen::Vector2d moved = now->principalPoint - before->principalPoint;
        // Example: a listed focal of 3000 px is flagged for a change above 150 px. The principal
        // point is flagged for a move above 5% of width or height.
        const bool focalChanged = std::abs(now->focal - before->focal) > kFocalDriftShare * before->focal;
        const bool pointMoved = std::abs(moved.x()) > kPrincipalPointDriftShare * before->width ||
                                std::abs(moved.y()) > kPrincipalPointDriftShare * before->height;
        // NaN compares false both ways: a calibration that is no number has drifted too.
        if (focalChanged || pointMoved || !std::isfinite(now->focal) || !now->principalPoint.allFinite())
            drifts.push_back({now->id, before->width, before->height, before->focal, now->focal,
                              before->principalPoint, now->principalPoint});
    }
    return drifts;
}

std::string DescribeCalibrationDrift(const CalibrationDrift& d, std::size_t cameras)
{
    char camera[32] = "";
    if (cameras > 1)
        std::snprintf(camera, sizeof camera, " (カメラ #%u)", d.intrinsicId);
    const Eigen::Vector2d moved = d.principalPoint - d.listedPrincipalPoint;
    char text[512];
    std::snprintf(text, sizeof text,
                  "警告: 復元でカメラの内部標定が写真の情報から変わりました%s: 焦点距離 %.1f → %.1f px (%+.1f %%), "
                  "主点 (%.1f, %.1f) → (%.1f, %.1f) px (幅の %+.1f %%, 高さの %+.1f %%)。"
                  "高さと距離が歪んでいる可能性があります。",
                  camera, d.listedFocal, d.focal, 100.0 * (d.focal - d.listedFocal) / d.listedFocal,
                  d.listedPrincipalPoint.x(), d.listedPrincipalPoint.y(), d.principalPoint.x(), d.principalPoint.y(),
                  d.width > 0 ? 100.0 * moved.x() / d.width : 0.0, d.height > 0 ? 100.0 * moved.y() / d.height : 0.0);
    return text;
}

bool CheckCalibration(const SfmData& scene, const std::string& listingPath, std::vector<std::string>* lines,
                      std::string* error)
{
    lines->clear();
    struct stat st;
    // Only a missing listing is passed over with a note. Any other stat failure goes on to
    // LoadFile.
    if (::stat(listingPath.c_str(), &st) != 0 && errno == ENOENT) {
        lines->push_back("写真一覧を読めないため、カメラの内部標定を確かめていません: " + listingPath + " がありません。");
        return true;
    }
    SfmData listing;
    if (!listing.LoadFile(listingPath, error))
        return false;
    for (const CalibrationDrift& d : FindCalibrationDrift(scene, listing))
        lines->push_back(DescribeCalibrationDrift(d, scene.Intrinsics().size()));
    return true;
}

}  // namespace sfm
