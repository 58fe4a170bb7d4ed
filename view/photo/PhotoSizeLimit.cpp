/*
 * Refuses a photo by its claimed size, first against the pixel cap and then by the memory its
 * decoding would take; an empty string allows it.
 */
#include "view/photo/PhotoSizeLimit.h"

#include "platform/AvailableMemory.h"

std::string PhotoSizeRefusal(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel,
                             std::uint64_t available)
{
    // Sizes are at most 31 bits (QSize): the products stay inside 64 bits.
    const std::uint64_t pixels = width * height;
    if (pixels > kMaxPhotoPixels)
        return platform::PixelLimitText(width, height, "写真", kMaxPhotoPixels);
    // For example, 8000 x 6000 pixels at 4 bytes need 192000000 bytes.
    const std::uint64_t needed = pixels * bytesPerPixel;
    if (needed > available)
        return platform::MemoryShortfallText(width, height, "表示", needed, available);
    return std::string();
}
