// The reconstruction's scene ("sfm_data") in its JSON form: views, intrinsics, poses,
// structure and control points read from the parsed file, which is kept and edited in place
// so that a written file holds every other member as it was read, in its order and with its
// value (an integral number may lose a trailing ".0", which readers take alike).
#pragma once

#include "sfm/Intrinsic.h"
#include "sfm/OrderedJson.h"

#include <Eigen/Core>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace sfm {

struct View {
    std::uint32_t id = 0;
    std::string fileName;
    std::string localPath;
    int width = 0;
    int height = 0;
    std::uint32_t intrinsicId = 0;
    std::uint32_t poseId = 0;
    bool hasPrior = false;  // a view with a pose centre prior (from EXIF GPS)
    Eigen::Vector3d priorCenter = Eigen::Vector3d::Zero();
};

// rotation maps world to camera coordinates: x_cam = rotation * (X - center).
struct Pose {
    std::uint32_t id = 0;
    Eigen::Matrix3d rotation = Eigen::Matrix3d::Identity();
    Eigen::Vector3d center = Eigen::Vector3d::Zero();
};

struct Observation {
    std::uint32_t viewId = 0;
    std::uint32_t featureId = 0;
    Eigen::Vector2d x = Eigen::Vector2d::Zero();
};

// A landmark of the structure or a control point: a position with its observations.
struct Landmark {
    std::uint32_t id = 0;
    Eigen::Vector3d X = Eigen::Vector3d::Zero();
    std::vector<Observation> observations;
};

class SfmData {
public:
    SfmData();
    ~SfmData();
    SfmData(SfmData&&) noexcept;
    SfmData& operator=(SfmData&&) noexcept;

    // False with a message for text that is not JSON or not in the scene's layout; members
    // the file lacks ("views" in an extrinsics-only file, ...) read as empty.
    bool LoadText(const std::string& text, std::string* error);
    bool LoadFile(const std::string& path, std::string* error);

    std::string ToText() const;
    // Written under a temporary name and renamed over path when complete.
    bool SaveFile(const std::string& path, std::string* error) const;

    const std::string& RootPath() const { return rootPath_; }
    const std::vector<View>& Views() const { return views_; }
    const std::vector<Intrinsic>& Intrinsics() const { return intrinsics_; }
    const std::vector<Pose>& Poses() const { return poses_; }
    const std::vector<Landmark>& Structure() const { return structure_; }
    const std::vector<Landmark>& ControlPoints() const { return controlPoints_; }

    const View* FindView(std::uint32_t id) const;
    const View* FindViewByFileName(const std::string& fileName) const;
    const Intrinsic* FindIntrinsic(std::uint32_t id) const;
    const Pose* FindPose(std::uint32_t id) const;

    // X' = scale * rotation * X + translation on poses, structure and control points (pose
    // centre priors stay: they keep the frame they were measured in). False, and nothing
    // changed, for a scale that is not positive or values that are not finite.
    bool ApplySimilarity(double scale, const Eigen::Matrix3d& rotation, const Eigen::Vector3d& translation);
    // X' = X + offset on the same: subtracting a local origin is Translate(-origin).
    bool Translate(const Eigen::Vector3d& offset);

private:
    void WriteBack();

    OrderedJson json_;
    std::string rootPath_;
    std::vector<View> views_;
    std::vector<Intrinsic> intrinsics_;
    std::vector<Pose> poses_;
    std::vector<Landmark> structure_;
    std::vector<Landmark> controlPoints_;
    // The tree's nodes that the geometry was read from, in the order of the vectors above.
    std::vector<picojson::value*> poseNodes_;
    std::vector<picojson::value*> structureNodes_;
    std::vector<picojson::value*> controlPointNodes_;
};

}  // namespace sfm
