// A recording stand-in for the 3D scene, for headless tests of the view, the document and the
// dialogs: every call is logged by name (with its main argument), state is kept as the real
// scene keeps it, and picks and deletions can be played in as if the user made them.
#pragma once

#include "view/cloudio/CloudTypes.h"
#include "view/cloudio/ObjMesh.h"
#include "view/scene/Scene.h"

#include <QPointer>
#include <QWidget>

#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

class FakeScene : public scene::IScene {
public:
    ~FakeScene() override
    {
        if (widget && !widget->parent())
            delete widget.data();
    }

    QWidget* Widget() override
    {
        if (!widget)
            widget = new QWidget;
        return widget;
    }
    void SetBackgroundColor(std::uint32_t color) override
    {
        background = color;
        char text[32];
        std::snprintf(text, sizeof text, "SetBackgroundColor %06X", static_cast<unsigned>(color));
        calls.push_back(text);
    }
    void ShowCloud(scene::SceneCloudPtr c, const scene::Vec3d& o) override
    {
        cloud = std::move(c);
        ++revision;
        offset = o;
        calls.push_back("ShowCloud");
    }
    scene::SceneCloudPtr Cloud() const override { return cloud; }
    std::uint64_t CloudRevision() const override { return revision; }
    scene::Vec3d Offset() const override { return offset; }
    double PlaceCameraAboveCloud() override
    {
        calls.push_back("PlaceCameraAboveCloud");
        return cameraDistance;
    }
    // Logs the first part's texture; refuses with meshError unless meshLoads. A mesh taken is
    // kept whole, its vertices as the mesh's points, once shown.
    struct Prepared : scene::PreparedMesh {
        cloudio::TexturedMesh mesh;
    };
    scene::TextureRoomPtr MakeTextureRoom() override { return nullptr; }
    scene::PreparedMeshPtr PrepareTextureMesh(cloudio::TexturedMesh m, std::string& error, cloudio::LoadProgress*,
                                              const scene::TextureRoomPtr&) override
    {
        calls.push_back("PrepareTextureMesh " + (m.parts.empty() ? std::string() : m.parts.front().texturePath));
        if (!meshLoads) {
            error = meshError;
            return nullptr;
        }
        auto ready = std::make_unique<Prepared>();
        ready->mesh = std::move(m);
        return ready;
    }
    void ShowTextureMesh(scene::PreparedMeshPtr ready) override
    {
        calls.push_back("ShowTextureMesh");
        mesh = std::move(static_cast<Prepared&>(*ready).mesh);
        meshPoints = std::make_shared<scene::SceneCloud>();
        for (std::size_t i = 0; i + 2 < mesh.vertices.size(); i += 3) {
            pcl::PointXYZRGB p;
            p.x = mesh.vertices[i], p.y = mesh.vertices[i + 1], p.z = mesh.vertices[i + 2];
            meshPoints->push_back(p);
        }
    }
    scene::SceneCloudPtr MeshPoints() const override { return meshPoints; }
    void RemoveAllClouds() override
    {
        meshPoints.reset();
        calls.push_back("RemoveAllClouds");
    }
    void SetMarkerScale(double scale) override { markerScale = scale; }
    double MarkerScale() const override { return markerScale; }
    void RemoveAllShapes() override { calls.push_back("RemoveAllShapes"); }
    void DrawLineSets(LineSetMap& sets, const std::string& name) override
    {
        static const char* const kNames[] = {"points", "arrows", "polyline", "sec", "multisec"};
        for (const char* set : kNames)
            if (name.empty() || name == set)
                GetLineSet(sets, set);
        calls.push_back("DrawLineSets " + name);
    }
    void DrawGcpMarkers(const CProjectData&) override { calls.push_back("DrawGcpMarkers"); }
    void DrawCameraPoses(const CProjectData&) override { calls.push_back("DrawCameraPoses"); }
    void DrawCoordinateAxes(bool show) override { calls.push_back(show ? "DrawCoordinateAxes 1" : "DrawCoordinateAxes 0"); }
    std::size_t HighlightNearLine(const Polyline3& line, double tolerance) override
    {
        highlightLine = line;
        highlightTolerance = tolerance;
        calls.push_back("HighlightNearLine");
        return 0;
    }
    void RemoveHighlight() override { calls.push_back("RemoveHighlight"); }
    void SetPickHandler(std::function<void(const scene::PickEvent&)> handler) override { onPick = std::move(handler); }
    void SetDeletionMode(bool on) override
    {
        deletionMode = on;
        calls.push_back(on ? "SetDeletionMode 1" : "SetDeletionMode 0");
    }
    bool DeletionMode() const override { return deletionMode; }
    void SetDeletionHandler(DeletionHandler handler) override { onDeleted = std::move(handler); }
    void ResetCamera() override { calls.push_back("ResetCamera"); }
    bool SaveCameraParameters(const std::string& path) override
    {
        calls.push_back("SaveCameraParameters " + path);
        return true;
    }
    bool LoadCameraParameters(const std::string& path) override
    {
        calls.push_back("LoadCameraParameters " + path);
        return true;
    }
    bool SaveScreenshot(const std::string& path) override
    {
        calls.push_back("SaveScreenshot " + path);
        return screenshotWorks;
    }
    void Render() override { calls.push_back("Render"); }

    // A Shift + click as the user would make it: the absolute position follows the offset.
    void Pick(scene::PickEvent::Button button, const LinePoint3& local, int index = 0)
    {
        scene::PickEvent e;
        e.button = button;
        e.index = index;
        e.local = local;
        e.absolute = {local.x + offset[0], local.y + offset[1], local.z + offset[2]};
        if (onPick)
            onPick(e);
    }
    // A rectangle deletion that re-centred the cloud by shift (only in deletion mode, as the
    // real scene); the points flagged in removed leave the cloud, in place as the real scene
    // removes them.
    void Delete(const scene::Vec3d& shift, const std::vector<char>& removed = {})
    {
        if (!deletionMode)
            return;
        if (cloud && !removed.empty()) {
            std::size_t out = 0;
            for (std::size_t i = 0; i < cloud->points.size(); ++i)
                if (i >= removed.size() || !removed[i])
                    cloud->points[out++] = cloud->points[i];
            cloud->points.resize(out);
            cloud->width = static_cast<std::uint32_t>(out);
        }
        for (int k = 0; k < 3; ++k)
            offset[k] += shift[k];
        ++revision;
        if (onDeleted)
            onDeleted(shift, removed);
    }

    std::vector<std::string> calls;
    QPointer<QWidget> widget;
    std::uint32_t background = 0;
    scene::SceneCloudPtr cloud;
    std::uint64_t revision = 0;
    scene::Vec3d offset{};
    double markerScale = 1.0;
    double cameraDistance = 10.0;
    bool deletionMode = false;
    bool meshLoads = true;
    cloudio::TexturedMesh mesh;  // the last mesh taken
    scene::SceneCloudPtr meshPoints;
    std::string meshError = "テクスチャ画像を読み込めません";
    bool screenshotWorks = true;
    Polyline3 highlightLine;
    double highlightTolerance = 0.0;
    std::function<void(const scene::PickEvent&)> onPick;
    DeletionHandler onDeleted;
};

}  // namespace testing_support
