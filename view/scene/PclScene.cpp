// PCL's visualizer hosted in a QVTKOpenGLNativeWidget. The visualizer's code of the scene is
// in this one file (it costs a long compile); the big cloud is drawn by CloudLayer.
#include "view/scene/PclScene.h"

#include "project/ProjectData.h"
#include "section/CloudIndex.h"
#include "section/Geometry.h"
#include "section/SectionLine.h"
#include "view/scene/CloudLayer.h"
#include "view/scene/MeshActors.h"
#include "view/cloudio/CloudOps.h"
#include "view/cloudio/LoadProgress.h"
#include "view/cloudio/ObjMesh.h"
#include "view/cloudio/ParallelFor.h"

#include <QFile>
#include <QPointer>
#include <QImage>
#include <QSurfaceFormat>
#include <QTimer>
#include <QVTKOpenGLNativeWidget.h>

#include <pcl/visualization/pcl_visualizer.h>

#include <vtkBillboardTextActor3D.h>
#include <vtkCallbackCommand.h>
#include <vtkCellPicker.h>
#include <vtkCoordinate.h>
#include <vtkGenericOpenGLRenderWindow.h>
#include <vtkImageData.h>
#include <vtkMath.h>
#include <vtkAreaPicker.h>
#include <vtkRenderWindowInteractor.h>
#include <vtkRenderer.h>
#include <vtkRendererCollection.h>
#include <vtkTextProperty.h>
#include <vtkTexture.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <unistd.h>

namespace scene {

namespace {

using Visualizer = pcl::visualization::PCLVisualizer;

const char* const kHighlightId = "hilight";
// VTK's built-in font has no Japanese glyphs; photo names and labels may have them.
const char* const kLabelFont = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";
const int kLabelPixels = 16;
// The longest that input waits for the refinement of a still view.
const double kRefineSliceSeconds = 0.015;

pcl::PointXYZ ToPcl(const LinePoint3& p) { return pcl::PointXYZ(p.x, p.y, p.z); }

pcl::PointXYZ Raised(const LinePoint3& p, float dz) { return pcl::PointXYZ(p.x, p.y, p.z + dz); }

// A file is written under a temporary name in its folder and renamed over the target only when
// complete, so a failed write never replaces a good file.
std::string TempNameFor(const std::string& path) { return path + ".tmp" + std::to_string(::getpid()); }

bool CommitTemp(const std::string& temp, const std::string& path, bool written)
{
    if (written && std::rename(temp.c_str(), path.c_str()) == 0)
        return true;
    std::remove(temp.c_str());
    return false;
}

}  // namespace

void PrepareSceneSurfaceFormat() { QSurfaceFormat::setDefaultFormat(QVTKOpenGLNativeWidget::defaultFormat()); }

struct PclScene::Impl {
    QVTKOpenGLNativeWidget* widget = nullptr;
    vtkSmartPointer<vtkRenderer> renderer;
    vtkSmartPointer<vtkGenericOpenGLRenderWindow> window;
    std::unique_ptr<Visualizer> viz;
    std::unique_ptr<CloudLayer> layer;
    // Labels are our own billboard texts (PCL's 3D text cannot take a font file).
    std::map<std::string, vtkSmartPointer<vtkBillboardTextActor3D>> labels;

    SceneCloudPtr cloud;
    std::uint64_t cloudRevision = 0;  // counts every change of the shown points
    Vec3d offset{};
    double markerScale = 1.0;
    bool deletionMode = false;
    std::function<void(const PickEvent&)> onPick;
    IScene::DeletionHandler onDeleted;

    vtkRenderWindowInteractor* Interactor() const { return widget->interactor(); }

    // A label at a local position; an id already shown is not added again (as the visualizer
    // does with shapes). An empty id uses the text.
    void AddLabel(const std::string& text, const pcl::PointXYZ& at, double r, double g, double b,
                  const std::string& id)
    {
        const std::string key = id.empty() ? text : id;
        if (labels.count(key))
            return;
        vtkNew<vtkBillboardTextActor3D> label;
        label->SetInput(text.c_str());
        label->SetPosition(at.x, at.y, at.z);
        vtkTextProperty* prop = label->GetTextProperty();
        if (QFile::exists(kLabelFont)) {
            prop->SetFontFamily(VTK_FONT_FILE);
            prop->SetFontFile(kLabelFont);
        }
        prop->SetFontSize(kLabelPixels);
        prop->SetColor(r, g, b);
        renderer->AddActor(label);
        labels.emplace(key, label.Get());
    }

    void RemoveLabels()
    {
        for (auto& entry : labels)
            renderer->RemoveActor(entry.second);
        labels.clear();
    }

    // The cloud's larger horizontal extent, taken from the layer's bounds whenever the points
    // change: a camera reset needs no pass over them (it also frames a held cloud the display
    // no longer shows). 10 without points.
    double cloudExtent = 10.0;

    void ShowCloudActor()
    {
        layer->Show(cloud);
        cloudExtent = 10.0;
        const double* b = layer->Bounds();
        if (!vtkMath::AreBoundsInitialized(b))
            return;
        // In float, as the points are.
        const float d = std::max(static_cast<float>(b[1] - b[0]), static_cast<float>(b[3] - b[2]));
        if (std::isfinite(d) && d > 0.0f)
            cloudExtent = d;
    }

    // The textured mesh: an actor for each texture, its box (local) and its vertices as points.
    std::vector<vtkSmartPointer<vtkActor>> meshActors;
    std::array<double, 6> meshBounds{};
    SceneCloudPtr meshPoints;
    // Picks the mesh's surface where the ray meets it.
    vtkSmartPointer<vtkCellPicker> meshPicker;

    struct Hit {
        int index = -1;
        double position[3] = {0, 0, 0};
    };
    // What is under the display position: a face of the shown mesh, or a point of the cloud.
    Hit PickShown(int x, int y)
    {
        Hit hit;
        if (meshActors.empty()) {
            const CloudLayer::Hit point = layer->Pick(x, y);
            hit.index = point.index;
            std::copy(point.position, point.position + 3, hit.position);
            return hit;
        }
        meshPicker->InitializePickList();
        for (const vtkSmartPointer<vtkActor>& actor : meshActors)
            meshPicker->AddPickList(actor);
        if (meshPicker->Pick(x, y, 0, renderer))
            hit.index = static_cast<int>(meshPicker->GetCellId());
        meshPicker->GetPickPosition(hit.position);
        return hit;
    }

    // The camera looking straight down, north up, at the centre of the box, far enough for the
    // whole of it to show.
    void LookDownAt(const std::array<double, 6>& box)
    {
        viz->initCameraParameters();
        FitWindowToWidget();
        const double cx = (box[0] + box[1]) / 2, cy = (box[2] + box[3]) / 2, cz = (box[4] + box[5]) / 2;
        const double d = std::max({box[1] - box[0], box[3] - box[2], box[5] - box[4], 1e-6});
        viz->setCameraPosition(cx, cy, cz + d, cx, cy, cz, 0, 1, 0);
        double bounds[6];
        std::copy(box.begin(), box.end(), bounds);
        renderer->ResetCamera(bounds);
        renderer->ResetCameraClippingRange();
    }

    // Camera above the local origin at height d, north up.
    void CameraAt(double d)
    {
        viz->initCameraParameters();
        FitWindowToWidget();
        viz->setCameraPosition(0, 0, d, 0, 0, 0, 0, 1, 0);
        renderer->ResetCameraClippingRange();
    }

    // The visualizer's camera set-up (initCameraParameters, a camera file) also sets the render
    // window's size: half the screen, or the size stored in the file. The render window must
    // keep the size of the widget that shows it, in device pixels, or drawing, picking and the
    // rectangle selection work in a window of another shape than the one on screen. The
    // interactor flips the mouse's y with its own copy of the size, so it is set as well.
    void FitWindowToWidget()
    {
        const qreal ratio = widget->devicePixelRatioF();
        const int w = std::max(1, static_cast<int>(std::lround(widget->width() * ratio)));
        const int h = std::max(1, static_cast<int>(std::lround(widget->height() * ratio)));
        window->SetPosition(0, 0);
        window->SetSize(w, h);
        if (vtkRenderWindowInteractor* iren = Interactor())
            iren->UpdateSize(w, h);
    }

    void OnMouse(const pcl::visualization::MouseEvent& e)
    {
        using pcl::visualization::MouseEvent;
        if (e.getType() != MouseEvent::MouseButtonPress)
            return;
        if ((e.getKeyboardModifiers() & pcl::visualization::KeyboardEvent::Shift) == 0)
            return;
        PickEvent pick;
        if (e.getButton() == MouseEvent::LeftButton)
            pick.button = PickEvent::Left;
        else if (e.getButton() == MouseEvent::RightButton)
            pick.button = PickEvent::Right;
        else
            return;
        // Only the cloud's points or the mesh count: overlay spheres and the highlight are not picks.
        const Hit hit = PickShown(e.getX(), e.getY());
        pick.index = hit.index;
        const double* at = hit.position;
        pick.local = LinePoint3{static_cast<float>(at[0]), static_cast<float>(at[1]), static_cast<float>(at[2])};
        pick.absolute = {pick.local.x + offset[0], pick.local.y + offset[1], pick.local.z + offset[2]};
        if (onPick)
            onPick(pick);
    }

    // The visualizer's rectangle selection is switched with its 'x' key; only the scene sends
    // it, so the selection is on exactly in deletion mode.
    bool sendingRubberBandKey = false;

    void ToggleRubberBand()
    {
        vtkRenderWindowInteractor* iren = Interactor();
        sendingRubberBandKey = true;
        iren->SetKeyEventInformation(0, 0, 'x', 1, "x");
        iren->InvokeEvent(vtkCommand::KeyPressEvent, nullptr);
        iren->InvokeEvent(vtkCommand::KeyReleaseEvent, nullptr);
        sendingRubberBandKey = false;
    }

    // Swallows the user's own 'x' before the visualizer's interactor style sees it.
    static void FilterKeys(vtkObject* caller, unsigned long, void* clientData, void*)
    {
        auto* self = static_cast<Impl*>(clientData);
        auto* iren = static_cast<vtkRenderWindowInteractor*>(caller);
        const char key = iren->GetKeyCode();
        if ((key == 'x' || key == 'X') && !self->sendingRubberBandKey)
            self->keyFilter->SetAbortFlag(1);
    }
    vtkSmartPointer<vtkCallbackCommand> keyFilter;

    // Once a still frame that lacks points in view is on the screen, idle time draws more of
    // them into its image (CloudLayer::Refine) in short slices, each one back to the event loop,
    // and a frame shows each pass once it is drawn, until the cloud is drawn in full: the user's
    // input waits for one slice at most, and its frame, which shows what is drawn so far, stops
    // the slices until it reached the screen. A window that is not painted (hidden, minimised)
    // is not refined.
    QTimer* refine = nullptr;
    vtkSmartPointer<vtkCallbackCommand> frameStart;
    static void OnFrameStart(vtkObject*, unsigned long, void* clientData, void*)
    {
        static_cast<Impl*>(clientData)->refine->stop();
    }
    void RefineSlice()
    {
        if (!widget->isVisible())
            return;
        switch (layer->Refine(kRefineSliceSeconds)) {
        case CloudLayer::RefineStep::PassDrawn: Render(); break;  // on screen, it starts the next slice
        case CloudLayer::RefineStep::Drawing: refine->start(); break;
        case CloudLayer::RefineStep::Idle: break;
        }
    }
    void Render()
    {
        FitWindowToWidget();
        widget->renderWindow()->Render();
    }
};

PclScene::PclScene(QWidget* parent) : d_(std::make_unique<Impl>())
{
    d_->widget = new QVTKOpenGLNativeWidget(parent);
    d_->renderer = vtkSmartPointer<vtkRenderer>::New();
    d_->window = vtkSmartPointer<vtkGenericOpenGLRenderWindow>::New();
    d_->window->AddRenderer(d_->renderer);
    d_->viz = std::make_unique<Visualizer>(d_->renderer, d_->window, "", false);
    d_->layer = std::make_unique<CloudLayer>(d_->renderer);
    d_->meshPicker = vtkSmartPointer<vtkCellPicker>::New();
    d_->meshPicker->PickFromListOn();
    d_->widget->setRenderWindow(d_->viz->getRenderWindow());
    d_->viz->setupInteractor(d_->widget->interactor(), d_->widget->renderWindow());
    d_->viz->setShowFPS(false);
    d_->keyFilter = vtkSmartPointer<vtkCallbackCommand>::New();
    d_->keyFilter->SetClientData(d_.get());
    d_->keyFilter->SetCallback(&Impl::FilterKeys);
    d_->widget->interactor()->AddObserver(vtkCommand::KeyPressEvent, d_->keyFilter, 1.0f);
    d_->widget->interactor()->AddObserver(vtkCommand::CharEvent, d_->keyFilter, 1.0f);
    d_->refine = new QTimer(d_->widget);
    d_->refine->setSingleShot(true);
    d_->refine->setInterval(0);
    QObject::connect(d_->refine, &QTimer::timeout, d_->widget, [this] { d_->RefineSlice(); });
    d_->frameStart = vtkSmartPointer<vtkCallbackCommand>::New();
    d_->frameStart->SetClientData(d_.get());
    d_->frameStart->SetCallback(&Impl::OnFrameStart);
    d_->window->AddObserver(vtkCommand::StartEvent, d_->frameStart);
    QObject::connect(d_->widget, &QOpenGLWidget::frameSwapped, d_->refine, [this] {
        if (d_->layer && d_->layer->Refining())
            d_->refine->start();
    });
    d_->viz->registerMouseCallback([this](const pcl::visualization::MouseEvent& e) { d_->OnMouse(e); });
    d_->viz->registerAreaPickingCallback([this](const pcl::visualization::AreaPickingEvent& e) {
        // A rectangle outside deletion mode (the visualizer's own 'x' key) deletes nothing.
        if (!d_->deletionMode)
            return;
        // The cloud is not among the visualizer's pickable actors (its selection would copy
        // the cloud several times over): the rectangle's frustum is tested here.
        auto* picker = vtkAreaPicker::SafeDownCast(d_->Interactor()->GetPicker());
        DeletePoints(d_->layer->PointsInside(picker ? picker->GetFrustum() : nullptr));
    });
}

PclScene::~PclScene()
{
    d_->window->RemoveObserver(d_->frameStart);
    d_->refine->stop();
    d_->RemoveLabels();
    d_->layer.reset();
    d_->viz.reset();
}

QWidget* PclScene::Widget() { return d_->widget; }

void PclScene::SetBackgroundColor(std::uint32_t color)
{
    d_->viz->setBackgroundColor(BackgroundChannel(color, 0), BackgroundChannel(color, 8),
                                BackgroundChannel(color, 16), 0);
}

void PclScene::ShowCloud(SceneCloudPtr cloud, const Vec3d& offset)
{
    d_->cloud = std::move(cloud);
    ++d_->cloudRevision;
    d_->offset = offset;
    d_->ShowCloudActor();
}

SceneCloudPtr PclScene::Cloud() const { return d_->cloud; }

std::uint64_t PclScene::CloudRevision() const { return d_->cloudRevision; }

Vec3d PclScene::Offset() const { return d_->offset; }

double PclScene::PlaceCameraAboveCloud()
{
    const double dist = d_->cloudExtent;
    if (d_->cloud && !d_->cloud->empty())
        d_->markerScale = dist / 400.0;
    d_->CameraAt(dist);
    return dist;
}

namespace {

// The actors of a mesh and its vertices as points, made off the UI thread.
struct PclPreparedMesh : PreparedMesh {
    std::vector<vtkSmartPointer<vtkActor>> actors;
    std::array<double, 6> bounds{};
    SceneCloudPtr points;
};

}  // namespace

TextureRoomPtr PclScene::MakeTextureRoom()
{
    QPointer<QVTKOpenGLNativeWidget> widget = d_->widget;
    return MakeDriverTextureRoom(d_->window, [widget](std::function<void()> task) {
        if (widget)
            QMetaObject::invokeMethod(widget, std::move(task), Qt::QueuedConnection);
    });
}

PreparedMeshPtr PclScene::PrepareTextureMesh(cloudio::TexturedMesh mesh, std::string& error,
                                             cloudio::LoadProgress* progress, const TextureRoomPtr& room)
{
    const auto cancelled = [&] { return progress && progress->Cancelled(); };
    // Every image is decoded before anything changes on screen; a mesh whose images were decoded
    // alongside its read brings them along.
    const bool decoded = std::any_of(mesh.parts.begin(), mesh.parts.end(),
                                     [](const cloudio::MeshPart& part) { return part.texture.rgbx != nullptr; });
    if (!decoded && !cloudio::DecodeMeshTextures(mesh, error))
        return nullptr;
    // The work counted: the texels each texture's reductions read and the parts' corners.
    if (progress) {
        std::uint64_t total = 0;
        for (const cloudio::MeshPart& part : mesh.parts)
            total += part.corners.size() + MeshTextureReducedTexels(part.texture.width, part.texture.height);
        progress->total = total;
    }
    auto ready = std::make_unique<PclPreparedMesh>();
    // The vertices, each once, for sections and the highlight; coloured as a cloud without
    // colours is.
    ready->points = std::make_shared<SceneCloud>();
    SceneCloud& points = *ready->points;
    points.resize(mesh.vertices.size() / 3);
    for (std::size_t i = 0; i < points.size(); ++i) {
        pcl::PointXYZRGB& p = points[i];
        p.x = mesh.vertices[3 * i];
        p.y = mesh.vertices[3 * i + 1];
        p.z = mesh.vertices[3 * i + 2];
    }
    cloudio::ColorByHeight(points);
    mesh.vertices = {};
    std::map<std::string, vtkSmartPointer<vtkTexture>> textures;  // by path: parts may share one
    for (cloudio::MeshPart& part : mesh.parts) {
        if (cancelled())
            return nullptr;
        vtkSmartPointer<vtkTexture>& texture = textures[part.texturePath];
        if (part.texture.rgbx) {
            texture = MeshTextureForDisplay(std::move(part.texture), progress, room);
            if (!texture)
                return nullptr;
        }
        ready->actors.push_back(MeshPartActor(part, texture));
        if (progress)
            progress->Add(part.corners.size());
        part = cloudio::MeshPart();  // its lists are in VTK's arrays now
    }
    ready->bounds = mesh.bounds;
    return ready;
}

void PclScene::ShowTextureMesh(PreparedMeshPtr mesh)
{
    auto& ready = static_cast<PclPreparedMesh&>(*mesh);
    // What was shown (an earlier mesh too) goes only now that the new mesh is in.
    RemoveAllClouds();
    for (const vtkSmartPointer<vtkActor>& actor : ready.actors)
        d_->renderer->AddActor(actor);
    d_->meshActors = std::move(ready.actors);
    d_->meshBounds = ready.bounds;
    d_->meshPoints = std::move(ready.points);
    ++d_->cloudRevision;
    d_->LookDownAt(ready.bounds);
}

SceneCloudPtr PclScene::MeshPoints() const { return d_->meshPoints; }

void PclScene::RemoveAllClouds()
{
    d_->viz->removeAllPointClouds(0);
    for (const vtkSmartPointer<vtkActor>& actor : d_->meshActors)
        d_->renderer->RemoveActor(actor);
    d_->meshActors.clear();
    if (d_->meshPoints) {
        d_->meshPoints.reset();
        ++d_->cloudRevision;
    }
    d_->layer->Show(nullptr);
}

void PclScene::SetMarkerScale(double scale) { d_->markerScale = scale; }

double PclScene::MarkerScale() const { return d_->markerScale; }

void PclScene::RemoveAllShapes()
{
    d_->viz->removeAllShapes(0);
    d_->RemoveLabels();
}

void PclScene::DrawLineSets(LineSetMap& sets, const std::string& name)
{
    static const char* const kOrder[] = {"points", "arrows", "polyline", "sec", "multisec"};
    Visualizer& viz = *d_->viz;
    const double scale = d_->markerScale;
    for (const char* setName : kOrder) {
        const std::string set = setName;
        if (!name.empty() && name != set)
            continue;
        C3DLines& lines = GetLineSet(sets, set);
        for (std::size_t l = 0; l < lines.lines.size(); ++l) {
            const Polyline3& line = lines.lines[l];
            const int li = static_cast<int>(l);
            const std::size_t n = line.size();
            if (n == 0)
                continue;
            if (set == "points") {
                for (std::size_t k = 0; k < n; ++k) {
                    d_->AddLabel(PointLabel(line[k], d_->offset), ToPcl(line[k]), 1, 0, 0, "");
                    viz.addSphere(ToPcl(line[k]), 0.05 * scale, 1, 0, 0, MakeShapeId(set, li, static_cast<int>(k)));
                }
            } else if (set == "arrows") {
                if (n == 1) {
                    viz.addArrow(ToPcl(line[0]), Raised(line[0], 1.0f), 1, 0, 1, false, "_temp_pointer");
                    continue;
                }
                const std::string id = MakeShapeId(set, li, 1);
                const LinePoint3& p0 = line[0];
                const LinePoint3& p1 = line[1];
                viz.addArrow(ToPcl(p0), ToPcl(p1), 1, 0, 0, false, id + "s");
                viz.addArrow(ToPcl(p1), ToPcl(p0), 1, 0, 0, false, id + "e");
                const double dist = std::hypot(std::hypot(double(p1.x) - p0.x, double(p1.y) - p0.y), double(p1.z) - p0.z);
                char text[64];
                std::snprintf(text, sizeof text, "%.3lf", dist);
                const pcl::PointXYZ mid((p0.x + p1.x) / 2, (p0.y + p1.y) / 2, (p0.z + p1.z) / 2);
                d_->AddLabel(text, mid, 1, 0, 0, id + "t");
            } else {
                if (n == 1) {
                    viz.addArrow(ToPcl(line[0]), Raised(line[0], 0.5f), 1, 0, 1, false, "_temp_pointer");
                    continue;
                }
                for (std::size_t k = 0; k + 1 < n; ++k) {
                    const std::string id = MakeShapeId(set, li, static_cast<int>(k));
                    viz.addLine(Raised(line[k], 0.1f), Raised(line[k + 1], 0.1f), 1, 0, 0, id);
                    if (li == lines.current)
                        viz.setShapeRenderingProperties(pcl::visualization::PCL_VISUALIZER_LINE_WIDTH, 3.0, id);
                }
            }
        }
    }
}

void PclScene::DrawGcpMarkers(const CProjectData& project)
{
    const double scale = d_->markerScale;
    for (const auto& entry : project.gcps) {
        const GcpPoint& g = entry.second;
        const pcl::PointXYZ p(static_cast<float>(g.X - d_->offset[0]), static_cast<float>(g.Y - d_->offset[1]),
                              static_cast<float>(g.Z - d_->offset[2]));
        const std::string id = "GCP" + std::to_string(entry.first);
        d_->viz->addSphere(p, 0.1 * scale, 1, 0, 0.5, id);
        const pcl::PointXYZ q(p.x, p.y, static_cast<float>(p.z + 2 * scale));
        d_->AddLabel(id, q, 1, 0, 1, id + "t");
        d_->viz->addLine(p, q, 1, 0, 1, id + "l");
    }
}

void PclScene::DrawCameraPoses(const CProjectData& project)
{
    const double scale = d_->markerScale;
    for (std::size_t i = 0; i < project.cameraPoses.size(); ++i) {
        const CameraPose& pose = project.cameraPoses[i];
        const pcl::PointXYZ p(static_cast<float>(pose.center[0] - d_->offset[0]),
                              static_cast<float>(pose.center[1] - d_->offset[1]),
                              static_cast<float>(pose.center[2] - d_->offset[2]));
        const int index = static_cast<int>(i);
        d_->viz->addSphere(p, scale / 4.0, 1, 0, 0, MakeShapeId("CAMERAPOSE", index, 0));
        d_->AddLabel(CameraLabel(project.images, pose.key), p, 1, 1, 0, MakeShapeId("CAMERAPOSE_ID", index, 0));
    }
}

void PclScene::DrawCoordinateAxes(bool show)
{
    static const char* const kIds[] = {"coordinate_axis_x", "coordinate_axis_y", "coordinate_axis_z"};
    for (const char* id : kIds)
        d_->viz->removeShape(id);
    if (!show)
        return;
    const pcl::PointXYZ o(0, 0, 0);
    d_->viz->addLine(o, pcl::PointXYZ(10, 0, 0), 1, 0, 0, kIds[0]);
    d_->viz->addLine(o, pcl::PointXYZ(0, 10, 0), 0, 1, 0, kIds[1]);
    d_->viz->addLine(o, pcl::PointXYZ(0, 0, 10), 0, 0, 1, kIds[2]);
}

std::size_t PclScene::HighlightNearLine(const Polyline3& line, double tolerance)
{
    d_->viz->removePointCloud(kHighlightId);
    auto points = std::make_shared<pcl::PointCloud<pcl::PointXYZ>>();
    const SceneCloudPtr& shown = d_->meshPoints ? d_->meshPoints : d_->cloud;
    if (shown && line.size() >= 2) {
        std::vector<SectionSegment> segments;
        std::vector<double> reach;
        for (std::size_t j = 0; j + 1 < line.size(); ++j) {
            SectionSegment seg;
            seg.a = CPoint2D(line[j].x, line[j].y);
            seg.b = CPoint2D(line[j + 1].x, line[j + 1].y);
            reach.push_back(SegmentReach(seg, tolerance));
            segments.push_back(seg);
        }
        const auto& cloud = shown->points;
        auto near = [&](std::size_t i) {
            const CPoint2D p(cloud[i].x, cloud[i].y);
            for (std::size_t s = 0; s < segments.size(); ++s) {
                const SectionSegment& seg = segments[s];
                // Cheap box test first: most candidates are far from most segments.
                if (p.x < std::min(seg.a.x, seg.b.x) - reach[s] || p.x > std::max(seg.a.x, seg.b.x) + reach[s] ||
                    p.y < std::min(seg.a.y, seg.b.y) - reach[s] || p.y > std::max(seg.a.y, seg.b.y) + reach[s])
                    continue;
                CPoint2D foot;
                if (PerpendicularFoot(seg.a, seg.b, p, foot) == 1 && tolerance > Distance2D(p, foot))
                    return true;
            }
            return false;
        };
        std::vector<std::vector<pcl::PointXYZ>> parts(cloudio::WorkerCount());
        // The grid shared with the section dialog gives the few candidates near the line; only
        // a cloud it cannot index is scanned whole.
        const SectionCloudView view(cloud.data(), cloud.size(), d_->cloudRevision);
        std::shared_ptr<const CloudIndex> index = SharedCloudIndex(view);
        if (index && index->IsUsable()) {
            std::vector<CloudIndex::Stretch> stretches;
            for (std::size_t s = 0; s < segments.size(); ++s)
                index->AddSegment(segments[s].a.x, segments[s].a.y, segments[s].b.x, segments[s].b.y, reach[s],
                                  stretches);
            std::vector<std::uint32_t> candidates;
            index->Gather(stretches, candidates);
            for (std::uint32_t i : candidates)
                if (near(i))
                    parts[0].emplace_back(cloud[i].x, cloud[i].y, cloud[i].z);
        } else {
            cloudio::ParallelRanges(cloud.size(), 1 << 16, [&](std::size_t part, std::size_t b, std::size_t e) {
                for (std::size_t i = b; i < e; ++i)
                    if (near(i))
                        parts[part].emplace_back(cloud[i].x, cloud[i].y, cloud[i].z);
            });
        }
        for (const auto& found : parts)
            points->insert(points->end(), found.begin(), found.end());
    }
    pcl::visualization::PointCloudColorHandlerCustom<pcl::PointXYZ> red(points, 255, 0, 0);
    d_->viz->addPointCloud<pcl::PointXYZ>(points, red, kHighlightId);
    return points->size();
}

void PclScene::RemoveHighlight() { d_->viz->removePointCloud(kHighlightId); }

void PclScene::SetPickHandler(std::function<void(const PickEvent&)> handler) { d_->onPick = std::move(handler); }

void PclScene::SetDeletionMode(bool on)
{
    if (on == d_->deletionMode)
        return;
    d_->deletionMode = on;
    d_->ToggleRubberBand();
}

bool PclScene::DeletionMode() const { return d_->deletionMode; }

void PclScene::SetDeletionHandler(DeletionHandler handler) { d_->onDeleted = std::move(handler); }

void PclScene::DeletePoints(const std::vector<int>& indexes)
{
    SceneCloudPtr& cloud = d_->cloud;
    if (!cloud || indexes.empty())
        return;
    // Compact in place: a second copy of a cloud of tens of millions of points may not fit.
    std::vector<char> gone(cloud->size(), 0);
    std::size_t removed = 0;
    for (int i : indexes)
        if (i >= 0 && static_cast<std::size_t>(i) < gone.size() && !gone[static_cast<std::size_t>(i)]) {
            gone[static_cast<std::size_t>(i)] = 1;
            ++removed;
        }
    if (removed == 0)
        return;
    auto& points = cloud->points;
    std::size_t out = 0;
    for (std::size_t i = 0; i < points.size(); ++i)
        if (!gone[i])
            points[out++] = points[i];
    points.resize(out);
    ++d_->cloudRevision;
    cloud->width = static_cast<std::uint32_t>(out);
    cloud->height = 1;
    const cloudio::Offset shift = cloudio::CenterCloud(*cloud);
    const Vec3d s{shift.x(), shift.y(), shift.z()};
    for (int k = 0; k < 3; ++k)
        d_->offset[k] += s[k];
    d_->ShowCloudActor();
    if (d_->onDeleted)
        d_->onDeleted(s, gone);
    Render();
}

void PclScene::ResetCamera()
{
    if (d_->meshActors.empty())
        d_->CameraAt(d_->cloudExtent);
    else
        d_->LookDownAt(d_->meshBounds);
}

bool PclScene::SaveCameraParameters(const std::string& path)
{
    const std::string temp = TempNameFor(path);
    std::remove(temp.c_str());
    d_->viz->saveCameraParameters(temp);
    return CommitTemp(temp, path, QFile::exists(QString::fromStdString(temp)));
}

bool PclScene::LoadCameraParameters(const std::string& path)
{
    if (!QFile::exists(QString::fromStdString(path)))
        return false;
    // The file's window size belongs to the window that wrote it; only its camera is taken.
    const bool read = d_->viz->loadCameraParameters(path);
    d_->FitWindowToWidget();
    return read;
}

bool PclScene::SaveScreenshot(const std::string& path)
{
    // The picture shows every point, even taken while the camera moves.
    d_->layer->SetAlwaysFull(true);
    Render();
    const QImage image = d_->widget->grabFramebuffer();
    d_->layer->SetAlwaysFull(false);
    const std::string temp = TempNameFor(path);
    return CommitTemp(temp, path, !image.isNull() && image.save(QString::fromStdString(temp), "PNG"));
}

void PclScene::Render() { d_->Render(); }

bool PclScene::DisplayPosition(const LinePoint3& local, int& x, int& y) const
{
    vtkNew<vtkCoordinate> c;
    c->SetCoordinateSystemToWorld();
    c->SetValue(local.x, local.y, local.z);
    const int* at = c->GetComputedDisplayValue(d_->renderer);
    x = at[0];
    y = at[1];
    return true;
}

void PclScene::ShiftClick(int x, int y, PickEvent::Button button)
{
    vtkRenderWindowInteractor* iren = d_->Interactor();
    iren->SetEventInformation(x, y, 0, 1);
    const bool left = button == PickEvent::Left;
    iren->InvokeEvent(left ? vtkCommand::LeftButtonPressEvent : vtkCommand::RightButtonPressEvent, nullptr);
    iren->InvokeEvent(left ? vtkCommand::LeftButtonReleaseEvent : vtkCommand::RightButtonReleaseEvent, nullptr);
    iren->SetEventInformation(x, y, 0, 0);
}

void PclScene::Drag(int x0, int y0, int x1, int y1)
{
    vtkRenderWindowInteractor* iren = d_->Interactor();
    iren->SetEventInformation(x0, y0, 0, 0);
    iren->InvokeEvent(vtkCommand::LeftButtonPressEvent, nullptr);
    iren->SetEventInformation(x1, y1, 0, 0);
    iren->InvokeEvent(vtkCommand::MouseMoveEvent, nullptr);
    iren->InvokeEvent(vtkCommand::LeftButtonReleaseEvent, nullptr);
}

void PclScene::RenderWindowSize(int& width, int& height) const
{
    const int* size = d_->window->GetSize();
    width = size[0];
    height = size[1];
}

int PclScene::ShapeCount() const
{
    return static_cast<int>(d_->viz->getShapeActorMap()->size() + d_->labels.size());
}

std::size_t PclScene::DrawnLastFrame() const { return d_->layer->DrawnLastFrame(); }

bool PclScene::Refining() const { return d_->layer->Refining(); }

std::unique_ptr<IScene> CreatePclScene(QWidget* parent) { return std::make_unique<PclScene>(parent); }

}  // namespace scene
