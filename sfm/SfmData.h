// The reconstruction's scene ("sfm_data") in its JSON form: views, intrinsics, poses,
// structure and control points, read in one pass over the file without keeping its text or a
// tree of it. The file stays open, and a written scene is the file's own bytes with only the
// moved numbers put in (the poses, the landmarks' and the control points' positions), so that
// every other member keeps its place, its order and its text.
#pragma once

#include "sfm/Intrinsic.h"

#include <Eigen/Core>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace sfm {

// The message of a read, write or conversion cut short by a stop signal (platform/StopSignal.h).
extern const char* const kStopped;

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

    // False with a message (in Japanese, naming the file) for text that is not JSON, not an
    // object in the scene's layout, or holds an object with a key given twice; members the file
    // lacks ("views" in an extrinsics-only file, ...) read as empty. A file that is not a
    // regular file (a folder, a named pipe) is refused before it is read, without waiting.
    // name: what the messages call the file (empty: its path), for a file that stands in for
    // another.
    bool LoadText(const std::string& text, std::string* error);
    bool LoadFile(const std::string& path, std::string* error, const std::string& name = std::string());

    std::string ToText() const;
    // Written under a temporary name and renamed over path when complete. Fails when the file
    // the scene was read from has changed since.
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

    // True when other holds the same views (file names, sizes, intrinsic and pose ids, GPS
    // priors), intrinsics, poses, and landmarks and control points with their observations (view,
    // feature, position), each matched by its id and observations by their view, with numbers
    // equal within what a conversion's rounding changes; else difference names the first that
    // differs. Tells whether a converter wrote the scene it was given. Linear in the scenes' size.
    bool SameScene(const SfmData& other, std::string* difference) const;

    // Where a number of the file stands: its bytes [offset, offset + length).
    struct Span {
        std::uint64_t offset = 0;
        std::uint32_t length = 0;
    };
    class Source;

private:
    class Parser;
    bool Write(const std::function<bool(const char*, std::size_t)>& sink, std::string* error) const;

    std::unique_ptr<Source> source_;
    std::string rootPath_;
    std::vector<View> views_;
    std::vector<Intrinsic> intrinsics_;
    std::vector<Pose> poses_;
    std::vector<Landmark> structure_;
    std::vector<Landmark> controlPoints_;
    // The numbers a move rewrites: 12 per pose (the rotation row by row, then the centre) and
    // 3 per landmark and control point, in the order of the vectors above.
    std::vector<Span> poseSpans_;
    std::vector<Span> structureSpans_;
    std::vector<Span> controlPointSpans_;
    bool moved_ = false;
};

}  // namespace sfm
