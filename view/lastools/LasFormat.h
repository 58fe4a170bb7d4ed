// The parts of the LAS 1.2 format that the two converters need: the public header block and
// the point records of formats 0 to 3.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace las {

constexpr std::size_t kHeaderSize12 = 227;

struct Header {
    std::uint8_t versionMajor = 1;
    std::uint8_t versionMinor = 2;
    std::uint16_t headerSize = kHeaderSize12;
    std::uint32_t pointOffset = kHeaderSize12;
    std::uint8_t format = 2;
    std::uint16_t recordLength = 26;
    std::uint64_t pointCount = 0;
    double scale[3] = {0.001, 0.001, 0.001};
    double offset[3] = {0.0, 0.0, 0.0};
    double max[3] = {0.0, 0.0, 0.0};
    double min[3] = {0.0, 0.0, 0.0};
};

// The smallest record of a point format, 0 when the format is not one of 0 to 3.
std::size_t RecordSize(int format);
// Byte position of R, G, B within a record; -1 when the format has no colour.
int ColourOffset(int format);

// Reads the header from the file's first bytes; false with a reason when it is not a LAS file.
bool ParseHeader(const unsigned char* data, std::size_t size, Header& h, std::string& error);
// A LAS 1.2 header of kHeaderSize12 bytes without variable length records.
std::vector<unsigned char> BuildHeader(const Header& h);

// Compressed point formats (LAZ) set the top bits of the format byte.
inline bool IsCompressedFormat(std::uint8_t format) { return (format & 0xC0) != 0; }
// True for a path ending in ".laz" in any letter case.
bool HasLazExtension(const std::string& path);

}  // namespace las
