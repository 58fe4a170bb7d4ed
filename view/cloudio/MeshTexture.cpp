#include "view/cloudio/MeshTexture.h"

#include "platform/AvailableMemory.h"
#include "platform/RegularFile.h"
#include "platform/Workers.h"
#include "view/cloudio/HugePages.h"
#include "view/cloudio/LoadProgress.h"
#include "view/cloudio/ObjMesh.h"

#include <QFile>
#include <QImage>
#include <QImageReader>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <map>
#include <thread>
#include <unistd.h>
#include <vector>

#include <jpeglib.h>

namespace cloudio {
namespace {

// The display's texels (4 bytes a pixel) beside the graphics driver's copy with its reductions
// (4 and a third of that); an image other than JPEG is held once more as Qt decodes it.
constexpr std::uint64_t kTextureBytesPerPixel = 10;
// A side of 32768 pixels, which no graphics card takes whole; texturing steps write 8192.
constexpr std::uint64_t kMaxTexturePixels = std::uint64_t(1) << 30;
// What the open of a mesh gets through in a second: bytes of OBJ read, pixels of JPEG decoded
// (for the progress's weights).
constexpr double kObjBytesPerSecond = 120e6;
constexpr double kJpegPixelsPerSecond = 90e6;
// The building of the display's actors and the texture's reductions after them.
constexpr double kBuildObjBytesPerSecond = 400e6;
constexpr double kReducedPixelsPerSecond = 800e6;
// Rows decoded between two looks at the progress and its cancel.
constexpr int kBand = 16;
constexpr const char* kNoImage = "JPEG, PNG, BMP のいずれの画像としても読めません";

// The progress of one decode, which also stops when the mesh no longer wants it, and the memory
// the mesh's other images plan on.
struct Watch {
    LoadProgress* progress = nullptr;
    const std::atomic<bool>* stop = nullptr;
    std::atomic<std::uint64_t>* planned = nullptr;
    const TextureSized* sized = nullptr;

    bool Stopped() const
    {
        return (progress && progress->Cancelled()) || (stop && stop->load(std::memory_order_relaxed));
    }
    void Add(std::uint64_t pixels) const
    {
        if (progress)
            progress->Add(pixels);
    }
};

bool StartsAsJpeg(int fd)
{
    unsigned char head[3] = {};
    return ::pread(fd, head, 3, 0) == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

// Memory for the decoded image once its size is known; false, with error, when it is refused.
// Images decoding side by side share the memory there is: each counts what the others plan on.
bool Allocate(const MeshPart& part, int width, int height, MeshTexture& texture, std::string& error,
              const Watch& watch)
{
    const std::uint64_t w = std::uint64_t(width), h = std::uint64_t(height);
    if (w * h > kMaxTexturePixels) {
        error = MeshTextureError(part, platform::PixelLimitText(w, h, "テクスチャ", kMaxTexturePixels));
        return false;
    }
    const std::uint64_t needed = w * h * kTextureBytesPerPixel;
    const std::uint64_t others = watch.planned ? watch.planned->fetch_add(needed) : 0;
    const std::uint64_t available = platform::AvailableMemoryBytes();
    const std::uint64_t left = available > others ? available - others : 0;
    const std::size_t bytes = std::size_t(w * h * 4);
    if (needed <= left)
        texture.rgbx.reset(static_cast<unsigned char*>(std::malloc(bytes)));
    if (!texture.rgbx) {
        if (watch.planned)
            watch.planned->fetch_sub(needed);
        error = MeshTextureError(part, platform::MemoryShortfallText(w, h, "表示", needed, left));
        return false;
    }
    AdviseHugePages(texture.rgbx.get(), bytes);
    texture.width = width;
    texture.height = height;
    if (watch.sized && *watch.sized)
        (*watch.sized)(width, height);
    return true;
}

// libjpeg reports a fault by a jump back to the decode, with its text kept.
struct JpegFault {
    jpeg_error_mgr manager;
    std::jmp_buf back;
    char text[JMSG_LENGTH_MAX];
};

void JpegExit(j_common_ptr info)
{
    auto* fault = reinterpret_cast<JpegFault*>(info->err);
    info->err->format_message(info, fault->text);
    std::longjmp(fault->back, 1);
}

void JpegQuiet(j_common_ptr) {}  // a damaged tail decodes grey, as other viewers show it

enum class Outcome { Decoded, Stopped, Failed, NotRgb };

// Decodes the JPEG of file into texture, each band of rows straight to its place from the
// bottom. NotRgb for colour spaces libjpeg does not turn into RGB (CMYK).
Outcome DecodeJpeg(const MeshPart& part, std::FILE* file, MeshTexture& texture, std::string& error, const Watch& watch)
{
    jpeg_decompress_struct info;
    JpegFault fault;
    info.err = jpeg_std_error(&fault.manager);
    fault.manager.error_exit = JpegExit;
    fault.manager.output_message = JpegQuiet;
    jpeg_create_decompress(&info);
    if (setjmp(fault.back)) {
        jpeg_destroy_decompress(&info);
        texture = MeshTexture();
        error = MeshTextureError(part, fault.text);
        return Outcome::Failed;
    }
    jpeg_stdio_src(&info, file);
    jpeg_read_header(&info, TRUE);
    if (info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK) {
        jpeg_destroy_decompress(&info);
        return Outcome::NotRgb;
    }
    if (!Allocate(part, int(info.image_width), int(info.image_height), texture, error, watch)) {
        jpeg_destroy_decompress(&info);
        return Outcome::Failed;
    }
    info.out_color_space = JCS_EXT_RGBA;  // the alpha byte comes as 255
    jpeg_start_decompress(&info);
    const std::size_t row = std::size_t(texture.width) * 4;
    const JDIMENSION height = info.output_height;
    unsigned char* const bottom = texture.rgbx.get() + (height - 1) * row;
    JSAMPROW rows[kBand];
    while (info.output_scanline < height) {
        const JDIMENSION first = info.output_scanline;
        const JDIMENSION n = std::min<JDIMENSION>(kBand, height - first);
        for (JDIMENSION i = 0; i < n; ++i)
            rows[i] = bottom - (first + i) * row;
        JDIMENSION got = 0;
        while (got < n)
            got += jpeg_read_scanlines(&info, rows + got, n - got);
        watch.Add(std::uint64_t(n) * info.output_width);
        if (watch.Stopped()) {
            jpeg_destroy_decompress(&info);
            texture = MeshTexture();
            return Outcome::Stopped;
        }
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return Outcome::Decoded;
}

// Any image Qt reads, turned into RGB rows from the bottom.
Outcome DecodeWithQt(const MeshPart& part, int fd, MeshTexture& texture, std::string& error, const Watch& watch)
{
    QFile device;
    ::lseek(fd, 0, SEEK_SET);
    if (!device.open(fd, QIODevice::ReadOnly, QFileDevice::DontCloseHandle)) {
        error = MeshTextureError(part, kNoImage);
        return Outcome::Failed;
    }
    QImageReader reader(&device);
    reader.setAutoTransform(false);
    const QSize size = reader.size();
    if (!reader.canRead() || !size.isValid() || size.isEmpty()) {
        error = MeshTextureError(part, kNoImage);
        return Outcome::Failed;
    }
    if (!Allocate(part, size.width(), size.height(), texture, error, watch))
        return Outcome::Failed;
    QImage decoded;
    if (!reader.read(&decoded) || decoded.size() != size) {
        texture = MeshTexture();
        error = MeshTextureError(part, reader.errorString().toStdString());
        return Outcome::Failed;
    }
    if (decoded.format() != QImage::Format_RGBX8888)
        decoded = std::move(decoded).convertToFormat(QImage::Format_RGBX8888);
    const std::size_t row = std::size_t(texture.width) * 4;
    for (int y = 0; y < texture.height; ++y)
        std::memcpy(texture.rgbx.get() + std::size_t(texture.height - 1 - y) * row, decoded.constScanLine(y), row);
    watch.Add(std::uint64_t(texture.width) * std::uint64_t(texture.height));
    if (watch.Stopped()) {
        texture = MeshTexture();
        return Outcome::Stopped;
    }
    return Outcome::Decoded;
}

// The image's size from its header, for the progress's total; 0 when it cannot be read.
std::uint64_t HeaderPixels(const std::string& path)
{
    const platform::RegularFileInput file(path);
    QFile device;
    if (!file.ok() || !device.open(file.fd(), QIODevice::ReadOnly, QFileDevice::DontCloseHandle))
        return 0;
    const QSize size = QImageReader(&device).size();
    return size.isValid() ? std::uint64_t(size.width()) * std::uint64_t(size.height()) : 0;
}

bool Decode(const MeshPart& part, MeshTexture& texture, std::string& error, const Watch& watch)
{
    error.clear();
    texture = MeshTexture();
    // Opened by the bytes of its path, whatever their encoding.
    const platform::RegularFileInput file(part.texturePath);
    if (!file.ok()) {
        error = MeshTextureError(part, kNoImage);
        return false;
    }
    Outcome outcome = Outcome::NotRgb;
    if (StartsAsJpeg(file.fd())) {
        std::FILE* stream = ::fdopen(::dup(file.fd()), "rb");
        if (!stream) {
            error = MeshTextureError(part, std::strerror(errno));
            return false;
        }
        outcome = DecodeJpeg(part, stream, texture, error, watch);
        std::fclose(stream);
    }
    if (outcome == Outcome::NotRgb)
        outcome = DecodeWithQt(part, file.fd(), texture, error, watch);
    return outcome == Outcome::Decoded;
}

}  // namespace

TextureDecodes::TextureDecodes(LoadProgress* progress, TextureSized sized)
    : progress_(progress), sized_(std::move(sized)), limit_(platform::WorkerCount())
{
}

TextureDecodes::~TextureDecodes()
{
    stop_ = true;
    Join();
}

void TextureDecodes::Start(const std::string& path, const std::string& namedAt)
{
    std::lock_guard<std::mutex> lock(mutex_);
    const auto added = jobs_.emplace(path, Job());
    if (!added.second)
        return;
    added.first->second.namedAt = namedAt;
    if (progress_)
        progress_->total += HeaderPixels(path);
    queue_.push_back(path);
    if (running_ < limit_) {
        ++running_;
        threads_.emplace_back([this] { Work(); });
    }
}

void TextureDecodes::Work()
{
    std::unique_lock<std::mutex> lock(mutex_);
    while (!queue_.empty()) {
        Job& job = jobs_[queue_.front()];  // map nodes stay put
        MeshPart named;
        named.texturePath = queue_.front();
        named.textureNamedAt = job.namedAt;
        queue_.pop_front();
        lock.unlock();
        MeshTexture texture;
        std::string error;
        // An image the mesh turns out not to use may fail without stopping the others.
        if (!stop_)
            Decode(named, texture, error, Watch{progress_, &stop_, &planned_, &sized_});
        lock.lock();
        job.texture = std::move(texture);
        job.error = std::move(error);
        job.done = true;
        ended_.notify_all();
    }
    --running_;
}

void TextureDecodes::Join()
{
    for (std::thread& t : threads_)
        t.join();
    threads_.clear();
}

bool TextureDecodes::Take(TexturedMesh& mesh, std::string& error)
{
    error.clear();
    for (const MeshPart& part : mesh.parts)
        Start(part.texturePath, part.textureNamedAt);
    {
        std::unique_lock<std::mutex> lock(mutex_);
        ended_.wait(lock, [&] {
            return std::all_of(mesh.parts.begin(), mesh.parts.end(),
                               [&](const MeshPart& part) { return jobs_[part.texturePath].done; });
        });
    }
    stop_ = true;  // images the mesh does not use are not wanted
    Join();
    // The first refusal in the order of the parts, else a cancel.
    for (const MeshPart& part : mesh.parts)
        if (!jobs_[part.texturePath].error.empty()) {
            error = jobs_[part.texturePath].error;
            return false;
        }
    for (MeshPart& part : mesh.parts) {
        Job& job = jobs_[part.texturePath];
        if (job.texture.rgbx)
            part.texture = std::move(job.texture);
        else if (!job.taken)
            return false;
        job.taken = true;
    }
    return true;
}

bool DecodeMeshTextures(TexturedMesh& mesh, std::string& error, LoadProgress* progress)
{
    TextureDecodes decodes(progress);
    if (decodes.Take(mesh, error))
        return true;
    for (MeshPart& part : mesh.parts)
        part.texture = MeshTexture();
    return false;
}

bool ReadTexturedObjWithImages(const std::string& path, TexturedMesh& mesh, std::string& error,
                               LoadProgress* progress, LoadProgress* textures,
                               const std::optional<std::array<double, 3>>& origin, const TextureSized& sized)
{
    TextureDecodes decodes(textures, sized);
    const auto named = [&](const std::string& image, const std::string& namedAt) { decodes.Start(image, namedAt); };
    if (!ReadTexturedObj(path, mesh, error, progress, origin, named))
        return false;
    if (decodes.Take(mesh, error))
        return true;
    mesh = TexturedMesh();
    return false;
}

double TexturedObjFraction(const LoadProgress& progress, const LoadProgress& textures, const LoadProgress* building)
{
    double total = progress.total / kObjBytesPerSecond + textures.total / kJpegPixelsPerSecond;
    double done = progress.done / kObjBytesPerSecond + textures.done / kJpegPixelsPerSecond;
    if (building) {
        // Its count is known only once it starts: its time is foreseen from the file's size and
        // the images'.
        const double build = progress.total / kBuildObjBytesPerSecond + textures.total / kReducedPixelsPerSecond;
        const std::uint64_t of = building->total;
        total += build;
        done += of ? build * std::min(1.0, double(building->done) / of) : 0.0;
    }
    return total > 0 ? std::min(1.0, done / total) : 0.0;
}

}  // namespace cloudio
