// Whether two scenes are the same one: what tells that a converter wrote the scene it was given.
#include "sfm/SfmData.h"

#include <algorithm>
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

// As many items in b as in a, each the same as the one of its id (the converter keeps them in
// maps and may write them in another order); else why names the first that differs. items
// names them in a count ("三次元点"), item one of them before its id ("三次元点 ", "GCP #").
template <typename T, typename Same>
bool SameItems(const std::vector<T>& a, const std::vector<T>& b, const char* items, const char* item, Same same,
               std::string& why)
{
    if (a.size() != b.size()) {
        why = std::string(items) + "が " + std::to_string(a.size()) + " 個ではなく " + std::to_string(b.size()) +
              " 個あります";
        return false;
    }
    auto byId = [](const std::vector<T>& v) {
        std::vector<std::uint32_t> order(v.size());
        for (std::size_t i = 0; i < v.size(); ++i)
            order[i] = static_cast<std::uint32_t>(i);
        std::stable_sort(order.begin(), order.end(), [&v](std::uint32_t i, std::uint32_t j) { return v[i].id < v[j].id; });
        return order;
    };
    const std::vector<std::uint32_t> ia = byId(a), ib = byId(b);
    for (std::size_t k = 0; k < a.size(); ++k) {
        const T& x = a[ia[k]];
        const T& y = b[ib[k]];
        if (x.id != y.id || !same(x, y)) {
            why = std::string(item) + std::to_string(x.id) + " が違います";
            return false;
        }
    }
    return true;
}

}  // namespace

bool SfmData::SameScene(const SfmData& o, std::string* difference) const
{
    std::string unused;
    std::string& why = difference ? *difference : unused;
    const auto sameView = [](const View& a, const View& b) {
        return a.fileName == b.fileName && a.poseId == b.poseId && a.intrinsicId == b.intrinsicId &&
               a.hasPrior == b.hasPrior && Close(a.priorCenter, b.priorCenter);
    };
    const auto sameIntrinsic = [](const Intrinsic& a, const Intrinsic& b) {
        bool same = a.typeName == b.typeName && a.width == b.width && a.height == b.height && Close(a.focal, b.focal) &&
                    Close(a.principalPoint, b.principalPoint) && a.distortion.size() == b.distortion.size();
        for (std::size_t k = 0; same && k < a.distortion.size(); ++k)
            same = Close(a.distortion[k], b.distortion[k]);
        return same;
    };
    const auto samePose = [](const Pose& a, const Pose& b) {
        return Close(a.rotation, b.rotation) && Close(a.center, b.center);
    };
    const auto sameLandmark = [](bool observations) {
        return [observations](const Landmark& a, const Landmark& b) {
            return Close(a.X, b.X) &&
                   (!observations ||
                    std::equal(a.observations.begin(), a.observations.end(), b.observations.begin(),
                               b.observations.end(), [](const Observation& p, const Observation& q) {
                                   return p.viewId == q.viewId && p.featureId == q.featureId && Close(p.x, q.x);
                               }));
        };
    };
    // The structure's observations only when both scenes kept them.
    const bool observations = keep_ == Keep::Everything && o.keep_ == Keep::Everything;
    if (o.rootPath_ != rootPath_) {
        why = "\"root_path\" が違います";
        return false;
    }
    return SameItems(views_, o.views_, "ビュー", "ビュー ", sameView, why) &&
           SameItems(intrinsics_, o.intrinsics_, "内部標定", "内部標定 ", sameIntrinsic, why) &&
           SameItems(poses_, o.poses_, "姿勢", "姿勢 ", samePose, why) &&
           SameItems(structure_, o.structure_, "三次元点", "三次元点 ", sameLandmark(observations), why) &&
           SameItems(controlPoints_, o.controlPoints_, "GCP", "GCP #", sameLandmark(true), why);
}

}  // namespace sfm
