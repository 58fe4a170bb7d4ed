#include "project/JpegEnd.h"

#include <cstring>

namespace {

constexpr unsigned char kMarker = 0xFF;
constexpr unsigned char kStartOfImage = 0xD8, kEndOfImage = 0xD9;

// Markers that stand alone, without a length: the restart markers and TEM.
bool StandsAlone(unsigned char code) { return (code >= 0xD0 && code <= 0xD7) || code == 0x01 || code == kStartOfImage; }

}  // namespace

JpegEnd FindJpegEnd(const std::string& data)
{
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    const std::size_t n = data.size();
    if (n < 3 || p[0] != kMarker || p[1] != kStartOfImage || p[2] != kMarker)
        return JpegEnd::NotJpeg;
    std::size_t at = 2;
    for (;;) {
        // The next marker: 0xFF and a code other than 0x00 (a stuffed 0xFF in the data) and
        // 0xFF (fill bytes). Entropy-coded data and stray bytes between segments are passed.
        const void* ff = at < n ? std::memchr(p + at, kMarker, n - at) : nullptr;
        if (!ff)
            return JpegEnd::CutShort;
        at = static_cast<std::size_t>(static_cast<const unsigned char*>(ff) - p) + 1;
        if (at >= n)
            return JpegEnd::CutShort;
        const unsigned char code = p[at];
        if (code == 0x00 || code == kMarker)
            continue;
        ++at;
        if (code == kEndOfImage)
            return JpegEnd::Whole;
        if (StandsAlone(code))
            continue;
        if (at + 2 > n)
            return JpegEnd::CutShort;
        const std::size_t length = (std::size_t(p[at]) << 8) | p[at + 1];
        if (length < 2)
            continue;  // damaged, not short: the decoder refuses it
        if (at + length > n)
            return JpegEnd::CutShort;
        // A scan's header is followed by its entropy-coded data, which the search for the next
        // marker passes over.
        at += length;
    }
}
