// Whether two scenes are the same one: what tells that a converter wrote the scene it was given.
// The cost is linear in the scene's size: a scene file runs to millions of landmarks.
#include "sfm/SfmData.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace sfm {
namespace {

bool Close(double a, double b)
{
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a));
}

template <typename Derived>
bool Close(const Eigen::MatrixBase<Derived>& a, const Eigen::MatrixBase<Derived>& b)
{
    for (Eigen::Index i = 0; i < a.size(); ++i)
        if (!Close(a.derived().data()[i], b.derived().data()[i]))
            return false;
    return true;
}

// The places of v's items in the order of their ids, by a radix sort of the ids a byte at a
// time (stable, and linear however many there are).
template <typename T>
std::vector<std::uint32_t> OrderById(const std::vector<T>& v)
{
    std::vector<std::uint32_t> order(v.size()), next(v.size());
    for (std::size_t i = 0; i < v.size(); ++i)
        order[i] = static_cast<std::uint32_t>(i);
    for (unsigned shift = 0; shift < 32; shift += 8) {
        std::array<std::size_t, 257> start{};
        for (std::uint32_t i : order)
            ++start[((v[i].id >> shift) & 0xff) + 1];
        for (std::size_t k = 1; k < start.size(); ++k)
            start[k] += start[k - 1];
        for (std::uint32_t i : order)
            next[start[(v[i].id >> shift) & 0xff]++] = i;
        order.swap(next);
    }
    return order;
}

// As many items in b as in a, each the same as the one of its id; else why names the first that
// differs. The converter keeps them in maps and may write them in another order, though mostly
// it keeps the order. items names them in a count ("三次元点"), item one of them before its id
// ("三次元点 ", "GCP #"); differs(x, y) names what differs between two items of one id
// ("位置"), or is null.
template <typename T, typename Differs>
bool SameItems(const std::vector<T>& a, const std::vector<T>& b, const char* items, const char* item,
               Differs differs, std::string& why)
{
    if (a.size() != b.size()) {
        const std::string name = items;
        // A word in Latin letters stands apart from the particle ("GCP が").
        why = name + (static_cast<unsigned char>(name.back()) < 0x80 ? " が " : "が ") + std::to_string(a.size()) +
              " 個ではなく " + std::to_string(b.size()) + " 個あります";
        return false;
    }
    std::size_t k = 0;
    while (k < a.size() && a[k].id == b[k].id)
        ++k;
    const bool aligned = k == a.size();
    std::vector<std::uint32_t> ia, ib;
    if (!aligned) {
        ia = OrderById(a);
        ib = OrderById(b);
    }
    for (k = 0; k < a.size(); ++k) {
        const T& x = aligned ? a[k] : a[ia[k]];
        const T& y = aligned ? b[k] : b[ib[k]];
        if (x.id != y.id) {
            why = item + std::to_string(x.id) + " がありません";
            return false;
        }
        if (const char* what = differs(x, y)) {
            why = item + std::to_string(x.id) + " の" + what + "が違います";
            return false;
        }
    }
    return true;
}

// The same marks, in any order: a landmark has one mark in a view, and the converter keeps them
// in a map by view.
bool SameObservations(const std::vector<Observation>& a, const std::vector<Observation>& b)
{
    const auto same = [](const Observation& p, const Observation& q) {
        return p.viewId == q.viewId && p.featureId == q.featureId && Close(p.x, q.x);
    };
    if (a.size() != b.size())
        return false;
    if (std::equal(a.begin(), a.end(), b.begin(), same))
        return true;
    const auto byView = [](std::vector<Observation> v) {
        std::sort(v.begin(), v.end(), [](const Observation& p, const Observation& q) {
            return p.viewId != q.viewId ? p.viewId < q.viewId : p.featureId < q.featureId;
        });
        return v;
    };
    const std::vector<Observation> sa = byView(a), sb = byView(b);
    return std::equal(sa.begin(), sa.end(), sb.begin(), same);
}

const char* ViewDiffers(const View& a, const View& b)
{
    if (a.fileName != b.fileName || a.localPath != b.localPath)
        return "ファイル名";
    if (a.width != b.width || a.height != b.height)
        return "大きさ";
    if (a.intrinsicId != b.intrinsicId)
        return "内部標定の番号";
    if (a.poseId != b.poseId)
        return "姿勢の番号";
    if (a.hasPrior != b.hasPrior || !Close(a.priorCenter, b.priorCenter))
        return "GPS 位置";
    return nullptr;
}

const char* IntrinsicDiffers(const Intrinsic& a, const Intrinsic& b)
{
    if (a.typeName != b.typeName)
        return "カメラの型";
    if (a.width != b.width || a.height != b.height)
        return "大きさ";
    if (!Close(a.focal, b.focal))
        return "焦点距離";
    if (!Close(a.principalPoint, b.principalPoint))
        return "主点";
    bool same = a.distortion.size() == b.distortion.size();
    for (std::size_t k = 0; same && k < a.distortion.size(); ++k)
        same = Close(a.distortion[k], b.distortion[k]);
    return same ? nullptr : "歪み係数";
}

const char* PoseDiffers(const Pose& a, const Pose& b)
{
    if (!Close(a.rotation, b.rotation))
        return "回転";
    return Close(a.center, b.center) ? nullptr : "位置";
}

const char* LandmarkDiffers(const Landmark& a, const Landmark& b)
{
    if (!Close(a.X, b.X))
        return "位置";
    return SameObservations(a.observations, b.observations) ? nullptr : "観測";
}

}  // namespace

bool SfmData::SameScene(const SfmData& o, std::string* difference) const
{
    std::string unused;
    std::string& why = difference ? *difference : unused;
    if (o.rootPath_ != rootPath_) {
        why = "\"root_path\" が違います";
        return false;
    }
    return SameItems(views_, o.views_, "ビュー", "ビュー ", ViewDiffers, why) &&
           SameItems(intrinsics_, o.intrinsics_, "内部標定", "内部標定 ", IntrinsicDiffers, why) &&
           SameItems(poses_, o.poses_, "姿勢", "姿勢 ", PoseDiffers, why) &&
           SameItems(structure_, o.structure_, "三次元点", "三次元点 ", LandmarkDiffers, why) &&
           SameItems(controlPoints_, o.controlPoints_, "GCP", "GCP #", LandmarkDiffers, why);
}

}  // namespace sfm
