// The 3D scene of the view behind a small interface: the view, the document and the section
// and orthophoto dialogs talk to IScene, so they compile without PCL or VTK and are tested
// headless against a recording fake. The real scene (PclScene) hosts PCL's visualizer in a
// Qt widget.
//
// Coordinates: the scene's cloud and every overlay live in local single-precision
// coordinates; the global offset (absolute = local + offset) is kept in double precision so
// that plane rectangular (1e5 m) and geocentric (4e6 m) coordinates keep their millimetres.
#pragma once

#include "view/LineSets.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QWidget;
class CProjectData;

namespace cloudio {
struct LoadProgress;
struct TexturedMesh;
}  // namespace cloudio

namespace pcl {
struct PointXYZRGB;
template <typename T>
class PointCloud;
}  // namespace pcl

namespace scene {

using SceneCloud = pcl::PointCloud<pcl::PointXYZRGB>;
using SceneCloudPtr = std::shared_ptr<SceneCloud>;
// x, y, z in double precision: the global offset and absolute coordinates.
using Vec3d = std::array<double, 3>;

// A textured mesh made ready for display by IScene::PrepareTextureMesh: opaque outside the
// scene that made it, and let go of on any thread.
class PreparedMesh {
public:
    virtual ~PreparedMesh() = default;
};
using PreparedMeshPtr = std::unique_ptr<PreparedMesh>;

// Room for a mesh's textures laid out in the graphics driver while the images still decode
// (IScene::MakeTextureRoom): the software renderer clears a new texture's memory page by page,
// which took as long as decoding an 8192² JPEG when it came only with the first frame.
class TextureRoom {
public:
    virtual ~TextureRoom() = default;
    // Any thread: room for an image of that size is made on the UI thread when it next handles
    // its events. Room the mesh does not take goes with the last holder of the room.
    virtual void Reserve(int width, int height) = 0;
};
using TextureRoomPtr = std::shared_ptr<TextureRoom>;

// A Shift + mouse-button press in the scene, with the point under the cursor.
struct PickEvent {
    enum Button { Left, Right };
    Button button = Left;
    // Index of the hit point in the shown cloud, or of the hit face of the shown mesh; -1 when
    // nothing was hit (the position is then whatever the picker reports).
    int index = -1;
    LinePoint3 local;          // the pick position in local coordinates
    Vec3d absolute{};          // local + offset, summed in double
};

class IScene {
public:
    virtual ~IScene() = default;

    // The widget that shows the scene (a child of the view).
    virtual QWidget* Widget() = 0;

    // colour is 0x00BBGGRR (red in the low byte); each channel goes to the scene divided by
    // 256.0, so 255 gives 0.99609375.
    virtual void SetBackgroundColor(std::uint32_t color) = 0;

    // ---- The cloud and the mesh -------------------------------------------------------------
    // Shows the cloud (already centred), replacing the one shown, and takes offset as its global
    // offset. While the camera moves a frame draws an even sample of a large cloud; at rest
    // first what the screen can show, then the rest in idle time, in slices short enough that
    // the user's input never waits for it; in screenshots every point. The scene keeps the
    // pointer; the caller must not change the points afterwards without showing the cloud again. A null cloud lets go of the one held:
    // nothing is shown and the camera reset falls back to its distance without a cloud.
    virtual void ShowCloud(SceneCloudPtr cloud, const Vec3d& offset) = 0;
    virtual SceneCloudPtr Cloud() const = 0;
    // Changes whenever the shown points change (a new cloud, a deletion): indexes built over
    // the points are keyed by it.
    virtual std::uint64_t CloudRevision() const = 0;
    virtual Vec3d Offset() const = 0;
    // The camera above the cloud looking down at the local origin from the height d = the larger
    // of the cloud's x and y extents (10 without a cloud); the marker scale becomes d / 400.0
    // when there is a cloud. Returns d.
    virtual double PlaceCameraAboveCloud() = 0;
    // Shows the textured mesh (in local coordinates, as the offset places the cloud) in place
    // of every cloud and mesh shown (the held cloud pointer stays), with the camera looking down
    // at the whole of it, north up; the mesh is taken and its lists freed as they are handed to
    // the display. While it is shown, picks hit its faces, and its vertices are the points that
    // sections and the highlight take (MeshPoints). False, with error set and the display
    // unchanged, when a texture image cannot be decoded or held in the memory there is.
    // The same in two steps, so that the open's worker does all but the showing:
    // PrepareTextureMesh may run on any thread while the scene draws on its own. It decodes the
    // images not yet decoded and builds what the display draws (the texture's reductions too);
    // null, with error set, as AddTextureMesh fails, and null with an empty error once progress
    // was cancelled (it is looked at often enough to end within a fraction of a second).
    // progress counts its work (total set first). ShowTextureMesh then shows it on the UI
    // thread, as AddTextureMesh does.
    // The textures take the storage reserved in room, when it was given and made by then.
    virtual PreparedMeshPtr PrepareTextureMesh(cloudio::TexturedMesh mesh, std::string& error,
                                               cloudio::LoadProgress* progress = nullptr,
                                               const TextureRoomPtr& room = nullptr) = 0;
    // UI thread; null where the display needs no room made ahead.
    virtual TextureRoomPtr MakeTextureRoom() = 0;
    virtual void ShowTextureMesh(PreparedMeshPtr mesh) = 0;
    bool AddTextureMesh(cloudio::TexturedMesh mesh, std::string& error);
    // The shown mesh's vertices as points coloured by height; null while no mesh is shown.
    virtual SceneCloudPtr MeshPoints() const = 0;
    // Removes every cloud and mesh from the display (the held cloud pointer stays).
    virtual void RemoveAllClouds() = 0;

    // ---- Overlays ---------------------------------------------------------------------------
    // Marker sizes derive from the marker scale: point spheres 0.05, camera spheres 0.25, GCP
    // spheres 0.1 times it.
    virtual void SetMarkerScale(double scale) = 0;
    virtual double MarkerScale() const = 0;
    // Every shape: lines, arrows, labels, axes, GCP and camera markers. Clouds stay.
    virtual void RemoveAllShapes() = 0;
    // Draws the set of that name ("points", "arrows", "polyline", "sec", "multisec"), or all
    // five when name is empty; drawing creates a missing set in sets.
    virtual void DrawLineSets(LineSetMap& sets, const std::string& name) = 0;
    // Every GCP of the project, placed by subtracting the offset.
    virtual void DrawGcpMarkers(const CProjectData& project) = 0;
    // Every camera pose of the project with the name of its photo.
    virtual void DrawCameraPoses(const CProjectData& project) = 0;
    // Removes the three axes, then draws them (10 units from the local origin) when show is set.
    virtual void DrawCoordinateAxes(bool show) = 0;
    // Shows in red, as the cloud "hilight" replacing an earlier one, the points of the shown
    // cloud (of the shown mesh: MeshPoints) whose perpendicular foot in the plane (x, y) lies
    // on a segment of line and that are closer to it than tolerance (strictly). Each point
    // counts once, however many segments it is near; a line of fewer than two points highlights
    // nothing. Returns the number of points highlighted.
    virtual std::size_t HighlightNearLine(const Polyline3& line, double tolerance) = 0;
    virtual void RemoveHighlight() = 0;

    // ---- Picking and deletion -----------------------------------------------------------------
    // Called for each Shift + left or right button press in the scene.
    virtual void SetPickHandler(std::function<void(const PickEvent&)> handler) = 0;
    // In deletion mode a rectangle dragged with the left button removes the shown cloud's
    // points inside it; outside deletion mode a rectangle deletes nothing.
    virtual void SetDeletionMode(bool on) = 0;
    virtual bool DeletionMode() const = 0;
    // Called after a deletion re-centred the remaining cloud: shift is what was added to the
    // offset, so local data made before the deletion must have shift subtracted (ShiftLineSets);
    // removed has one entry per point before the deletion, non-zero for each point removed.
    using DeletionHandler = std::function<void(const Vec3d& shift, const std::vector<char>& removed)>;
    virtual void SetDeletionHandler(DeletionHandler handler) = 0;

    // ---- Camera, files, rendering -------------------------------------------------------------
    // Back to the default camera above the cloud (see PlaceCameraAboveCloud; the marker scale
    // stays); while a mesh is shown, the camera it was shown with, looking down at the whole of it.
    virtual void ResetCamera() = 0;
    // The visualizer's camera file ("viewposition.txt"). False when it could not be written/read.
    virtual bool SaveCameraParameters(const std::string& path) = 0;
    virtual bool LoadCameraParameters(const std::string& path) = 0;
    // The scene as it is on screen, as a PNG file. False when it could not be written.
    virtual bool SaveScreenshot(const std::string& path) = 0;
    virtual void Render() = 0;
};

// The real scene, inside a new widget with the given parent. Needs a GL-capable display.
std::unique_ptr<IScene> CreatePclScene(QWidget* parent);

// Moves every point of every set by -shift (in double, rounded once to single precision, as the
// cloud's own points were moved), so picks keep their absolute coordinates after the offset
// grew by shift.
void ShiftLineSets(LineSetMap& sets, const Vec3d& shift);

// The label of a picked point: "x:%.3f y:%.3f z:%.3f" with the absolute y (north) after "x:",
// the absolute x (east) after "y:" and z, each absolute value summed in double.
std::string PointLabel(const LinePoint3& local, const Vec3d& offset);

// The camera label of a photo path: cut after its last '/' (or '\'), without its last four
// characters; empty for a key outside the photo list.
std::string CameraLabel(const std::vector<std::string>& photos, int key);

// Channel of a 0x00BBGGRR colour as the scene takes it: (byte) / 256.0.
inline double BackgroundChannel(std::uint32_t color, int shift)
{
    return static_cast<double>((color >> shift) & 0xFFu) / 256.0;
}

}  // namespace scene
