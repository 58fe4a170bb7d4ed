// Whether a photo may be decoded, judged by the size its header gives before any pixel is read:
// a damaged or forged header can claim a size no camera makes, whose decoding would take minutes
// and more memory than there is.
#pragma once

#include <cstdint>
#include <string>

// Far above any camera's photos (the largest take some 150 megapixels), far below what a
// forged 16-bit JPEG header can claim (over 4000).
constexpr std::uint64_t kMaxPhotoPixels = 250'000'000;

// Why a photo of width x height pixels (each below 2^31) is not loaded ("" when it may be): over
// kMaxPhotoPixels, or its decoding, at bytesPerPixel, needs more than the available memory.
std::string PhotoSizeRefusal(std::uint64_t width, std::uint64_t height, std::uint64_t bytesPerPixel,
                             std::uint64_t available);
