/*
 * Tests PhotoSizeRefusal, which returns an empty string for a photo it accepts and otherwise the
 * refusal text. One check is a cap of 250 megapixels on width × height. The other is that width ×
 * height × bytes per pixel fits the free memory. Megapixels are shown rounded up (250,020,000
 * pixels shows as 251). Megabytes are 10^6 bytes, and free memory is shown rounded down
 * (383,999,999 shows as 383).
 */
#include "view/photo/PhotoSizeLimit.h"

#include <gtest/gtest.h>

namespace {

TEST(PhotoSizeLimit, RefusesWhatNoCameraMakesOrTheMemoryCannotHold)
{
    // 64 GiB, so in these rows only the pixel cap can refuse.
    const std::uint64_t plenty = 64ull << 30;
    const struct {
        const char* what;
        std::uint64_t width, height, bytesPerPixel, available;
        const char* refusal;
    } cases[] = {
        {"a 100-megapixel camera", 11648, 8736, 8, plenty, ""},
        {"at the limit", 20000, 12500, 4, plenty, ""},
        {"a row over the limit", 20000, 12501, 4, plenty,
         "画像の大きさ 20000 × 12501 (251 メガ画素) が写真の上限 250 メガ画素を超えています"},
        {"a forged 16-bit header", 65535, 65535, 4, plenty,
         "画像の大きさ 65535 × 65535 (4295 メガ画素) が写真の上限 250 メガ画素を超えています"},
        {"the largest size an image can have", 2147483647u, 2147483647u, 8, plenty,
         "画像の大きさ 2147483647 × 2147483647 (4611686014133 メガ画素) が写真の上限 250 メガ画素を超えています"},
        {"just fits the memory", 8000, 6000, 8, 384000000, ""},
        {"a byte short of memory", 8000, 6000, 8, 383999999,
         "画像の大きさ 8000 × 6000 の表示に 384 MB 必要ですが、空きメモリーは 383 MB です"},
        {"no memory left", 4000, 3000, 4, 0, "画像の大きさ 4000 × 3000 の表示に 48 MB 必要ですが、空きメモリーは 0 MB です"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(PhotoSizeRefusal(c.width, c.height, c.bytesPerPixel, c.available), c.refusal);
    }
}

}  // namespace
