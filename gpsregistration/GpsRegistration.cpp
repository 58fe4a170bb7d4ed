#include "gpsregistration/GpsRegistration.h"

#include "gpsregistration/PlaneFrame.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

namespace {

using picojson::array;
using picojson::object;
using picojson::value;

const value* Member(const value& v, const char* name)
{
    if (!v.is<object>())
        return nullptr;
    const object& o = v.get<object>();
    auto it = o.find(name);
    return it == o.end() ? nullptr : &it->second;
}

value* Member(value& v, const char* name)
{
    if (!v.is<object>())
        return nullptr;
    object& o = v.get<object>();
    auto it = o.find(name);
    return it == o.end() ? nullptr : &it->second;
}

bool Vector3(const value* v, Eigen::Vector3d& out)
{
    if (!v || !v->is<array>() || v->get<array>().size() != 3)
        return false;
    const array& a = v->get<array>();
    for (int k = 0; k < 3; ++k) {
        if (!a[std::size_t(k)].is<double>() || !std::isfinite(a[std::size_t(k)].get<double>()))
            return false;
        out[k] = a[std::size_t(k)].get<double>();
    }
    return true;
}

value Vector3Value(const Eigen::Vector3d& p) { return value(array{value(p.x()), value(p.y()), value(p.z())}); }

bool Matrix3(const value* v, Eigen::Matrix3d& out)
{
    if (!v || !v->is<array>() || v->get<array>().size() != 3)
        return false;
    for (int r = 0; r < 3; ++r) {
        Eigen::Vector3d row;
        if (!Vector3(&v->get<array>()[std::size_t(r)], row))
            return false;
        out.row(r) = row.transpose();
    }
    return true;
}

value Matrix3Value(const Eigen::Matrix3d& m)
{
    array rows;
    for (int r = 0; r < 3; ++r)
        rows.push_back(Vector3Value(m.row(r).transpose()));
    return value(rows);
}

bool Key(const value& entry, double& key)
{
    const value* k = Member(entry, "key");
    if (!k || !k->is<double>())
        return false;
    key = k->get<double>();
    return true;
}

// A pose of "extrinsics", with the entry it came from so that only what changes is written.
struct Pose {
    value* entry;
    Eigen::Matrix3d rotation;
    Eigen::Vector3d center;
};

}  // namespace

GpsRegistrationResult RegisterSceneToGps(value& scene, const CPlaneFrame& frame)
{
    GpsRegistrationResult result;
    if (!frame.IsValid()) {
        result.error = frame.Error();
        return result;
    }
    value* extrinsics = Member(scene, "extrinsics");
    value* views = Member(scene, "views");
    if (!extrinsics || !extrinsics->is<array>() || !views || !views->is<array>()) {
        result.error = "the scene has no \"views\" and \"extrinsics\"";
        return result;
    }

    std::map<double, Pose> poses;
    for (value& entry : extrinsics->get<array>()) {
        double key = 0;
        Pose pose{&entry, {}, {}};
        const value* v = Member(entry, "value");
        if (!Key(entry, key) || !v || !Matrix3(Member(*v, "rotation"), pose.rotation) ||
            !Vector3(Member(*v, "center"), pose.center)) {
            result.error = "a camera pose of the scene cannot be read";
            return result;
        }
        if (!poses.emplace(key, pose).second) {
            result.error = "two camera poses of the scene have the same key";
            return result;
        }
    }
    result.cameras = poses.size();

    // Pairs of a posed view's centre and its GPS position; a view without a usable prior, or
    // whose prior is switched off, does not take part.
    std::vector<Eigen::Vector3d> from, to;
    for (const value& view : views->get<array>()) {
        const value* v = Member(view, "value");
        const value* wrapper = v ? Member(*v, "ptr_wrapper") : nullptr;
        const value* data = wrapper ? Member(*wrapper, "data") : nullptr;
        if (!data)
            continue;
        const value* use = Member(*data, "use_pose_center_prior");
        const value* idPose = Member(*data, "id_pose");
        Eigen::Vector3d gps, inFrame;
        if (!use || !use->is<bool>() || !use->get<bool>() || !idPose || !idPose->is<double>() ||
            !Vector3(Member(*data, "center"), gps) || !frame.FromEcef(gps, inFrame))
            continue;
        auto pose = poses.find(idPose->get<double>());
        if (pose == poses.end())
            continue;
        from.push_back(pose->second.center);
        to.push_back(inFrame);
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
    for (const auto& [key, pose] : poses)
        centroid += t.Apply(pose.center);
    centroid /= double(poses.size());
    const Eigen::Vector3d origin(std::round(centroid.x()), std::round(centroid.y()), std::round(centroid.z()));
    result.origin = {origin.x(), origin.y(), origin.z()};

    // Every point is read before anything changes, so a scene that cannot be read whole is
    // left as it was.
    std::vector<std::pair<value*, Eigen::Vector3d>> points;
    for (const char* name : {"structure", "control_points"}) {
        value* list = Member(scene, name);
        if (!list || !list->is<array>())
            continue;
        for (value& entry : list->get<array>()) {
            value* v = Member(entry, "value");
            Eigen::Vector3d X;
            if (!v || !Vector3(Member(*v, "X"), X)) {
                result.error = std::string("a point of \"") + name + "\" cannot be read";
                return result;
            }
            points.emplace_back(v, X);
        }
    }

    // x_cam = R (X - C) keeps its direction when X = s Q X0 + t: R' = R Q^T, C' = s Q C + t.
    for (auto& [key, pose] : poses) {
        object& v = Member(*pose.entry, "value")->get<object>();
        v["rotation"] = Matrix3Value(pose.rotation * t.rotation.transpose());
        v["center"] = Vector3Value(t.Apply(pose.center) - origin);
    }
    for (auto& [v, X] : points)
        v->get<object>()["X"] = Vector3Value(t.Apply(X) - origin);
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
                  r.origin[0], r.origin[1], r.origin[2]);
    return text;
}
