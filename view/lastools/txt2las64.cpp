// Converts text (one point per line, the columns that -parse names, separated by blanks,
// tabs or commas) to LAS 1.2 point format 2 with the scale of -set_scale. 8-bit colours are
// scaled to 16 bits. The header offset is taken near the first point, so that geocentric
// coordinates fit the 32-bit records. Exit code 0 on success; the output appears only then.
#include "view/cloudio/FileUtil.h"
#include "view/cloudio/LineSource.h"
#include "view/lastools/LasFormat.h"
#include "view/lastools/ToolArgs.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <unistd.h>

namespace {

const char* const kTool = "txt2las64";

bool IsSep(char c) { return c == ' ' || c == '\t' || c == ','; }

// The line's fields: runs of separators count as one.
void Split(std::string_view line, std::vector<std::string_view>& fields)
{
    fields.clear();
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsSep(line[i]))
            ++i;
        std::size_t start = i;
        while (i < line.size() && !IsSep(line[i]))
            ++i;
        // Only a non-empty run becomes a field, so "a,,b " yields just "a" and "b".
        if (i > start)
            fields.push_back(line.substr(start, i - start));
    }
}

bool ToDouble(std::string_view f, double& v)
{
    // std::from_chars accepts no leading plus sign, so the sign is dropped first and "+1.5" is
    // read as 1.5.
    if (!f.empty() && f[0] == '+')
        f.remove_prefix(1);
    auto r = std::from_chars(f.data(), f.data() + f.size(), v, std::chars_format::general);
    // The whole field must be consumed and the value must be finite, so "1.5m" and "inf" are
    // refused.
    return r.ec == std::errc() && r.ptr == f.data() + f.size() && std::isfinite(v);
}

bool ToColour(std::string_view f, std::uint16_t& v)
{
    int c = 0;
    auto r = std::from_chars(f.data(), f.data() + f.size(), c);
    // Only whole numbers from 0 to 255 pass; "256", "-1" and "12.0" fail.
    if (r.ec != std::errc() || r.ptr != f.data() + f.size() || c < 0 || c > 255)
        return false;
    v = static_cast<std::uint16_t>(c * 257);  // 255 becomes 65535
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    las::ToolArgs args;
    std::string error;
    if (!las::ParseToolArgs(argc, argv, true, args, error))
        return las::Fail(kTool, error);
    if (las::HasLazExtension(args.output))
        return las::RefuseLaz(kTool, args.output);
    int fd = ::open(args.input.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return las::Fail(kTool, "cannot open " + args.input);

    platform::AtomicFile out(args.output);
    las::Header h;
    for (int k = 0; k < 3; ++k)
        h.scale[k] = args.scale[k];
    // A zeroed header is written first so that the records follow it; the real header overwrites
    // it at offset 0 once the count and bounds are known.
    std::vector<unsigned char> placeholder(las::kHeaderSize12, 0);
    if (!out.Write(placeholder.data(), placeholder.size()))
        return las::Fail(kTool, "cannot write " + args.output);

    cloudio::LineSource src(fd);
    std::string_view line;
    std::vector<std::string_view> fields;
    std::string records;
    std::uint64_t lineNo = 0;
    // Starting lo at the largest double and hi at the lowest lets the first point set both.
    double lo[3], hi[3];
    for (int k = 0; k < 3; ++k) {
        lo[k] = std::numeric_limits<double>::max();
        hi[k] = std::numeric_limits<double>::lowest();
    }
    while (src.NextLine(line)) {
        ++lineNo;
        Split(line, fields);
        if (fields.empty())
            continue;
        if (fields.size() < args.parse.size())
            return las::Fail(kTool, args.input + ":" + std::to_string(lineNo) + ": expected " +
                                        std::to_string(args.parse.size()) + " values");
        // Columns that -parse does not name stay zero: with "xyz" every colour is black.
        double xyz[3] = {0, 0, 0};
        std::uint16_t rgb[3] = {0, 0, 0};
        for (std::size_t c = 0; c < args.parse.size(); ++c) {
            // The letter's place in "xyzRGB" picks the slot: 0 to 2 for x, y and z, 3 to 5 for
            // red, green and blue.
            const char* pos = std::strchr("xyzRGB", args.parse[c]);
            const int slot = static_cast<int>(pos - "xyzRGB");
            bool ok = slot < 3 ? ToDouble(fields[c], xyz[slot]) : ToColour(fields[c], rgb[slot - 3]);
            if (!ok)
                return las::Fail(kTool, args.input + ":" + std::to_string(lineNo) + ": bad value '" +
                                            std::string(fields[c]) + "'");
        }
        // Only the first point sets the offset, each axis rounded down to a multiple of 1000: x =
        // -3954321.7 gives an offset of -3955000, leaving 678.3.
        if (h.pointCount == 0)
            for (int k = 0; k < 3; ++k)
                h.offset[k] = std::floor(xyz[k] / 1000.0) * 1000.0;
        unsigned char rec[26] = {};
        for (int k = 0; k < 3; ++k) {
            // Written as !(fabs(q) <= ...) so that NaN is refused too; at scale 0.01 a coordinate
            // may lie about 21474836 units from the offset.
            const double q = std::round((xyz[k] - h.offset[k]) / h.scale[k]);
            if (!(std::fabs(q) <= 2147483647.0))
                return las::Fail(kTool, args.input + ":" + std::to_string(lineNo) +
                                            ": coordinate out of range for the scale");
            const std::int32_t v = static_cast<std::int32_t>(q);
            std::memcpy(rec + 4 * k, &v, 4);
            // The bounds use the value the record reproduces, so the header's min and max match
            // the stored points.
            const double stored = v * h.scale[k] + h.offset[k];
            lo[k] = std::min(lo[k], stored);
            hi[k] = std::max(hi[k], stored);
        }
        rec[14] = 0x09;  // return 1 of 1
        std::memcpy(rec + 20, rgb, sizeof rgb);
        records.append(reinterpret_cast<const char*>(rec), sizeof rec);
        // The first point past the 32-bit count of a LAS 1.2 header ends the conversion.
        if (++h.pointCount > std::numeric_limits<std::uint32_t>::max())
            return las::Fail(kTool, "more points than LAS 1.2 can hold");
        // Flushing every 8 MiB (8388608 bytes, about 322638 records) keeps memory bounded for
        // large inputs.
        if (records.size() >= (8u << 20)) {
            if (!out.Write(records))
                return las::Fail(kTool, "cannot write " + args.output);
            records.clear();
        }
    }
    ::close(fd);
    if (src.Failed())
        return las::Fail(kTool, args.input + ": read error");
    // With no points, lo and hi keep their start values and are not copied.
    if (h.pointCount > 0)
        for (int k = 0; k < 3; ++k) {
            h.min[k] = lo[k];
            h.max[k] = hi[k];
        }
    const std::vector<unsigned char> header = las::BuildHeader(h);
    // The header can only be written last, after every record, because it carries the final count
    // and bounds; Commit runs only if all the writes succeed.
    if (!out.Write(records) || !out.WriteAt(header.data(), header.size(), 0) || !out.Commit())
        return las::Fail(kTool, "cannot write " + args.output);
    return 0;
}
