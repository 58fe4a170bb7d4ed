// The real 3D scene: PCL's visualizer inside a QVTKOpenGLNativeWidget, the big cloud drawn by
// a layer of its own (CloudLayer). PCL and VTK stay in PclScene.cpp and CloudLayer.cpp; this
// header is plain C++ and Qt-free.
#pragma once

#include "view/scene/Scene.h"

#include <memory>

namespace scene {

// Call once before the QApplication is made: the GL surface format the VTK widget needs.
void PrepareSceneSurfaceFormat();

class PclScene : public IScene {
public:
    explicit PclScene(QWidget* parent);
    ~PclScene() override;

    QWidget* Widget() override;
    void SetBackgroundColor(std::uint32_t color) override;
    void ShowCloud(SceneCloudPtr cloud, const Vec3d& offset) override;
    SceneCloudPtr Cloud() const override;
    std::uint64_t CloudRevision() const override;
    Vec3d Offset() const override;
    double PlaceCameraAboveCloud() override;
    PreparedMeshPtr PrepareTextureMesh(cloudio::TexturedMesh mesh, std::string& error,
                                       cloudio::LoadProgress* progress, const TextureRoomPtr& room) override;
    TextureRoomPtr MakeTextureRoom() override;
    void ShowTextureMesh(PreparedMeshPtr mesh) override;
    SceneCloudPtr MeshPoints() const override;
    void RemoveAllClouds() override;
    void SetMarkerScale(double scale) override;
    double MarkerScale() const override;
    void RemoveAllShapes() override;
    void DrawLineSets(LineSetMap& sets, const std::string& name) override;
    void DrawGcpMarkers(const CProjectData& project) override;
    void DrawCameraPoses(const CProjectData& project) override;
    void DrawCoordinateAxes(bool show) override;
    std::size_t HighlightNearLine(const Polyline3& line, double tolerance) override;
    void RemoveHighlight() override;
    void SetPickHandler(std::function<void(const PickEvent&)> handler) override;
    void SetDeletionMode(bool on) override;
    bool DeletionMode() const override;
    void SetDeletionHandler(DeletionHandler handler) override;
    void ResetCamera() override;
    bool SaveCameraParameters(const std::string& path) override;
    bool LoadCameraParameters(const std::string& path) override;
    bool SaveScreenshot(const std::string& path) override;
    void Render() override;

    // Removes the shown cloud's points at these indexes, re-centres the rest, adds the shift to
    // the offset, shows the cloud again and tells the deletion handler. The rectangle selection
    // ends here.
    void DeletePoints(const std::vector<int>& indexes);

    // Drive the scene as the mouse would (display coordinates, origin bottom left): the window
    // position of a local point, a Shift + click, and a left-button drag.
    bool DisplayPosition(const LinePoint3& local, int& x, int& y) const;
    void ShiftClick(int x, int y, PickEvent::Button button);
    void Drag(int x0, int y0, int x1, int y1);
    // The size the render window draws and picks with, in device pixels.
    void RenderWindowSize(int& width, int& height) const;
    // The number of shapes (overlay props) the scene currently shows; labels included.
    int ShapeCount() const;
    // The number of the cloud's points the last frame shows: an even sample of a large cloud
    // while the camera moves; at rest first what the screen can show, then more as idle time
    // draws them, until every point in view is drawn; every point in a screenshot. A frame at
    // rest draws no points of its own after the first: it shows what is drawn so far.
    std::size_t DrawnLastFrame() const;
    // True while the still view lacks points that idle time is still adding.
    bool Refining() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d_;
};

}  // namespace scene
