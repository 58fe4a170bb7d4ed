#include "view/scene/MeshActors.h"

#include "platform/Workers.h"
#include "view/cloudio/HugePages.h"
#include "view/cloudio/LoadProgress.h"
#include "view/cloudio/ObjMesh.h"

#include <vtk_glew.h>

#include <vtkActor.h>
#include <vtkCellArray.h>
#include <vtkFloatArray.h>
#include <vtkImageData.h>
#include <vtkObjectFactory.h>
#include <vtkOpenGLRenderWindow.h>
#include <vtkOpenGLTexture.h>
#include <vtkRenderer.h>
#include <vtkPointData.h>
#include <vtkPoints.h>
#include <vtkPolyData.h>
#include <vtkPolyDataMapper.h>
#include <vtkTexture.h>
#include <vtkTextureObject.h>
#include <vtkTypeInt32Array.h>
#include <vtkTypeInt64Array.h>
#include <vtkUnsignedCharArray.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <limits>
#include <malloc.h>
#include <memory>
#include <new>
#include <vector>

namespace scene {
namespace {

template <typename IdArray>
vtkSmartPointer<vtkCellArray> MeshCells(const cloudio::MeshPart& part)
{
    auto offsets = vtkSmartPointer<IdArray>::New();
    offsets->SetNumberOfValues(vtkIdType(part.faceEnds.size()) + 1);
    offsets->SetValue(0, 0);
    std::copy(part.faceEnds.begin(), part.faceEnds.end(), offsets->GetPointer(1));
    auto connectivity = vtkSmartPointer<IdArray>::New();
    connectivity->SetNumberOfValues(vtkIdType(part.corners.size()));
    std::copy(part.corners.begin(), part.corners.end(), connectivity->GetPointer(0));
    auto cells = vtkSmartPointer<vtkCellArray>::New();
    cells->SetData(offsets, connectivity);
    return cells;
}

using Texels = std::unique_ptr<unsigned char, cloudio::FreeBytes>;

// The image halved: each texel the average of the four it covers (of the last row or column of
// an odd side, of itself and its neighbour before). In huge pages and not cleared first: faulting
// in a 4096² level page by page took longer than averaging it.
Texels Halve(const unsigned char* from, int width, int height, int& w, int& h)
{
    w = std::max(1, width / 2);
    h = std::max(1, height / 2);
    const std::size_t bytes = std::size_t(w) * h * 4;
    Texels to(static_cast<unsigned char*>(std::malloc(bytes)));
    if (!to)
        throw std::bad_alloc();
    cloudio::AdviseHugePages(to.get(), bytes);
    unsigned char* out = to.get();
    const std::size_t inRow = std::size_t(width) * 4;
    const unsigned rowsPerChunk = 64;
    const std::size_t chunks = (std::size_t(h) + rowsPerChunk - 1) / rowsPerChunk;
    platform::ParallelChunks(chunks, platform::WorkerCount(), [&](std::size_t chunk) {
        const int y0 = int(chunk * rowsPerChunk), y1 = std::min(h, y0 + int(rowsPerChunk));
        for (int y = y0; y < y1; ++y) {
            const unsigned char* a = from + std::size_t(std::min(2 * y, height - 1)) * inRow;
            const unsigned char* b = from + std::size_t(std::min(2 * y + 1, height - 1)) * inRow;
            unsigned char* o = out + std::size_t(y) * w * 4;
            for (int x = 0; x < w; ++x) {
                const std::size_t l = std::size_t(std::min(2 * x, width - 1)) * 4;
                const std::size_t r = std::size_t(std::min(2 * x + 1, width - 1)) * 4;
                for (int c = 0; c < 4; ++c)
                    o[4 * x + c] = static_cast<unsigned char>((a[l + c] + a[r + c] + b[l + c] + b[r + c] + 2) / 4);
            }
        }
    });
    return to;
}

struct Level {
    int width = 0, height = 0;
    Texels texels;
};

int LevelCount(int width, int height)
{
    int levels = 1;
    for (int w = width, h = height; w > 1 || h > 1; w = std::max(1, w / 2), h = std::max(1, h / 2))
        ++levels;
    return levels;
}

// Every reduction of the image, each halved from the one before; empty once progress is
// cancelled, which is looked at after each (the largest of an 8192² image takes tens of
// milliseconds).
std::vector<Level> Reductions(const unsigned char* texels, int width, int height, cloudio::LoadProgress* progress)
{
    std::vector<Level> levels;
    const unsigned char* from = texels;
    for (int level = 1, w = width, h = height, count = LevelCount(width, height); level < count; ++level) {
        if (progress && progress->Cancelled())
            return {};
        const std::uint64_t read = std::uint64_t(w) * h;
        Level halved;
        halved.texels = Halve(from, w, h, w, h);
        halved.width = w;
        halved.height = h;
        from = halved.texels.get();
        levels.push_back(std::move(halved));
        if (progress)
            progress->Add(read);
    }
    return levels;
}

// The sampling of a reduced texture, set before its storage is made: the driver lays out every
// level at once only when it knows the texture has them.
void SampleReduced(vtkTextureObject& t, int levels, bool repeat, float anisotropy)
{
    t.ResetFormatAndType();
    t.SetMinificationFilter(vtkTextureObject::LinearMipmapLinear);
    t.SetMagnificationFilter(vtkTextureObject::Linear);
    const int wrap = repeat ? vtkTextureObject::Repeat : vtkTextureObject::ClampToEdge;
    t.SetWrapS(wrap);
    t.SetWrapT(wrap);
    t.SetBaseLevel(0);
    t.SetMaxLevel(levels - 1);
    t.SetMaximumAnisotropicFiltering(anisotropy);
    t.SetGenerateMipmap(false);
}

constexpr float kAnisotropy = 8.0f;

class DriverTextureRoom : public TextureRoom, public std::enable_shared_from_this<DriverTextureRoom> {
public:
    DriverTextureRoom(vtkOpenGLRenderWindow* window, std::function<void(std::function<void()>)> post)
        : window_(window), post_(std::move(post))
    {
    }
    ~DriverTextureRoom() override
    {
        if (laid_.empty())
            return;
        window_->MakeCurrent();
        for (const vtkSmartPointer<vtkTextureObject>& t : laid_)
            t->ReleaseGraphicsResources(window_);
    }

    void Reserve(int width, int height) override
    {
        std::weak_ptr<DriverTextureRoom> room = shared_from_this();
        post_([room, width, height] {
            if (const std::shared_ptr<DriverTextureRoom> r = room.lock())
                r->Lay(width, height);
        });
    }

    // Storage of that size made in window, taken out of the room; null when there is none.
    vtkSmartPointer<vtkTextureObject> Take(int width, int height, vtkOpenGLRenderWindow* window)
    {
        if (window != window_)
            return nullptr;
        for (auto it = laid_.begin(); it != laid_.end(); ++it)
            if (int((*it)->GetWidth()) == width && int((*it)->GetHeight()) == height &&
                (*it)->GetContext() == window) {
                vtkSmartPointer<vtkTextureObject> t = *it;
                laid_.erase(it);
                return t;
            }
        return nullptr;
    }

private:
    void Lay(int width, int height)
    {
        GLint largest = 0;
        window_->MakeCurrent();
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
        if (width < 1 || height < 1 || width > largest || height > largest)
            return;
        auto t = vtkSmartPointer<vtkTextureObject>::New();
        t->SetContext(window_);
        SampleReduced(*t, LevelCount(width, height), true, kAnisotropy);
        if (t->Create2DFromRaw(width, height, 4, VTK_UNSIGNED_CHAR, nullptr))
            laid_.push_back(t);
    }

    const vtkSmartPointer<vtkOpenGLRenderWindow> window_;
    const std::function<void(std::function<void()>)> post_;
    std::vector<vtkSmartPointer<vtkTextureObject>> laid_;
};

// A texture sampled linearly from its reductions, which are made on the processor's cores. The
// graphics library is told of every level before the image goes up, so it lays them out once:
// the software renderer otherwise copied an 8192² texture anew when its first reduction came,
// and took longer again to make the reductions itself (glGenerateMipmap). The reductions are
// made ahead (Prepare), off the UI thread, and let go of once uploaded; an upload without them
// (the context made anew) makes them again. The first upload takes its storage from the room
// when the room has it ready.
class ReducedTexture : public vtkOpenGLTexture {
public:
    static ReducedTexture* New();
    vtkTypeMacro(ReducedTexture, vtkOpenGLTexture);

    // False once progress is cancelled.
    bool Prepare(cloudio::LoadProgress* progress, const TextureRoomPtr& room)
    {
        room_ = std::dynamic_pointer_cast<DriverTextureRoom>(room);
        vtkImageData* image = this->GetInput();
        vtkDataArray* texels = image ? image->GetPointData()->GetScalars() : nullptr;
        if (!texels)
            return true;
        int dims[3] = {0, 0, 0};
        image->GetDimensions(dims);
        reductions_ = Reductions(static_cast<const unsigned char*>(texels->GetVoidPointer(0)), dims[0], dims[1], progress);
        return !(progress && progress->Cancelled());
    }

    void Load(vtkRenderer* renderer) override
    {
        auto* window = static_cast<vtkOpenGLRenderWindow*>(renderer->GetRenderWindow());
        vtkImageData* image = this->GetInput();
        vtkDataArray* texels = image ? image->GetPointData()->GetScalars() : nullptr;
        int dims[3] = {0, 0, 0};
        if (image)
            image->GetDimensions(dims);
        GLint largest = 0;
        glGetIntegerv(GL_MAX_TEXTURE_SIZE, &largest);
        // An image larger than the graphics card takes is scaled to fit by VTK, without reductions.
        if (!texels || texels->GetNumberOfComponents() != 4 || texels->GetDataType() != VTK_UNSIGNED_CHAR ||
            dims[0] > largest || dims[1] > largest) {
            this->Superclass::Load(renderer);
            return;
        }
        if (!this->TextureObject)
            this->TextureObject = vtkTextureObject::New();
        if (this->GetMTime() > this->LoadTime.GetMTime() || image->GetMTime() > this->LoadTime.GetMTime() ||
            window != this->RenderWindow.GetPointer() || window->GetContextCreationTime() > this->LoadTime) {
            this->RenderWindow = window;
            this->TextureObject->SetContext(window);
            Upload(dims[0], dims[1], static_cast<const unsigned char*>(texels->GetVoidPointer(0)));
            this->LoadTime.Modified();
        }
        this->TextureObject->Activate();
    }

protected:
    ReducedTexture() = default;

private:
    void Upload(int width, int height, const unsigned char* texels)
    {
        const int levels = LevelCount(width, height);
        if (int(reductions_.size()) != levels - 1)
            reductions_ = Reductions(texels, width, height, nullptr);
        vtkSmartPointer<vtkTextureObject> laid =
            room_ ? room_->Take(width, height, static_cast<vtkOpenGLRenderWindow*>(this->RenderWindow.GetPointer()))
                  : nullptr;
        room_.reset();
        if (laid) {
            this->TextureObject->Delete();
            this->TextureObject = laid;
            this->TextureObject->Register(this);
        }
        vtkTextureObject& t = *this->TextureObject;
        SampleReduced(t, levels, this->Repeat, this->MaximumAnisotropicFiltering);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        if (laid) {
            t.Bind();
            glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, texels);
        } else {
            t.Create2DFromRaw(width, height, 4, VTK_UNSIGNED_CHAR, const_cast<unsigned char*>(texels));
            t.Bind();
        }
        for (int level = 1; level < levels; ++level) {
            const Level& l = reductions_[level - 1];
            glTexImage2D(GL_TEXTURE_2D, level, GL_RGBA8, l.width, l.height, 0, GL_RGBA, GL_UNSIGNED_BYTE,
                         l.texels.get());
        }
        reductions_.clear();  // the driver holds them now
    }

    std::vector<Level> reductions_;  // levels 1 and on, made ahead of the upload
    std::shared_ptr<DriverTextureRoom> room_;
};

vtkStandardNewMacro(ReducedTexture);

}  // namespace

TextureRoomPtr MakeDriverTextureRoom(vtkOpenGLRenderWindow* window, std::function<void(std::function<void()>)> post)
{
    return std::make_shared<DriverTextureRoom>(window, std::move(post));
}

vtkSmartPointer<vtkTexture> MeshTextureForDisplay(cloudio::MeshTexture texture, cloudio::LoadProgress* progress,
                                                  const TextureRoomPtr& room)
{
    auto texels = vtkSmartPointer<vtkUnsignedCharArray>::New();
    texels->SetNumberOfComponents(4);
    texels->SetArray(texture.rgbx.release(), vtkIdType(texture.width) * texture.height * 4, 0,
                     vtkUnsignedCharArray::VTK_DATA_ARRAY_FREE);
    auto image = vtkSmartPointer<vtkImageData>::New();
    image->SetDimensions(texture.width, texture.height, 1);
    image->GetPointData()->SetScalars(texels);
    auto reduced = vtkSmartPointer<ReducedTexture>::New();
    reduced->SetInputData(image);
    // Sampled between texels and from the reduction that fits, so a detailed texture seen whole
    // is its average, not a moiré.
    reduced->InterpolateOn();
    reduced->SetMaximumAnisotropicFiltering(kAnisotropy);
    if (!reduced->Prepare(progress, room))
        return nullptr;
    return reduced;
}

std::uint64_t MeshTextureReducedTexels(int width, int height)
{
    std::uint64_t texels = 0;
    for (int level = 1, w = width, h = height, count = LevelCount(width, height); level < count; ++level) {
        texels += std::uint64_t(w) * h;
        w = std::max(1, w / 2);
        h = std::max(1, h / 2);
    }
    return texels;
}

vtkSmartPointer<vtkActor> MeshPartActor(const cloudio::MeshPart& part, vtkTexture* texture)
{
    auto xyz = vtkSmartPointer<vtkFloatArray>::New();
    xyz->SetNumberOfComponents(3);
    xyz->SetNumberOfTuples(vtkIdType(part.xyz.size() / 3));
    std::copy(part.xyz.begin(), part.xyz.end(), xyz->GetPointer(0));
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetData(xyz);
    auto uv = vtkSmartPointer<vtkFloatArray>::New();
    uv->SetName("TCoords");
    uv->SetNumberOfComponents(2);
    uv->SetNumberOfTuples(vtkIdType(part.uv.size() / 2));
    std::copy(part.uv.begin(), part.uv.end(), uv->GetPointer(0));
    auto data = vtkSmartPointer<vtkPolyData>::New();
    data->SetPoints(points);
    const bool small = part.corners.size() < std::size_t(std::numeric_limits<std::int32_t>::max());
    data->SetPolys(small ? MeshCells<vtkTypeInt32Array>(part) : MeshCells<vtkTypeInt64Array>(part));
    data->GetPointData()->SetTCoords(uv);
    auto mapper = vtkSmartPointer<vtkPolyDataMapper>::New();
    mapper->SetInputData(data);
    auto actor = vtkSmartPointer<vtkActor>::New();
    actor->SetMapper(mapper);
    actor->SetTexture(texture);
    actor->ForceOpaqueOn();  // the texels' fourth byte is padding, not transparency
    return actor;
}

}  // namespace scene

// The software renderer takes a texture's memory from posix_memalign and clears it: page by page,
// an 8192² texture with its reductions took the kernel most of a second. Blocks of that size go
// in huge pages, as the program's own large buffers do; everything else is glibc's as it was.
// (Exported from the executable so that the driver's library finds it; see CMakeLists.txt.)
extern "C" int posix_memalign(void** out, std::size_t alignment, std::size_t size)
{
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0)
        return EINVAL;
    void* p = memalign(alignment, size);
    if (!p)
        return ENOMEM;
    constexpr std::size_t kHugeBlock = std::size_t(64) << 20;
    if (size >= kHugeBlock)
        cloudio::AdviseHugePages(p, size);
    *out = p;
    return 0;
}
