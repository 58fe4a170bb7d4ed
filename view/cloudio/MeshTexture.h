// A textured mesh's images decoded for display, off the UI thread: each image once, straight into
// the memory the display takes over, bottom row first as texture coordinates go. A JPEG
// is decoded a band of rows at a time by libjpeg, so a cancel is seen within a few milliseconds;
// other images go through Qt's readers.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace cloudio {

struct LoadProgress;
struct MeshPart;
struct TexturedMesh;

struct FreeBytes {
    void operator()(unsigned char* p) const { std::free(p); }
};

// Red, green, blue and a fourth byte of 255 a pixel, rows bottom first and packed: the layout the
// graphics driver keeps, so the upload is a plain copy (from 3 bytes a pixel the software
// renderer spent longer widening the texels than decoding them). The display adopts the bytes
// and frees them with free().
struct MeshTexture {
    int width = 0, height = 0;
    std::unique_ptr<unsigned char, FreeBytes> rgbx;
};

// Hears, on a decoding thread, the size of each image as its decode starts.
using TextureSized = std::function<void(int width, int height)>;

// Images decoding side by side (libjpeg decodes one on one core), started as soon as their
// names are known, while the mesh is still being read.
class TextureDecodes {
public:
    // progress counts the pixels of every image started and decoded; its cancel stops them.
    explicit TextureDecodes(LoadProgress* progress, TextureSized sized = {});
    ~TextureDecodes();
    TextureDecodes(const TextureDecodes&) = delete;
    TextureDecodes& operator=(const TextureDecodes&) = delete;

    // Starts decoding the image at path unless it was started; namedAt names it in messages.
    void Start(const std::string& path, const std::string& namedAt);
    // Waits for the images of the mesh's parts and moves each into the first part that names
    // it; the decoding of images no part names stops. An image's size is read before it is
    // decoded: false, with error set, when an image is no image, is over the pixel limit or
    // would not fit in the memory there is; false with an empty error when progress was
    // cancelled.
    bool Take(TexturedMesh& mesh, std::string& error);

private:
    struct Job {
        std::string namedAt;
        MeshTexture texture;
        std::string error;
        bool done = false;
        bool taken = false;
    };
    void Work();
    void Join();

    LoadProgress* const progress_;
    const TextureSized sized_;
    const unsigned limit_;
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> planned_{0};  // the memory the images decoding plan on
    std::mutex mutex_;
    std::condition_variable ended_;
    std::map<std::string, Job> jobs_;
    std::deque<std::string> queue_;
    unsigned running_ = 0;
    std::vector<std::thread> threads_;
};

// Decodes the image of every part into its texture, in parallel: a part whose image another
// part before it names too is left empty and shares that one. progress counts pixels. False as
// TextureDecodes::Take, with every texture let go.
bool DecodeMeshTextures(TexturedMesh& mesh, std::string& error, LoadProgress* progress = nullptr);

// Reads the OBJ at path as ReadTexturedObj does while its textures decode alongside: the mesh
// ready for display, each image in its first part. progress counts the file's bytes and
// textures the images' pixels; a cancel of progress stops the read, one of textures the
// decoding. origin as for ReadTexturedObj; sized as for TextureDecodes. False as those two.
bool ReadTexturedObjWithImages(const std::string& path, TexturedMesh& mesh, std::string& error,
                               LoadProgress* progress = nullptr, LoadProgress* textures = nullptr,
                               const std::optional<std::array<double, 3>>& origin = std::nullopt,
                               const TextureSized& sized = {});

// How far such a read is, 0 to 1: the two counts weighed by the time each takes, and with
// building, the count of the display's preparation after them (scene::IScene::PrepareTextureMesh).
double TexturedObjFraction(const LoadProgress& progress, const LoadProgress& textures,
                           const LoadProgress* building = nullptr);

}  // namespace cloudio
