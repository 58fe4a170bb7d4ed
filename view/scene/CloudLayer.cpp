// The big cloud's own VTK prop: a mapper that keeps the points only on the GPU and a point
// picker that answers from the loaded cloud. The visualizer's point-cloud actor held a
// vtkPolyData copy with a vertex cell array (about 4 times the cloud's memory once the renderer
// had made its own copies) and drew every point in every frame.
//
// A still frame keeps what it drew of the cloud in an image of its own (colour and depth), and
// the idle time between frames adds to it (Refine), a bounded pass at a time, until every point
// in view is in it: frames that change only the overlays (a pick's label) just lay that image
// under them.
#include "view/scene/CloudLayer.h"

#include "view/cloudio/CloudOps.h"
#include "view/cloudio/ParallelFor.h"
#include "view/scene/CloudChunks.h"
#include "view/scene/CloudRayPick.h"

#include <pcl/point_cloud.h>
#include <pcl/point_types.h>

#include <vtk_glew.h>

#include <vtkActor.h>
#include <vtkCamera.h>
#include <vtkInformation.h>
#include <vtkMapper.h>
#include <vtkMath.h>
#include <vtkNew.h>
#include <vtkMatrix3x3.h>
#include <vtkMatrix4x4.h>
#include <vtkObjectFactory.h>
#include <vtkOpenGLBufferObject.h>
#include <vtkOpenGLCamera.h>
#include <vtkOpenGLFramebufferObject.h>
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
#include <vtkTextureObject.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <exception>
#include <limits>
#include <thread>

namespace scene {

namespace {

// While the camera moves the interactor asks for 15 frames a second; at rest for 0.0001.
const double kMovingFrameRate = 1.0;
// Points drawn in a frame while the camera moves: what the measured speed of the draws into the
// kept image gives in the share of the asked frame time left to the cloud, within these bounds
// (the lower one still shows the shape of any cloud; the upper one is what a software renderer
// draws in a fifteenth of a second on an idle machine). Before a draw was timed, the middle.
const std::size_t kMovingPointsMin = 200000;
const std::size_t kMovingPointsMax = 1000000;
const std::size_t kMovingPointsFirst = 500000;
const double kCloudShareOfFrame = 0.6;
// The first still frame of a view draws of each chunk as many points as its box covers pixels
// (most pixels the chunk covers then show a point), within what the measured speed draws in
// a fraction of a second: the view answers at once, the passes after it fill it in.
const double kStillDensity = 1.0;
const double kFirstPassSeconds = 0.15;
const std::size_t kFirstPassFirst = 500000;
// Each later pass adds what takes about this long at the measured speed, and a frame shows it
// once it is drawn. Passes are drawn between frames, in short slices (Refine), so input never
// waits for a pass: its frame shows what is drawn so far. Longer passes mean fewer frames.
const double kPassSeconds = 0.25;
const std::size_t kPassPointsMin = 50000;
const std::size_t kPassPointsMax = 4000000;
// Fewer points than this are not timed: their time is mostly the cost of a draw.
const std::size_t kTimedPointsMin = 10000;
// Chunks: about this many points each (fine enough to leave out what is off screen, coarse
// enough that the draw calls of a frame stay few).
const std::size_t kChunkPoints = 32768;
// Points per draw call. A software renderer queues what it has binned until the frame ends,
// and its allocator keeps that memory: a full frame of 20 million points grew the process by
// more than the cloud itself. Waiting for the queue to end keeps it to one call's worth.
const std::size_t kDrawPoints = std::size_t(1) << 18;
// Points per GPU buffer: buffers of a few hundred megabytes are accepted everywhere.
const std::size_t kBlockPoints = std::size_t(1) << 24;
// Points packed per upload: the staging memory the upload needs besides the GPU buffer.
const std::size_t kUploadPoints = std::size_t(1) << 20;
// Fewer points than this are packed on the calling thread.
const std::size_t kGatherAloneMax = std::size_t(1) << 16;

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

// The kept image under the frame: one triangle over the viewport, each pixel the cloud covers
// taken with its colour and depth, so that the frame's other props hide it and are hidden by
// it as if the points were drawn with them.
const char* const kCompositeVertexShader = R"(//VTK::System::Dec
void main()
{
  vec2 p = vec2(float((gl_VertexID << 1) & 2), float(gl_VertexID & 2));
  gl_Position = vec4(p * 2.0 - 1.0, 0.0, 1.0);
}
)";

const char* const kCompositeFragmentShader = R"(//VTK::System::Dec
uniform sampler2D cloudColor;
uniform sampler2D cloudDepth;
uniform ivec2 origin;
//VTK::Output::Dec
void main()
{
  ivec2 at = ivec2(gl_FragCoord.xy) - origin;
  float depth = texelFetch(cloudDepth, at, 0).r;
  if (depth >= 1.0)
    discard;
  gl_FragData[0] = texelFetch(cloudColor, at, 0);
  gl_FragDepth = depth;
}
)";

// The same for a multisampled frame: sample by sample, so that a point that covers part of a
// pixel blends with what lies beside it as it does when drawn with the frame.
const char* const kCompositeSamplesFragmentShader = R"(//VTK::System::Dec
#extension GL_ARB_sample_shading : enable
uniform sampler2DMS cloudColor;
uniform sampler2DMS cloudDepth;
uniform ivec2 origin;
//VTK::Output::Dec
void main()
{
  ivec2 at = ivec2(gl_FragCoord.xy) - origin;
  float depth = texelFetch(cloudDepth, at, gl_SampleID).r;
  if (depth >= 1.0)
    discard;
  gl_FragData[0] = texelFetch(cloudColor, at, gl_SampleID);
  gl_FragDepth = depth;
}
)";

// What a still frame's kept image depends on besides the points.
struct ViewKey {
    std::array<double, 16> worldToClip{};
    int x = 0, y = 0, width = 0, height = 0;
    int samples = 0;  // of the frame's framebuffer
    float pointSize = 0;
    bool operator==(const ViewKey& o) const
    {
        return worldToClip == o.worldToClip && x == o.x && y == o.y && width == o.width && height == o.height &&
               samples == o.samples && pointSize == o.pointSize;
    }
};

}  // namespace

// Draws the cloud's points as GL points, chunk by chunk (CloudChunks): while the camera moves an
// even sample of the chunks in view, at rest into the kept image (see above), and for a
// screenshot every point. A still frame of a new view draws the first pass into the kept image;
// later passes are drawn between frames (Refine), and every still frame shows what the image
// holds. The GPU buffers are made at the first frame after a change and after the GL context was
// lost, and filled from the cloud as frames first draw the points. The chunks' order stays: picks
// read only the chunks near the ray through it.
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
    std::size_t drawn = 0;     // points the last frame shows
    bool refining = false;     // the last frame (screenshots aside) was a still frame lacking points

    // The chunks of the shown cloud when they hold all its points; null before the first frame
    // after a change, or when some could not be put on the GPU.
    const CloudChunks* PickChunks() const { return !stale_ && chunksWhole_ ? &built_ : nullptr; }

    void Render(vtkRenderer* ren, vtkActor* actor) override
    {
        drawn = 0;
        auto* window = vtkOpenGLRenderWindow::SafeDownCast(ren->GetRenderWindow());
        if (!window)
            return;
        if (stale_)
            Upload();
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
        vtkOpenGLState* state = static_cast<vtkOpenGLRenderer*>(ren)->GetState();
        const float pointSize = static_cast<float>(actor->GetProperty()->GetPointSize());
        state->vtkglPointSize(pointSize);

        ViewKey key = KeyOf(ren, pointSize);
        state->vtkglGetIntegerv(GL_SAMPLES, &key.samples);
        ChunkView view;
        std::copy(key.worldToClip.begin(), key.worldToClip.end(), view.worldToClip);
        view.width = key.width;
        view.height = key.height;

        // A screenshot leaves the still view's refinement as it was.
        if (alwaysFull) {
            drawn = Draw(program, AllRanges());
            return;
        }
        refining = false;
        const double rate = window->GetDesiredUpdateRate();
        if (rate >= kMovingFrameRate) {
            drawn = Draw(program, SampleInView(built_.chunks, view, MovingBudget(rate)));
            return;
        }
        if (!ReadyCache(window, state, key)) {
            // No kept image (the GL cannot make one): every point in every still frame.
            drawn = Draw(program, AllRanges());
            return;
        }
        if (!(key == cacheKey_)) {
            cacheKey_ = key;
            cacheMatrix_->DeepCopy(wcdc);
            schedule_.Start(built_.chunks, view, kStillDensity, FirstPassPoints());
            pass_ = schedule_.NextPass(0);
            passAt_ = 0;
            cached_ = 0;
            cacheCleared_ = false;
            DrawIntoCache(program, state, std::numeric_limits<std::size_t>::max());
        }
        Composite(window, state, key);
        drawn = cached_;
        refining = !CacheComplete();
    }

    // Draws more of the still view into the kept image for about seconds, outside any frame:
    // the rest of the current pass, or the next one. Idle when the last frame was not a still
    // frame lacking points; PassDrawn when a pass ended (or the image is complete), so that a
    // frame should show it; Drawing when the pass goes on.
    CloudLayer::RefineStep Refine(vtkRenderer* ren, double seconds)
    {
        if (!refining || stale_ || !fbo_ || CacheComplete())
            return CloudLayer::RefineStep::Idle;
        auto* window = vtkOpenGLRenderWindow::SafeDownCast(ren->GetRenderWindow());
        if (!window)
            return CloudLayer::RefineStep::Idle;
        window->MakeCurrent();
        if (!window->IsCurrent())
            return CloudLayer::RefineStep::Idle;
        // Outside VTK's frame: the GL state is taken as it is and given back so.
        vtkOpenGLState* state = window->GetState();
        state->Reset();
        state->Push();
        vtkShaderProgram* program = window->GetShaderCache()->ReadyShaderProgram(kVertexShader, kFragmentShader, "");
        if (!program) {
            state->Pop();
            return CloudLayer::RefineStep::Idle;
        }
        program->SetUniformMatrix("MCDCMatrix", cacheMatrix_);
        state->vtkglPointSize(cacheKey_.pointSize);
        if (passAt_ == pass_.size()) {
            pass_ = schedule_.NextPass(PassPoints());
            passAt_ = 0;
        }
        DrawIntoCache(program, state, SlicePoints(seconds));
        state->Pop();
        return passAt_ == pass_.size() ? CloudLayer::RefineStep::PassDrawn : CloudLayer::RefineStep::Drawing;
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
        ReleaseBlocks();
        ReleaseCache();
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
    // The GPU buffer blocks_[k] holds the positions from k * kBlockPoints of the chunks' order,
    // kBlockPoints of them (the last one the rest); no chunk spans two buffers.
    struct Block {
        vtkSmartPointer<vtkOpenGLBufferObject> buffer;
        vtkSmartPointer<vtkOpenGLVertexArrayObject> vao;
        vtkShaderProgram* program = nullptr;
    };

    static ViewKey KeyOf(vtkRenderer* ren, float pointSize)
    {
        ViewKey key;
        ren->GetTiledSizeAndOrigin(&key.width, &key.height, &key.x, &key.y);
        key.width = std::max(1, key.width);
        key.height = std::max(1, key.height);
        vtkMatrix4x4* m = ren->GetActiveCamera()->GetCompositeProjectionTransformMatrix(
            static_cast<double>(key.width) / key.height, -1, 1);
        for (int r = 0; r < 4; ++r)
            for (int c = 0; c < 4; ++c)
                key.worldToClip[static_cast<std::size_t>(4 * r + c)] = m->GetElement(r, c);
        key.pointSize = pointSize;
        return key;
    }

    std::vector<DrawRange> AllRanges() const
    {
        std::vector<DrawRange> all;
        for (std::size_t c = 0; c < built_.chunks.size(); ++c)
            all.push_back(DrawRange{built_.chunks[c].first, built_.chunks[c].count, c});
        return all;
    }

    // Draws the ranges in the current framebuffer; returns the points drawn.
    std::size_t Draw(vtkShaderProgram* program, const std::vector<DrawRange>& ranges)
    {
        Send(ranges);
        std::size_t total = 0, queued = 0;
        Block* bound = nullptr;
        for (const DrawRange& r : ranges) {
            Block& block = blocks_[r.first / kBlockPoints];
            if (&block != bound) {
                if (bound)
                    bound->vao->Release();
                Bind(block, program);
                bound = &block;
            }
            glDrawArrays(GL_POINTS, static_cast<GLint>(r.first % kBlockPoints), static_cast<GLsizei>(r.count));
            total += r.count;
            queued += r.count;
            if (queued >= kDrawPoints) {
                glFinish();
                queued = 0;
            }
        }
        if (bound)
            bound->vao->Release();
        return total;
    }

    void Bind(Block& block, vtkShaderProgram* program)
    {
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
    }

    // Draws up to points more of the current pass into the kept image (cleared first for a new
    // view), with the state a frame draws the points in, and measures the speed the budgets
    // follow.
    void DrawIntoCache(vtkShaderProgram* program, vtkOpenGLState* state, std::size_t points)
    {
        std::vector<DrawRange> ranges;
        for (std::size_t taken = 0; passAt_ < pass_.size() && taken < points;) {
            DrawRange& r = pass_[passAt_];
            const std::size_t n = std::min(r.count, points - taken);
            ranges.push_back(DrawRange{r.first, n, r.chunk});
            taken += n;
            r.first += n;
            r.count -= n;
            if (r.count == 0)
                ++passAt_;
        }
        state->PushFramebufferBindings();
        fbo_->Bind();
        fbo_->ActivateDrawBuffer(0);
        vtkOpenGLState::ScopedglViewport viewport(state);
        vtkOpenGLState::ScopedglScissor scissor(state);
        vtkOpenGLState::ScopedglEnableDisable depthTest(state, GL_DEPTH_TEST);
        vtkOpenGLState::ScopedglEnableDisable blend(state, GL_BLEND);
        vtkOpenGLState::ScopedglDepthFunc depthFunc(state);
        vtkOpenGLState::ScopedglDepthMask depthMask(state);
        vtkOpenGLState::ScopedglColorMask colorMask(state);
        state->vtkglViewport(0, 0, cacheKey_.width, cacheKey_.height);
        state->vtkglScissor(0, 0, cacheKey_.width, cacheKey_.height);
        state->vtkglEnable(GL_DEPTH_TEST);
        state->vtkglDisable(GL_BLEND);  // the points are opaque
        state->vtkglDepthFunc(GL_LEQUAL);
        state->vtkglDepthMask(GL_TRUE);
        state->vtkglColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        if (!cacheCleared_) {
            vtkOpenGLState::ScopedglClearColor clear(state);
            state->vtkglClearColor(0, 0, 0, 0);
            state->vtkglClearDepth(1.0);
            state->vtkglClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            cacheCleared_ = true;
        }
        const auto start = std::chrono::steady_clock::now();
        const std::size_t n = Draw(program, ranges);
        glFinish();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        if (n >= kTimedPointsMin && seconds > 0) {
            // Slices are short and the machine may be busy: one slowed or hurried draw moves the
            // estimate only part of the way.
            const double speed = static_cast<double>(n) / seconds;
            pointsPerSecond_ = pointsPerSecond_ > 0 ? 0.75 * pointsPerSecond_ + 0.25 * speed : speed;
        }
        cached_ += n;
        state->PopFramebufferBindings();
    }

    bool CacheComplete() const { return schedule_.Complete() && passAt_ == pass_.size(); }

    std::size_t SlicePoints(double seconds) const
    {
        if (pointsPerSecond_ <= 0)
            return kTimedPointsMin;
        return std::max(kTimedPointsMin, static_cast<std::size_t>(pointsPerSecond_ * seconds));
    }

    std::size_t FirstPassPoints() const
    {
        if (pointsPerSecond_ <= 0)
            return kFirstPassFirst;
        return static_cast<std::size_t>(std::clamp(pointsPerSecond_ * kFirstPassSeconds,
                                                   static_cast<double>(kPassPointsMin),
                                                   static_cast<double>(kPassPointsMax)));
    }

    std::size_t PassPoints() const
    {
        if (pointsPerSecond_ <= 0)
            return kPassPointsMin;
        return static_cast<std::size_t>(std::clamp(pointsPerSecond_ * kPassSeconds, static_cast<double>(kPassPointsMin),
                                                   static_cast<double>(kPassPointsMax)));
    }

    // The kept image of the viewport's size; false when the GL cannot make one.
    bool ReadyCache(vtkOpenGLRenderWindow* window, vtkOpenGLState* state, const ViewKey& key)
    {
        if (cacheFailed_)
            return false;
        if (fbo_ && cacheWidth_ == key.width && cacheHeight_ == key.height && cacheSamples_ == key.samples)
            return true;
        ReleaseCache();
        color_ = vtkSmartPointer<vtkTextureObject>::New();
        depth_ = vtkSmartPointer<vtkTextureObject>::New();
        fbo_ = vtkSmartPointer<vtkOpenGLFramebufferObject>::New();
        color_->SetContext(window);
        depth_->SetContext(window);
        fbo_->SetContext(window);
        color_->SetSamples(static_cast<unsigned>(std::max(0, key.samples)));
        depth_->SetSamples(static_cast<unsigned>(std::max(0, key.samples)));
        bool ok = color_->Allocate2D(static_cast<unsigned>(key.width), static_cast<unsigned>(key.height), 4,
                                     VTK_UNSIGNED_CHAR) &&
                  depth_->AllocateDepth(static_cast<unsigned>(key.width), static_cast<unsigned>(key.height),
                                        vtkTextureObject::Float32);
        if (ok) {
            state->PushFramebufferBindings();
            fbo_->Bind();
            fbo_->AddColorAttachment(0, color_);
            fbo_->AddDepthAttachment(depth_);
            fbo_->ActivateDrawBuffer(0);
            ok = fbo_->CheckFrameBufferStatus(GL_FRAMEBUFFER) != 0;
            state->PopFramebufferBindings();
        }
        if (!ok) {
            ReleaseCache();
            cacheFailed_ = true;
            return false;
        }
        cacheWidth_ = key.width;
        cacheHeight_ = key.height;
        cacheSamples_ = key.samples;
        cacheKey_ = ViewKey();
        return true;
    }

    void Composite(vtkOpenGLRenderWindow* window, vtkOpenGLState* state, const ViewKey& key)
    {
        vtkShaderProgram* program = window->GetShaderCache()->ReadyShaderProgram(
            kCompositeVertexShader, key.samples > 0 ? kCompositeSamplesFragmentShader : kCompositeFragmentShader, "");
        if (!program)
            return;
        if (!compositeVao_)
            compositeVao_ = vtkSmartPointer<vtkOpenGLVertexArrayObject>::New();
        color_->Activate();
        depth_->Activate();
        program->SetUniformi("cloudColor", color_->GetTextureUnit());
        program->SetUniformi("cloudDepth", depth_->GetTextureUnit());
        const int origin[2] = {key.x, key.y};
        program->SetUniform2i("origin", origin);
        vtkOpenGLState::ScopedglDepthFunc depthFunc(state);
        state->vtkglDepthFunc(GL_LEQUAL);
        state->vtkglDepthMask(GL_TRUE);
        compositeVao_->Bind();
        glDrawArrays(GL_TRIANGLES, 0, 3);
        compositeVao_->Release();
        depth_->Deactivate();
        color_->Deactivate();
    }

    void ReleaseCache()
    {
        if (compositeVao_)
            compositeVao_->ReleaseGraphicsResources();
        compositeVao_ = nullptr;
        if (fbo_)
            fbo_->ReleaseGraphicsResources(nullptr);
        if (color_)
            color_->ReleaseGraphicsResources(nullptr);
        if (depth_)
            depth_->ReleaseGraphicsResources(nullptr);
        fbo_ = nullptr;
        color_ = nullptr;
        depth_ = nullptr;
        cacheWidth_ = cacheHeight_ = cacheSamples_ = 0;
        cacheKey_ = ViewKey();
    }

    void ReleaseBlocks()
    {
        for (Block& block : blocks_) {
            block.vao->ReleaseGraphicsResources();
            block.buffer->ReleaseGraphicsResources();
        }
        blocks_.clear();
    }

    // Groups the points into chunks and makes the GPU buffers for them, in the chunks' order;
    // frees the old buffers first, so that a re-shown cloud (after a deletion) never has two
    // copies on the GPU. The points go to the buffers as frames first draw them (Send), so the
    // first frame waits only for what it draws. Runs inside a frame: the context is current.
    void Upload()
    {
        ReleaseBlocks();
        built_ = CloudChunks();
        chunksWhole_ = false;
        sent_.clear();
        pass_.clear();
        passAt_ = 0;
        cacheKey_ = ViewKey();
        stale_ = false;
        if (!cloud_ || cloud_->empty())
            return;
        // The GPU buffers hold fixed stretches of positions (no chunk crosses one's end), so
        // they are made while the chunks are built: making them takes as long as filling them.
        CloudChunks built;
        std::exception_ptr failed;
        std::thread builder([&] {
            try {
                built = BuildCloudChunks(*cloud_, kChunkPoints, kBlockPoints);
            } catch (...) {
                failed = std::current_exception();
            }
        });
        const std::size_t n = cloud_->size();
        for (std::size_t first = 0; first < n; first += kBlockPoints) {
            Block block;
            block.buffer = vtkSmartPointer<vtkOpenGLBufferObject>::New();
            block.vao = vtkSmartPointer<vtkOpenGLVertexArrayObject>::New();
            if (!block.buffer->GenerateBuffer(vtkOpenGLBufferObject::ArrayBuffer) || !block.buffer->Bind())
                break;
            glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(std::min(kBlockPoints, n - first) * sizeof(GpuPoint)),
                         nullptr, GL_STATIC_DRAW);
            block.buffer->Release();
            blocks_.push_back(std::move(block));
        }
        builder.join();
        if (failed) {
            // No memory for the order: nothing of this cloud is drawn (it is still picked).
            ReleaseGraphicsResources(nullptr);
            stale_ = false;
            return;
        }
        built_ = std::move(built);
        // Chunks whose buffer could not be made are not drawn (nor picked by chunk).
        const std::size_t held = blocks_.size() * kBlockPoints;
        auto& chunks = built_.chunks;
        const std::size_t all = chunks.size();
        chunks.erase(std::remove_if(chunks.begin(), chunks.end(), [&](const CloudChunk& c) { return c.first >= held; }),
                     chunks.end());
        chunksWhole_ = chunks.size() == all;
        sent_.assign(chunks.size(), 0);
    }

    // Sends to the GPU the points of the ranges not sent before: each chunk's points go in
    // their draw order, so what was sent of a chunk is always a prefix of it.
    void Send(const std::vector<DrawRange>& ranges)
    {
        struct Piece {
            std::size_t from, to, at;  // positions [from, to) to staging[at]
        };
        std::vector<Piece> pieces;
        std::size_t staged = 0;
        const auto flush = [&] {
            if (pieces.empty())
                return;
            staging_.resize(staged);
            const auto& pts = cloud_->points;
            // A few thousand points are gathered sooner here than the cores are started.
            const std::size_t perPart = staged < kGatherAloneMax ? pieces.size() : 1;
            cloudio::ParallelRanges(pieces.size(), perPart, [&](std::size_t, std::size_t b, std::size_t e) {
                for (std::size_t k = b; k < e; ++k)
                    for (std::size_t j = pieces[k].from, at = pieces[k].at; j < pieces[k].to; ++j, ++at) {
                        const pcl::PointXYZRGB& p = pts[built_.order[j]];
                        staging_[at] = GpuPoint{p.x, p.y, p.z, p.r, p.g, p.b, 255};
                    }
            });
            for (const Piece& piece : pieces) {
                vtkOpenGLBufferObject* buffer = blocks_[piece.from / kBlockPoints].buffer;
                buffer->Bind();
                glBufferSubData(GL_ARRAY_BUFFER, static_cast<GLintptr>((piece.from % kBlockPoints) * sizeof(GpuPoint)),
                                static_cast<GLsizeiptr>((piece.to - piece.from) * sizeof(GpuPoint)),
                                staging_.data() + piece.at);
                buffer->Release();
            }
            pieces.clear();
            staged = 0;
        };
        for (const DrawRange& r : ranges) {
            const CloudChunk& chunk = built_.chunks[r.chunk];
            std::size_t& sent = sent_[r.chunk];
            const std::size_t need = r.first + r.count - chunk.first;
            while (sent < need) {
                const std::size_t n = std::min(need - sent, kUploadPoints - staged);
                pieces.push_back(Piece{chunk.first + sent, chunk.first + sent + n, staged});
                staged += n;
                sent += n;
                if (staged == kUploadPoints)
                    flush();
            }
        }
        flush();
        if (staging_.capacity() > kUploadPoints)
            staging_ = std::vector<GpuPoint>();
    }

    SceneCloudPtr cloud_;
    bool stale_ = true;
    double pointsPerSecond_ = 0;  // of the timed draws, smoothed
    CloudChunks built_;
    bool chunksWhole_ = false;       // built_ holds every point of the cloud
    std::vector<std::size_t> sent_;  // of each chunk, the points on the GPU
    std::vector<GpuPoint> staging_;
    std::vector<Block> blocks_;

    vtkSmartPointer<vtkOpenGLFramebufferObject> fbo_;
    vtkSmartPointer<vtkTextureObject> color_;
    vtkSmartPointer<vtkTextureObject> depth_;
    vtkSmartPointer<vtkOpenGLVertexArrayObject> compositeVao_;
    int cacheWidth_ = 0, cacheHeight_ = 0, cacheSamples_ = 0;
    bool cacheFailed_ = false;
    bool cacheCleared_ = false;
    ViewKey cacheKey_;
    vtkNew<vtkMatrix4x4> cacheMatrix_;  // the kept image's world to clip, as the shader takes it
    DetailSchedule schedule_;
    std::vector<DrawRange> pass_;  // the current pass; ranges before passAt_ are drawn
    std::size_t passAt_ = 0;
    std::size_t cached_ = 0;       // points in the kept image
};

vtkStandardNewMacro(CloudPointMapper);

// VTK's point picker, with the cloud's points tested straight from the loaded cloud, only those
// of the chunks near the ray (CloudRayPick); any other prop is picked as the base picker does.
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
        const RayPick best = PickAlongRay(*cloudMapper->Cloud(), p1, p2, tol, cloudMapper->PickChunks());
        if (best.index == RayPick::kNone)
            return VTK_DOUBLE_MAX;
        if (best.t < GlobalTMin) {
            const auto& p = cloudMapper->Cloud()->points[best.index];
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

bool CloudLayer::Refining() const { return mapper_->refining; }

CloudLayer::RefineStep CloudLayer::Refine(double seconds) { return mapper_->Refine(renderer_, seconds); }

}  // namespace scene
