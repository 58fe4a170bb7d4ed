// The big cloud's own VTK prop: a mapper that keeps the points only on the GPU and a point
// picker that answers from the loaded cloud. The visualizer's point-cloud actor held a
// vtkPolyData copy with a vertex cell array (about 4 times the cloud's memory once the renderer
// had made its own copies) and drew every point in every frame.
#include "view/scene/CloudLayer.h"

#include "view/cloudio/CloudOps.h"
#include "view/cloudio/ParallelFor.h"
#include "view/scene/DrawOrder.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <vtk_glew.h>

#include <vtkActor.h>
#include <vtkInformation.h>
#include <vtkMapper.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkMatrix3x3.h>
#include <vtkMatrix4x4.h>
#include <vtkObjectFactory.h>
#include <vtkOpenGLBufferObject.h>
#include <vtkOpenGLCamera.h>
#include <vtkOpenGLRenderWindow.h>
#include <vtkOpenGLRenderer.h>
#include <vtkOpenGLShaderCache.h>
#include <vtkOpenGLState.h>
#include <vtkOpenGLVertexArrayObject.h>
#include <vtkPlane.h>
#include <vtkPlanes.h>
#include <vtkPointPicker.h>
#include <vtkProperty.h>
#include <vtkRenderWindow.h>
#include <vtkRenderer.h>
#include <vtkShaderProgram.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

namespace scene {

namespace {

// While the camera moves the interactor asks for 15 frames a second; at rest for 0.0001.
const double kMovingFrameRate = 1.0;
// Points drawn in a frame while the camera moves: what the last full frames drew in the share
// of the asked frame time left to the cloud, within these bounds (the lower one still shows
// the shape of any cloud; the upper one is what a software renderer draws in a fifteenth of a
// second on an idle machine). Before a full frame was timed, the middle.
const std::size_t kMovingPointsMin = 200000;
const std::size_t kMovingPointsMax = 1000000;
const std::size_t kMovingPointsFirst = 500000;
const double kCloudShareOfFrame = 0.6;
// Points per draw call. A software renderer queues what it has binned until the frame ends,
// and its allocator keeps that memory: a full frame of 20 million points grew the process by
// more than the cloud itself. Waiting for each call to end keeps it to one call's worth.
const std::size_t kDrawPoints = std::size_t(1) << 18;
// Points per GPU buffer: buffers of a few hundred megabytes are accepted everywhere.
const std::size_t kBlockPoints = std::size_t(1) << 24;
// Points packed per upload: the staging memory the upload needs besides the GPU buffer.
const std::size_t kUploadPoints = std::size_t(1) << 20;

// One point as the GPU holds it.
struct GpuPoint {
    float x, y, z;
    std::uint8_t r, g, b, a;
};
static_assert(sizeof(GpuPoint) == 16, "the vertex layout below assumes 16 bytes a point");

const char* const kVertexShader = R"(//VTK::System::Dec
attribute vec4 vertexMC;
attribute vec4 pointColor;
uniform mat4 MCDCMatrix;
varying vec4 vertexColor;
void main()
{
  vertexColor = pointColor;
  gl_Position = MCDCMatrix * vertexMC;
}
)";

const char* const kFragmentShader = R"(//VTK::System::Dec
//VTK::Output::Dec
varying vec4 vertexColor;
void main()
{
  gl_FragData[0] = vertexColor;
}
)";

}  // namespace

// Draws the cloud's points as GL points in their draw order, all of them or, while the camera
// moves, the first kMovingPoints. The GPU buffers are filled from the cloud at the first frame
// after a change and after the GL context was lost; nothing else is kept.
class CloudPointMapper : public vtkMapper {
public:
    static CloudPointMapper* New();
    vtkTypeMacro(CloudPointMapper, vtkMapper);

    void SetCloud(SceneCloudPtr cloud)
    {
        cloud_ = std::move(cloud);
        stale_ = true;
        vtkMath::UninitializeBounds(Bounds);
        Eigen::Vector3f lo, hi;
        if (cloud_ && cloudio::GetBounds(*cloud_, lo, hi))
            for (int k = 0; k < 3; ++k) {
                Bounds[2 * k] = lo[k];
                Bounds[2 * k + 1] = hi[k];
            }
        Modified();
    }
    const SceneCloudPtr& Cloud() const { return cloud_; }

    double* GetBounds() override { return Bounds; }
    using vtkMapper::GetBounds;

    bool alwaysFull = false;
    std::size_t drawn = 0;

    void Render(vtkRenderer* ren, vtkActor* actor) override
    {
        drawn = 0;
        auto* window = vtkOpenGLRenderWindow::SafeDownCast(ren->GetRenderWindow());
        if (!window)
            return;
        if (stale_)
            Upload(window);
        if (blocks_.empty())
            return;
        vtkShaderProgram* program = window->GetShaderCache()->ReadyShaderProgram(kVertexShader, kFragmentShader, "");
        if (!program)
            return;
        vtkMatrix4x4* wcvc = nullptr;
        vtkMatrix3x3* normals = nullptr;
        vtkMatrix4x4* vcdc = nullptr;
        vtkMatrix4x4* wcdc = nullptr;
        static_cast<vtkOpenGLCamera*>(ren->GetActiveCamera())->GetKeyMatrices(ren, wcvc, normals, vcdc, wcdc);
        program->SetUniformMatrix("MCDCMatrix", wcdc);
        static_cast<vtkOpenGLRenderer*>(ren)->GetState()->vtkglPointSize(actor->GetProperty()->GetPointSize());

        const double rate = window->GetDesiredUpdateRate();
        const bool moving = !alwaysFull && rate >= kMovingFrameRate;
        std::size_t left = moving ? std::min(MovingBudget(rate), cloud_->size()) : cloud_->size();
        const bool timed = !moving && left >= kMovingPointsMin;
        const auto start = std::chrono::steady_clock::now();
        for (Block& block : blocks_) {
            if (left == 0)
                break;
            // A new program (the first frame, a new context) needs the attributes set again, on
            // a vertex array made for it.
            const bool newProgram = block.program != program;
            if (newProgram)
                block.vao->ShaderProgramChanged();
            block.vao->Bind();
            if (newProgram) {
                block.vao->AddAttributeArray(program, block.buffer, "vertexMC", 0, sizeof(GpuPoint), VTK_FLOAT, 3, false);
                block.vao->AddAttributeArray(program, block.buffer, "pointColor", 12, sizeof(GpuPoint), VTK_UNSIGNED_CHAR,
                                             4, true);
                block.program = program;
            }
            const std::size_t n = std::min(left, block.count);
            for (std::size_t b = 0; b < n; b += kDrawPoints) {
                glDrawArrays(GL_POINTS, static_cast<GLint>(b), static_cast<GLsizei>(std::min(kDrawPoints, n - b)));
                if (n - b > kDrawPoints)
                    glFinish();
            }
            block.vao->Release();
            left -= n;
            drawn += n;
        }
        if (timed) {
            // The full frame's own speed sets the budget of the frames while moving.
            glFinish();
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            if (seconds > 0)
                pointsPerSecond_ = static_cast<double>(drawn) / seconds;
        }
    }

    std::size_t MovingBudget(double frameRate) const
    {
        if (pointsPerSecond_ <= 0)
            return kMovingPointsFirst;
        const double points = pointsPerSecond_ * kCloudShareOfFrame / frameRate;
        return static_cast<std::size_t>(
            std::clamp(points, static_cast<double>(kMovingPointsMin), static_cast<double>(kMovingPointsMax)));
    }

    void ReleaseGraphicsResources(vtkWindow*) override
    {
        for (Block& block : blocks_) {
            block.vao->ReleaseGraphicsResources();
            block.buffer->ReleaseGraphicsResources();
        }
        blocks_.clear();
        stale_ = true;
    }

protected:
    CloudPointMapper()
    {
        vtkMath::UninitializeBounds(Bounds);
        SetScalarVisibility(false);
    }
    ~CloudPointMapper() override = default;

    // No pipeline input: the cloud comes through SetCloud.
    int FillInputPortInformation(int, vtkInformation* info) override
    {
        info->Set(vtkAlgorithm::INPUT_IS_OPTIONAL(), 1);
        return 1;
    }

private:
    struct Block {
        vtkSmartPointer<vtkOpenGLBufferObject> buffer;
        vtkSmartPointer<vtkOpenGLVertexArrayObject> vao;
        std::size_t count = 0;
        vtkShaderProgram* program = nullptr;
    };

    // Frees the old buffers before the new ones are filled, so a re-shown cloud (after a
    // deletion) never has two copies on the GPU. Runs inside a frame: the context is current.
    void Upload(vtkOpenGLRenderWindow*)
    {
        ReleaseGraphicsResources(nullptr);
        stale_ = false;
        if (!cloud_ || cloud_->empty())
            return;
        const auto& pts = cloud_->points;
        const DrawOrder order(pts.size());
        std::vector<GpuPoint> staging(std::min(kUploadPoints, pts.size()));
        for (std::size_t first = 0; first < pts.size(); first += kBlockPoints) {
            Block block;
            block.count = std::min(kBlockPoints, pts.size() - first);
            block.buffer = vtkSmartPointer<vtkOpenGLBufferObject>::New();
            block.vao = vtkSmartPointer<vtkOpenGLVertexArrayObject>::New();
            if (!block.buffer->GenerateBuffer(vtkOpenGLBufferObject::ArrayBuffer) || !block.buffer->Bind())
                break;
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(block.count * sizeof(GpuPoint)), nullptr,
                         GL_STATIC_DRAW);
            for (std::size_t b = 0; b < block.count; b += staging.size()) {
                const std::size_t n = std::min(staging.size(), block.count - b);
                cloudio::ParallelRanges(n, 1 << 14, [&](std::size_t, std::size_t pb, std::size_t pe) {
                    std::size_t i = order.At(first + b + pb);
                    for (std::size_t j = pb; j < pe; ++j, i = order.Next(i)) {
                        const pcl::PointXYZRGB& p = pts[i];
                        staging[j] = GpuPoint{p.x, p.y, p.z, p.r, p.g, p.b, 255};
                    }
                });
                glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>(b * sizeof(GpuPoint)),
                                static_cast<GLsizeiptr>(n * sizeof(GpuPoint)), staging.data());
            }
            block.buffer->Release();
            blocks_.push_back(std::move(block));
        }
    }

    SceneCloudPtr cloud_;
    bool stale_ = true;
    double pointsPerSecond_ = 0;  // of the last timed full frame
    std::vector<Block> blocks_;
};

vtkStandardNewMacro(CloudPointMapper);

// VTK's point picker, with the cloud's points tested straight from the loaded cloud on every
// core; any other prop is picked as the base picker does.
class CloudPointPicker : public vtkPointPicker {
public:
    static CloudPointPicker* New();
    vtkTypeMacro(CloudPointPicker, vtkPointPicker);

    CloudPointMapper* cloudMapper = nullptr;

protected:
    CloudPointPicker() = default;

    double IntersectWithLine(const double p1[3], const double p2[3], double tol, vtkAssemblyPath* path,
                             vtkProp3D* prop, vtkAbstractMapper3D* m) override
    {
        if (m != cloudMapper || !cloudMapper || !cloudMapper->Cloud())
            return vtkPointPicker::IntersectWithLine(p1, p2, tol, path, prop, m);
        double ray[3];
        double rayFactor = 0;
        if (!CalculateRay(p1, p2, ray, rayFactor))
            return 2.0;
        // As the base picker: t along the ray within [0, 1], the largest coordinate distance to
        // the ray within tol, the point closest to the ray wins (then the nearer, then the
        // first).
        struct Best {
            double dist = std::numeric_limits<double>::max();
            double t = std::numeric_limits<double>::max();
            std::size_t index = std::numeric_limits<std::size_t>::max();
            bool Beats(const Best& o) const
            {
                return dist != o.dist ? dist < o.dist : t != o.t ? t < o.t : index < o.index;
            }
        };
        const auto& pts = cloudMapper->Cloud()->points;
        std::vector<Best> parts(cloudio::WorkerCount());
        cloudio::ParallelRanges(pts.size(), 1 << 16, [&](std::size_t part, std::size_t b, std::size_t e) {
            Best best;
            for (std::size_t i = b; i < e; ++i) {
                const double x[3] = {pts[i].x, pts[i].y, pts[i].z};
                const double t =
                    (ray[0] * (x[0] - p1[0]) + ray[1] * (x[1] - p1[1]) + ray[2] * (x[2] - p1[2])) / rayFactor;
                if (t < 0.0 || t > 1.0)
                    continue;
                double dist = 0.0;
                for (int k = 0; k < 3; ++k)
                    dist = std::max(dist, std::fabs(x[k] - (p1[k] + t * ray[k])));
                const Best candidate{dist, t, i};
                if (dist <= tol && candidate.Beats(best))
                    best = candidate;
            }
            parts[part] = best;
        });
        Best best;
        for (const Best& b : parts)
            if (b.Beats(best))
                best = b;
        if (best.index == std::numeric_limits<std::size_t>::max())
            return VTK_DOUBLE_MAX;
        if (best.t < GlobalTMin) {
            const auto& p = pts[best.index];
            double at[3] = {p.x, p.y, p.z};
            MarkPicked(path, prop, m, best.t, at);
            PointId = static_cast<vtkIdType>(best.index);
        }
        return best.t;
    }
};

vtkStandardNewMacro(CloudPointPicker);

CloudLayer::CloudLayer(vtkRenderer* renderer) : renderer_(renderer)
{
    mapper_ = vtkSmartPointer<CloudPointMapper>::New();
    actor_ = vtkSmartPointer<vtkActor>::New();
    actor_->SetMapper(mapper_);
    // The colours are the points' own: no lighting, never translucent.
    actor_->GetProperty()->SetPointSize(1.0);
    actor_->ForceOpaqueOn();
    // Only the layer's own pick sees the cloud: other pickers (the visualizer's rectangle
    // selection among them) would copy it.
    actor_->PickableOff();
    renderer_->AddActor(actor_);
    picker_ = vtkSmartPointer<CloudPointPicker>::New();
    picker_->cloudMapper = mapper_;
    picker_->PickFromListOn();
    picker_->AddPickList(actor_);
}

CloudLayer::~CloudLayer() { renderer_->RemoveActor(actor_); }

void CloudLayer::Show(SceneCloudPtr cloud) { mapper_->SetCloud(std::move(cloud)); }

const double* CloudLayer::Bounds() const { return mapper_->GetBounds(); }

CloudLayer::Hit CloudLayer::Pick(int x, int y) const
{
    Hit hit;
    actor_->PickableOn();
    picker_->Pick(x, y, 0, renderer_);
    actor_->PickableOff();
    hit.index = mapper_->Cloud() ? static_cast<int>(picker_->GetPointId()) : -1;
    picker_->GetPickPosition(hit.position);
    return hit;
}

std::vector<int> CloudLayer::PointsInside(vtkPlanes* frustum) const
{
    std::vector<int> inside;
    const SceneCloudPtr& cloud = mapper_->Cloud();
    if (!cloud || !frustum)
        return inside;
    struct Plane {
        double n[3], o[3];
    };
    std::vector<Plane> planes(static_cast<std::size_t>(frustum->GetNumberOfPlanes()));
    vtkNew<vtkPlane> plane;
    for (std::size_t k = 0; k < planes.size(); ++k) {
        frustum->GetPlane(static_cast<int>(k), plane);
        plane->GetNormal(planes[k].n);
        plane->GetOrigin(planes[k].o);
    }
    const auto& pts = cloud->points;
    std::vector<std::vector<int>> parts(cloudio::WorkerCount());
    cloudio::ParallelRanges(pts.size(), 1 << 16, [&](std::size_t part, std::size_t b, std::size_t e) {
        for (std::size_t i = b; i < e; ++i) {
            const double x[3] = {pts[i].x, pts[i].y, pts[i].z};
            bool in = true;
            for (const Plane& p : planes)
                if (p.n[0] * (x[0] - p.o[0]) + p.n[1] * (x[1] - p.o[1]) + p.n[2] * (x[2] - p.o[2]) >= 0.0) {
                    in = false;
                    break;
                }
            if (in)
                parts[part].push_back(static_cast<int>(i));
        }
    });
    for (const auto& part : parts)
        inside.insert(inside.end(), part.begin(), part.end());
    return inside;
}

double CloudLayer::MovingFrameRate() { return kMovingFrameRate; }

std::size_t CloudLayer::MovingPointsMin() { return kMovingPointsMin; }

std::size_t CloudLayer::MovingPointsMax() { return kMovingPointsMax; }

void CloudLayer::SetAlwaysFull(bool on) { mapper_->alwaysFull = on; }

std::size_t CloudLayer::DrawnLastFrame() const { return mapper_->drawn; }

}  // namespace scene
