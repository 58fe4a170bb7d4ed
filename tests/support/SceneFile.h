// Scene files ("sfm_data" JSON) written as the reconstruction writes them, for stand-in scenes
// built from a known truth: views with their photos, one camera model, poses and landmarks.
// The listing of the photos is the same file without poses.
#pragma once

#include "sfm/Intrinsic.h"

#include <Eigen/Core>
#include <picojson.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace testing_support {

inline picojson::value JsonNumber(double v) { return picojson::value(v); }

// Each value becomes one JSON number, in the order given, so {1, 2, 3} gives [1, 2, 3].
inline picojson::value JsonVector(std::initializer_list<double> v)
{
    picojson::array a;
    for (double x : v)
        a.push_back(JsonNumber(x));
    return picojson::value(a);
}

// The scene file writes each of its maps (views, extrinsics, structure, intrinsics) as an array of
// these key and value pairs.
inline picojson::value JsonEntry(double key, picojson::value value)
{
    picojson::object o;
    o["key"] = JsonNumber(key);
    o["value"] = std::move(value);
    return picojson::value(o);
}

// A polymorphic member: the first of its type carries the type's name and id | 2^31.
inline picojson::value JsonPolymorphic(double id, const char* name, double pointer, picojson::object data)
{
    picojson::object v, wrapper;
    v["polymorphic_id"] = JsonNumber(id);
    // With a null name the member carries only its id, as every view after the first does below.
    if (name)
        v["polymorphic_name"] = picojson::value(std::string(name));
    wrapper["id"] = JsonNumber(pointer);
    wrapper["data"] = picojson::value(data);
    v["ptr_wrapper"] = picojson::value(wrapper);
    return picojson::value(v);
}

struct SceneCamera {
    std::string photo;
    // One number serves as the view's key, its id_view, its id_pose and the key of its extrinsic,
    // so the views and poses pair up by it.
    std::uint32_t viewId = 0;
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();  // world to camera
    Eigen::Vector3d center = Eigen::Vector3d::Zero();
    // With placed false the camera keeps its view entry but gets no extrinsic, so the extrinsics
    // can be fewer than the views.
    bool placed = true;  // a photo the reconstruction could not place has no pose
};

// All cameras share lens (intrinsic 0); with poses false the file is a photo listing.
inline std::string SceneFileText(const std::string& root, const sfm::Intrinsic& lens,
                                 const std::vector<SceneCamera>& cameras, const std::vector<Eigen::Vector3d>& landmarks,
                                 bool poses = true)
{
    picojson::object scene;
    scene["sfm_data_version"] = picojson::value(std::string("0.3"));
    scene["root_path"] = picojson::value(root);
    picojson::array views, extrinsics, structure;
    for (std::size_t i = 0; i < cameras.size(); ++i) {
        const SceneCamera& c = cameras[i];
        picojson::object data;
        // Every view gets an empty local_path, the same width and height (taken from the shared
        // lens), and id_intrinsic 0.
        data["local_path"] = picojson::value(std::string());
        data["filename"] = picojson::value(c.photo);
        data["width"] = JsonNumber(lens.width);
        data["height"] = JsonNumber(lens.height);
        data["id_view"] = JsonNumber(c.viewId);
        data["id_intrinsic"] = JsonNumber(0);
        data["id_pose"] = JsonNumber(c.viewId);
        // Only the first view carries the polymorphic name; later views pass id 1 and no name. The
        // pointer ids count up from the first, so three cameras get 2147483650, 2147483651 and
        // 2147483652.
        views.push_back(JsonEntry(c.viewId, JsonPolymorphic(i == 0 ? 2147483649.0 : 1.0, i == 0 ? "view" : nullptr,
                                                            2147483650.0 + static_cast<double>(i), data)));
        // This test comes after the view is pushed, so a photo listing or an unplaced photo still
        // appears among the views.
        if (!poses || !c.placed)
            continue;
        picojson::object pose;
        const Eigen::Matrix3d& R = c.rotation;
        // The rotation goes out row by row, as three arrays of three numbers each.
        pose["rotation"] = picojson::value(picojson::array{JsonVector({R(0, 0), R(0, 1), R(0, 2)}),
                                                           JsonVector({R(1, 0), R(1, 1), R(1, 2)}),
                                                           JsonVector({R(2, 0), R(2, 1), R(2, 2)})});
        pose["center"] = JsonVector({c.center.x(), c.center.y(), c.center.z()});
        extrinsics.push_back(JsonEntry(c.viewId, picojson::value(pose)));
    }
    // Landmarks are keyed 0, 1, 2 and so on in vector order, each with an empty observation list;
    // a photo listing has none.
    if (poses) {
        for (std::size_t k = 0; k < landmarks.size(); ++k) {
            picojson::object landmark;
            landmark["X"] = JsonVector({landmarks[k].x(), landmarks[k].y(), landmarks[k].z()});
            landmark["observations"] = picojson::value(picojson::array());
            structure.push_back(JsonEntry(static_cast<double>(k), picojson::value(landmark)));
        }
    }
    picojson::object data;
    data["width"] = JsonNumber(lens.width);
    data["height"] = JsonNumber(lens.height);
    data["focal_length"] = JsonNumber(lens.focal);
    data["principal_point"] = JsonVector({lens.principalPoint.x(), lens.principalPoint.y()});
    // The distortion member is added only when the lens type names a non-empty member. Its
    // coefficients keep the order of lens.distortion.
    if (const char* member = sfm::DistortionMemberName(lens.type); member && *member) {
        picojson::array d;
        for (double k : lens.distortion)
            d.push_back(JsonNumber(k));
        data[member] = picojson::value(d);
    }
    scene["views"] = picojson::value(views);
    // A single intrinsic is written, keyed 0 to match every view's id_intrinsic, and named with
    // the lens's type name.
    scene["intrinsics"] = picojson::value(picojson::array{
        JsonEntry(0, JsonPolymorphic(2147483650.0, lens.typeName.c_str(), 2147483700.0, data))});
    scene["extrinsics"] = picojson::value(extrinsics);
    scene["structure"] = picojson::value(structure);
    scene["control_points"] = picojson::value(picojson::array());
    // serialize(true) writes the JSON indented over several lines rather than on one line.
    return picojson::value(scene).serialize(true);
}

}  // namespace testing_support
