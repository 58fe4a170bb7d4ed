#include "view/photo/PhotoSizeLimit.h"

#include "platform/AvailableMemory.h"

namespace {

// Whole millions, rounded up or down: the refusal never shows two equal figures.
std::string Millions(std::uint64_t n, bool up) { return std::to_string(n / 1'000'000 + (up && n % 1'000'000 ? 1 : 0)); }

}  // namespace

std::string PhotoSizeRefusal(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel,
                             std::uint64_t available)
{
    // Sizes are at most 31 bits (QSize): the products stay inside 64 bits.
    const std::uint64_t pixels = width * height;
    const std::string size = "画像の大きさ " + std::to_string(width) + " × " + std::to_string(height);
    if (pixels > kMaxPhotoPixels)
        return size + " (" + Millions(pixels, true) + " メガ画素) が写真の上限 " +
               std::to_string(kMaxPhotoPixels / 1'000'000) + " メガ画素を超えています";
    const std::uint64_t needed = pixels * bytesPerPixel;
    if (needed > available)
        return platform::MemoryShortfallText(width, height, "表示", needed, available);
    return std::string();
}
