/*
 * Reads and writes the LAS public header block by fixed byte offsets and describes point formats 0
 * to 3 by their record size and colour position. ParseHeader fills a Header from the file's first
 * bytes, and BuildHeader does the reverse for a version 1.2 header with no variable length
 * records. The other helpers spot compressed input, either by the top bits of the format byte or
 * by a ".laz" name.
 */
#include "view/lastools/LasFormat.h"

#include <cctype>
#include <cstring>
#include <ctime>

namespace las {

namespace {

template <class T>
T Get(const unsigned char* p, std::size_t at)
{
    // memcpy into a local keeps the read valid at any byte offset, aligned or not.
    T v;
    std::memcpy(&v, p + at, sizeof v);  // LAS is little-endian, as is this machine
    return v;
}

template <class T>
void Put(std::vector<unsigned char>& b, std::size_t at, T v)
{
    std::memcpy(b.data() + at, &v, sizeof v);
}

}  // namespace

std::size_t RecordSize(int format)
{
    switch (format) {
    // Formats 1 and 3 add an 8-byte GPS time to formats 0 and 2, and formats 2 and 3 add three
    // 16-bit colours.
    case 0: return 20;
    case 1: return 28;
    case 2: return 26;
    case 3: return 34;
    default: return 0;
    }
}

int ColourOffset(int format)
{
    // Colour ends each colour record: 20 + 6 = 26 for format 2 and 28 + 6 = 34 for format 3.
    return format == 2 ? 20 : format == 3 ? 28 : -1;
}

bool ParseHeader(const unsigned char* d, std::size_t size, Header& h, std::string& error)
{
    // Only the 227-byte 1.2 header is required; the later version check runs once the fields are
    // read.
    if (size < kHeaderSize12 || std::memcmp(d, "LASF", 4) != 0) {
        error = "not a LAS file";
        return false;
    }
    h.versionMajor = d[24];
    h.versionMinor = d[25];
    h.headerSize = Get<std::uint16_t>(d, 94);
    h.pointOffset = Get<std::uint32_t>(d, 96);
    h.format = d[104];
    h.recordLength = Get<std::uint16_t>(d, 105);
    h.pointCount = Get<std::uint32_t>(d, 107);
    // LAS 1.4 keeps counts beyond 32 bits in a field of its own.
    if (h.versionMajor == 1 && h.versionMinor >= 4 && h.headerSize >= 375 && size >= 255) {
        std::uint64_t wide = Get<std::uint64_t>(d, 247);
        if (h.pointCount == 0)
            h.pointCount = wide;
    }
    for (int k = 0; k < 3; ++k) {
        h.scale[k] = Get<double>(d, 131 + 8 * k);
        h.offset[k] = Get<double>(d, 155 + 8 * k);
        h.max[k] = Get<double>(d, 179 + 16 * k);
        h.min[k] = Get<double>(d, 187 + 16 * k);
    }
    // A point offset before the header's end would put the records inside the header.
    if (h.versionMajor != 1 || h.headerSize < kHeaderSize12 || h.pointOffset < h.headerSize) {
        error = "unsupported or damaged LAS header";
        return false;
    }
    return true;
}

std::vector<unsigned char> BuildHeader(const Header& h)
{
    std::vector<unsigned char> b(kHeaderSize12, 0);
    std::memcpy(b.data(), "LASF", 4);
    b[24] = 1;
    b[25] = 2;
    // strncpy pads the rest of each 32-byte field with zeros.
    std::strncpy(reinterpret_cast<char*>(b.data() + 26), "Tovak", 32);
    std::strncpy(reinterpret_cast<char*>(b.data() + 58), "txt2las64", 32);
    std::time_t now = std::time(nullptr);
    std::tm t{};
    gmtime_r(&now, &t);
    // tm_yday counts from 0, and the header stores the day of the year from 1.
    Put<std::uint16_t>(b, 90, static_cast<std::uint16_t>(t.tm_yday + 1));
    Put<std::uint16_t>(b, 92, static_cast<std::uint16_t>(t.tm_year + 1900));
    Put<std::uint16_t>(b, 94, static_cast<std::uint16_t>(kHeaderSize12));
    // The point offset equals the header size and the record count at 100 is zero, so the points
    // follow the header directly.
    Put<std::uint32_t>(b, 96, static_cast<std::uint32_t>(kHeaderSize12));
    Put<std::uint32_t>(b, 100, 0u);
    b[104] = h.format;
    Put<std::uint16_t>(b, 105, h.recordLength);
    // pointCount is cut to 32 bits, as the 1.2 header has no wider field.
    Put<std::uint32_t>(b, 107, static_cast<std::uint32_t>(h.pointCount));
    // Every point is a single first return.
    Put<std::uint32_t>(b, 111, static_cast<std::uint32_t>(h.pointCount));
    for (int k = 0; k < 3; ++k) {
        Put<double>(b, 131 + 8 * k, h.scale[k]);
        Put<double>(b, 155 + 8 * k, h.offset[k]);
        Put<double>(b, 179 + 16 * k, h.max[k]);
        Put<double>(b, 187 + 16 * k, h.min[k]);
    }
    return b;
}

bool HasLazExtension(const std::string& path)
{
    if (path.size() < 4)
        return false;
    // Only the last four characters are compared, lower-cased, so "A.LAZ" matches while
    // "a.laz.bak" does not.
    std::string ext = path.substr(path.size() - 4);
    for (char& c : ext)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext == ".laz";
}

}  // namespace las
