// Converts a LAS file (point formats 0 to 3) to text: one point per line, the columns that
// -parse names (x, y, z, R, G, B) separated by blanks, coordinates with as many decimals
// as the file's scale carries, colours as stored (16 bits). Exit code 0 on success.
#include "view/cloudio/FileUtil.h"
#include "view/cloudio/NumberText.h"
#include "view/lastools/LasFormat.h"
#include "view/lastools/ToolArgs.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char* const kTool = "las2txt64";

// Decimals that show every multiple of the scale exactly (3 for 0.001).
int DecimalsFor(double scale)
{
    // The loop finds the first power of ten that makes the scale whole. For 0.001, d = 3 gives
    // 1.0, so 3 decimals; 0.25 gives 2; 1/3 never fits and gets 10.
    for (int d = 0; d < 10; ++d) {
        double s = scale * std::pow(10.0, d);
        // The tolerance grows with s, so rounding error in scale times 10^d is not taken for a
        // fraction.
        if (std::fabs(s - std::round(s)) < 1e-9 * std::max(1.0, s))
            return d;
    }
    return 10;
}

}  // namespace

int main(int argc, char** argv)
{
    las::ToolArgs args;
    std::string error;
    // allowScale is false, so -set_scale is rejected here as an unknown option.
    if (!las::ParseToolArgs(argc, argv, false, args, error))
        return las::Fail(kTool, error);
    // A ".laz" name is refused before opening, and the format bits are checked later, so a
    // compressed file with another name is refused too.
    if (las::HasLazExtension(args.input))
        return las::RefuseLaz(kTool, args.input);

    int fd = ::open(args.input.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    if (fd < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return las::Fail(kTool, "cannot open " + args.input);
    // 375 bytes cover a LAS 1.4 header; a shorter file reads only its own size, and ParseHeader
    // refuses anything under 227 bytes.
    unsigned char head[375] = {};
    const std::size_t headBytes = std::min<std::uint64_t>(sizeof head, static_cast<std::uint64_t>(info.st_size));
    las::Header h;
    if (!cloudio::ReadAt(fd, head, headBytes, 0) || !las::ParseHeader(head, headBytes, h, error))
        return las::Fail(kTool, args.input + ": " + error);
    if (las::IsCompressedFormat(h.format))
        return las::RefuseLaz(kTool, args.input);
    const std::size_t minRecord = las::RecordSize(h.format);
    if (minRecord == 0)
        return las::Fail(kTool, args.input + ": point format " + std::to_string(h.format) + " is not supported (0 to 3)");
    if (h.recordLength < minRecord)
        return las::Fail(kTool, args.input + ": point records are shorter than their format");
    // For example, 1000 points of 26 bytes starting at offset 227 need 26227 bytes.
    const std::uint64_t need = h.pointOffset + h.pointCount * h.recordLength;
    if (need > static_cast<std::uint64_t>(info.st_size))
        return las::Fail(kTool, args.input + ": the file is truncated");

    platform::AtomicFile out(args.output);
    if (!out.ok())
        return las::Fail(kTool, "cannot write " + args.output);
    int decimals[3];
    for (int k = 0; k < 3; ++k)
        decimals[k] = DecimalsFor(h.scale[k]);
    const int colourAt = las::ColourOffset(h.format);
    // Records are read about 8 MiB at a time: 8388608 / 26 gives 322638 format-2 records per step.
    const std::size_t recordsPerStep = std::max<std::size_t>(1, (8u << 20) / h.recordLength);
    std::vector<unsigned char> buf(recordsPerStep * h.recordLength);
    std::string text;
    for (std::uint64_t i = 0; i < h.pointCount; i += recordsPerStep) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(recordsPerStep, h.pointCount - i));
        if (!cloudio::ReadAt(fd, buf.data(), n * h.recordLength, h.pointOffset + i * h.recordLength))
            return las::Fail(kTool, args.input + ": read error");
        text.clear();
        for (std::size_t k = 0; k < n; ++k) {
            const unsigned char* rec = buf.data() + k * h.recordLength;
            std::int32_t xyz[3];
            // A record starts with three 32-bit integers. Each coordinate is the integer times
            // scale plus offset, so 12345 at scale 0.001 and offset 100 gives 112.345.
            std::memcpy(xyz, rec, sizeof xyz);
            std::uint16_t rgb[3] = {0, 0, 0};
            // Formats 0 and 1 have no colour, so R, G and B print as 0.
            if (colourAt >= 0)
                std::memcpy(rgb, rec + colourAt, sizeof rgb);
            // Columns follow the -parse letters in order, so a repeated letter prints its column
            // again.
            for (std::size_t c = 0; c < args.parse.size(); ++c) {
                if (c > 0)
                    text += ' ';
                switch (args.parse[c]) {
                case 'x': cloudio::AppendFixed(text, xyz[0] * h.scale[0] + h.offset[0], decimals[0]); break;
                case 'y': cloudio::AppendFixed(text, xyz[1] * h.scale[1] + h.offset[1], decimals[1]); break;
                case 'z': cloudio::AppendFixed(text, xyz[2] * h.scale[2] + h.offset[2], decimals[2]); break;
                // Colours are printed unshifted, as stored, and the reader decides their depth.
                case 'R': text += std::to_string(rgb[0]); break;
                case 'G': text += std::to_string(rgb[1]); break;
                case 'B': text += std::to_string(rgb[2]); break;
                }
            }
            text += '\n';
        }
        // Each step's text is written in one call, and the buffer is cleared before the next step.
        if (!out.Write(text))
            return las::Fail(kTool, "cannot write " + args.output);
    }
    ::close(fd);
    // Commit is reached only after every record has been converted and written.
    if (!out.Commit())
        return las::Fail(kTool, "cannot write " + args.output);
    return 0;
}
