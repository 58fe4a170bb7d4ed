#include "converter/ImageHeaderSize.h"

#include "platform/RegularFile.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include <unistd.h>

namespace skivra {

namespace {

// Reads count bytes at offset; false when the file ends before.
bool ReadAt(int fd, std::uint64_t offset, unsigned char* out, std::size_t count)
{
    while (count > 0) {
        const ssize_t got = pread(fd, out, count, off_t(offset));
        if (got <= 0)
            return false;
        out += got, offset += std::uint64_t(got), count -= std::size_t(got);
    }
    return true;
}

std::uint32_t Big16(const unsigned char* p) { return std::uint32_t(p[0]) << 8 | p[1]; }
std::uint32_t Big32(const unsigned char* p) { return Big16(p) << 16 | Big16(p + 2); }
std::uint32_t Little16(const unsigned char* p) { return std::uint32_t(p[1]) << 8 | p[0]; }
std::uint32_t Little32(const unsigned char* p) { return Little16(p + 2) << 16 | Little16(p); }

bool Positive(std::int64_t w, std::int64_t h, int& width, int& height)
{
    if (w <= 0 || h <= 0 || w > INT32_MAX || h > INT32_MAX)
        return false;
    width = int(w), height = int(h);
    return true;
}

// Walks the segments up to the first frame header (SOF0 to SOF15; C4, C8 and CC are other
// tables). Metadata segments before it may be large, so they are skipped, not read.
bool JpegSize(int fd, std::uint64_t size, int& width, int& height)
{
    std::uint64_t at = 2;
    unsigned char b[9];
    while (at + 4 <= size) {
        if (!ReadAt(fd, at, b, 2) || b[0] != 0xFF)
            return false;
        const unsigned marker = b[1];
        if (marker == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) {  // no length follows
            at += 2;
            continue;
        }
        if (marker == 0xD9 || marker == 0xDA)  // image end or scan data before any frame header
            return false;
        if (marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC) {
            if (!ReadAt(fd, at, b, 9))
                return false;
            return Positive(Big16(b + 7), Big16(b + 5), width, height);
        }
        if (!ReadAt(fd, at + 2, b, 2) || Big16(b) < 2)
            return false;
        at += 2 + Big16(b);
    }
    return false;
}

}  // namespace

bool ReadImageHeaderSize(const std::string& path, int& width, int& height)
{
    const platform::RegularFileInput file(path);
    if (!file.ok())
        return false;
    unsigned char h[26] = {};
    const std::uint64_t size = file.size();
    if (size < 2 || !ReadAt(file.fd(), 0, h, std::size_t(std::min<std::uint64_t>(size, sizeof h))))
        return false;
    if (h[0] == 0xFF && h[1] == 0xD8)
        return JpegSize(file.fd(), size, width, height);
    if (size >= 24 && h[0] == 0x89 && h[1] == 'P' && h[2] == 'N' && h[3] == 'G' && h[12] == 'I' && h[13] == 'H' &&
        h[14] == 'D' && h[15] == 'R')
        return Positive(Big32(h + 16), Big32(h + 20), width, height);
    if (size >= 26 && h[0] == 'B' && h[1] == 'M') {
        if (Little32(h + 14) == 12)  // the old core header: 16-bit sizes
            return Positive(Little16(h + 18), Little16(h + 20), width, height);
        // A negative height stores the rows top-down.
        return Positive(std::int32_t(Little32(h + 18)), std::abs(std::int64_t(std::int32_t(Little32(h + 22)))), width,
                        height);
    }
    return false;
}

}  // namespace skivra
