// The scene's data, its lookups and its move; the reading (SfmDataRead.cpp), the write-back
// (SfmDataWrite.cpp) and the comparison of two scenes (SfmDataCompare.cpp) have files of their own.
#include "sfm/SfmData.h"

#include "sfm/SfmSource.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>

namespace sfm {
namespace {

template <typename T>
const T* FindById(const std::vector<T>& items, std::uint32_t id)
{
    auto it = std::find_if(items.begin(), items.end(), [id](const T& item) { return item.id == id; });
    return it == items.end() ? nullptr : &*it;
}

}  // namespace

SfmData::SfmData() = default;
SfmData::~SfmData() = default;
SfmData::SfmData(SfmData&&) noexcept = default;
SfmData& SfmData::operator=(SfmData&&) noexcept = default;

const View* SfmData::FindView(std::uint32_t id) const
{
    return FindById(views_, id);
}

const View* SfmData::FindViewByFileName(const std::string& fileName) const
{
    for (const View& v : views_)
        if (v.fileName == fileName)
            return &v;
    return nullptr;
}

const Intrinsic* SfmData::FindIntrinsic(std::uint32_t id) const
{
    return FindById(intrinsics_, id);
}

const Pose* SfmData::FindPose(std::uint32_t id) const
{
    return FindById(poses_, id);
}

bool SfmData::ApplySimilarity(double scale, const Eigen::Matrix3d& rotation, const Eigen::Vector3d& translation)
{
    if (!(scale > 0.0) || !std::isfinite(scale) || !rotation.allFinite() || !translation.allFinite())
        return false;
    auto move = [&](const Eigen::Vector3d& X) -> Eigen::Vector3d { return scale * (rotation * X) + translation; };
    // Checked whole before anything changes: only the positions are computed twice.
    for (const Pose& p : poses_)
        if (!(p.rotation * rotation.transpose()).allFinite() || !move(p.center).allFinite())
            return false;
    for (const auto* list : {&structure_, &controlPoints_})
        for (const Landmark& l : *list)
            if (!move(l.X).allFinite())
                return false;
    // x_cam = R_c (X - C) with X = R^T (X' - t) / s gives x_cam ∝ R_c R^T (X' - (s R C + t)).
    for (Pose& p : poses_) {
        p.rotation = p.rotation * rotation.transpose();
        p.center = move(p.center);
    }
    for (auto* list : {&structure_, &controlPoints_})
        for (Landmark& l : *list)
            l.X = move(l.X);
    moved_ = true;
    return true;
}

bool SfmData::Translate(const Eigen::Vector3d& offset)
{
    return ApplySimilarity(1.0, Eigen::Matrix3d::Identity(), offset);
}

}  // namespace sfm
