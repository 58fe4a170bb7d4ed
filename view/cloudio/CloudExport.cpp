/*
 * Writes a cloud with its offset added back, as text, binary PLY, binary PCD, or LAS through an
 * external tool. WriteFormatted is shared by every writer: it cuts the points into steps of about
 * a million, has the workers format each step into one string per part, and then writes those
 * strings in part order to a platform::AtomicFile. A writer calls Commit only after every write
 * has succeeded. SaveCloudByExtension picks the writer from the path's extension. SaveCloud,
 * ExportTextCloud and ExportLasCloud turn its result into a message through Report.
 */
#include "view/cloudio/CloudExport.h"

#include "platform/Services.h"
#include "view/cloudio/CloudMessages.h"
#include "view/cloudio/FileUtil.h"
#include "view/cloudio/NumberText.h"
#include "view/cloudio/ParallelFor.h"

#include <cstring>
#include <filesystem>
#include <vector>

namespace cloudio {

namespace {

// The exchange text's name inside the scratch folder; the LAS tool is given this relative name, so
// it must run with the scratch folder as its working directory.
constexpr const char* kExchangeName = "~tmp_data.xyz";

// Formats the points step by step, each step on every core, and writes the pieces in order.
// False when writing fails or memory runs out.
template <class Fmt>
bool WriteFormatted(platform::AtomicFile& out, std::size_t count, Fmt&& fmt)
try {
    // A step of 1,048,576 points bounds the memory held in the part strings; 2,500,000 points run
    // as three steps, the last one of 402,848 points.
    constexpr std::size_t kStep = 1u << 20;
    // One string per part index that ParallelRanges passes, so those indices must stay below
    // WorkerCount(); each worker touches only its own string, so no locking is needed.
    std::vector<std::string> parts(WorkerCount());
    for (std::size_t b = 0; b < count; b += kStep) {
        const std::size_t e = std::min(count, b + kStep);
        // Ranges are given to parts in pieces of at least 16,384 points, and i is shifted by b
        // because the ranges count from the start of the step.
        ParallelRanges(e - b, 1u << 14, [&](std::size_t part, std::size_t pb, std::size_t pe) {
            std::string& s = parts[part];
            s.clear();
            for (std::size_t i = b + pb; i < b + pe; ++i)
                fmt(i, s);
        });
        // This waits until the whole step is formatted; writing the strings in index order then
        // keeps the points in the order in which they were cut.
        for (std::string& s : parts) {
            if (!out.Write(s))
                return false;
            // Clearing after writing matters for a part that gets no range in a later, shorter
            // step: otherwise its old text would be written a second time.
            s.clear();
        }
    }
    return true;
} catch (const std::bad_alloc&) {
    return false;
}

// Appends the value's bytes in the machine's own byte order; memcpy copies them without reading
// the value through a char pointer.
template <class T>
void AppendRaw(std::string& s, T v)
{
    char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    s.append(b, sizeof(T));
}

// Compares the whole extension with each name exactly, so a mixed case such as ".Ply" matches none
// of them.
bool HasSuffix(const std::string& ext, std::initializer_list<const char*> names)
{
    for (const char* n : names)
        if (ext == n)
            return true;
    return false;
}

}  // namespace

bool WriteTextCloud(const Cloud& cloud, const Offset& offset, const std::string& path, const TextExportFormat& format)
{
    platform::AtomicFile out(path);
    bool ok = WriteFormatted(out, cloud.points.size(), [&](std::size_t i, std::string& s) {
        const Point& p = cloud.points[i];
        const Eigen::Vector3d a = Absolute(p, offset);
        // With the survey order the first column is y, for example a point at x 10, y 20 gives the
        // line "20.000000,10.000000,z".
        AppendFixed(s, format.survey ? a.y() : a.x(), 6);
        s += ',';
        AppendFixed(s, format.survey ? a.x() : a.y(), 6);
        s += ',';
        AppendFixed(s, a.z(), 6);
        if (format.withColor) {
            // The packed colour keeps red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7;
            // 0x00FF8000 is written as ",255,128,0".
            const std::uint32_t rgb = p.rgba;
            for (int shift : {16, 8, 0}) {
                s += ',';
                AppendInt(s, (rgb >> shift) & 0xFFu);
            }
        }
        s += "\r\n";
    });
    // The && skips Commit after a failed write, so the file at path is replaced only when every
    // piece was written.
    return ok && out.Commit();
}

namespace {

// A binary file of the header and, per point, the absolute x, y, z as Coordinate (summed in
// double, rounded once) followed by the colour as `colour` appends it.
template <class Coordinate, class Colour>
bool WriteBinaryCloud(const Cloud& cloud, const Offset& offset, const std::string& path, const std::string& header,
                      Colour&& colour)
{
    platform::AtomicFile out(path);
    out.Write(header);
    bool ok = WriteFormatted(out, cloud.points.size(), [&](std::size_t i, std::string& s) {
        const Point& p = cloud.points[i];
        const Eigen::Vector3d a = Absolute(p, offset);
        // Each coordinate is summed in double by Absolute and then converted once to Coordinate; a
        // float loses the millimetres of large absolute values, which double keeps.
        AppendRaw(s, static_cast<Coordinate>(a.x()));
        AppendRaw(s, static_cast<Coordinate>(a.y()));
        AppendRaw(s, static_cast<Coordinate>(a.z()));
        colour(p, s);
    });
    return ok && out.Commit();
}

}  // namespace

bool WritePlyCloud(const Cloud& cloud, const Offset& offset, const std::string& path)
{
    const std::string header = "ply\nformat binary_little_endian 1.0\nelement vertex " +
                               std::to_string(cloud.points.size()) +
                               "\nproperty double x\nproperty double y\nproperty double z\n"
                               "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n";
    // Each vertex is 27 bytes: three doubles and three one-byte colours, in the order the header
    // declares.
    return WriteBinaryCloud<double>(cloud, offset, path, header, [](const Point& p, std::string& s) {
        AppendRaw(s, p.r);
        AppendRaw(s, p.g);
        AppendRaw(s, p.b);
    });
}

bool WritePcdCloud(const Cloud& cloud, const Offset& offset, const std::string& path)
{
    const std::string n = std::to_string(cloud.points.size());
    // What PCL's own binary writer gives for PointXYZRGB, so that every PCL-based tool reads it:
    // single-precision coordinates and the packed colour as an unsigned "rgb".
    const std::string header = "# .PCD v0.7 - Point Cloud Data file format\nVERSION 0.7\nFIELDS x y z rgb\n"
                               "SIZE 4 4 4 4\nTYPE F F F U\nCOUNT 1 1 1 1\nWIDTH " + n +
                               "\nHEIGHT 1\nVIEWPOINT 0 0 0 1 0 0 0\nPOINTS " + n + "\nDATA binary\n";
    // Each point is 16 bytes: three floats and the packed 32-bit colour, matching "SIZE 4 4 4 4".
    return WriteBinaryCloud<float>(cloud, offset, path, header,
                                   [](const Point& p, std::string& s) { AppendRaw(s, p.rgba); });
}

bool WriteLasCloud(const Cloud& cloud, const Offset& offset, const std::string& path)
{
    platform::ScratchFolder scratch;
    // {false, true} writes x,y,z in that order with r,g,b, which is the column order "-parse
    // xyzRGB" reads.
    if (!scratch.ok() || !WriteTextCloud(cloud, offset, scratch.File(kExchangeName), {false, true}))
        return false;
    // The tool runs in the scratch folder, so a relative target would be resolved there instead of
    // from the caller's directory.
    const std::string target = AbsolutePath(path);
    const int rc = platform::Programs().RunAndWait(
        platform::AppDir() + "lastools/txt2las64",
        {"-i", kExchangeName, "-o", target, "-parse", "xyzRGB", "-set_scale", "0.001", "0.001", "0.001"},
        scratch.Path());
    std::error_code ec;
    // The tool must exit with 0 and leave a regular file. The error_code overload turns a
    // filesystem error into false instead of an exception.
    return rc == 0 && std::filesystem::is_regular_file(target, ec);
}

SaveResult SaveCloudByExtension(const Cloud* cloud, const Offset& offset, const std::string& path)
{
    if (!cloud)
        return SaveResult::NoCloud;
    // The extension is everything from the last dot, dot included; a path with no dot gives an
    // empty extension, which matches no format and fails.
    const std::size_t dot = path.rfind('.');
    const std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
    bool ok = false;
    if (HasSuffix(ext, {".PLY", ".ply"}))
        ok = WritePlyCloud(*cloud, offset, path);
    else if (HasSuffix(ext, {".PCD", ".pcd"}))
        ok = WritePcdCloud(*cloud, offset, path);
    else if (HasSuffix(ext, {".LAS", ".las", ".LAZ", ".laz"}))
        ok = WriteLasCloud(*cloud, offset, path);
    return ok ? SaveResult::Saved : SaveResult::Failed;
}

namespace {

bool Report(SaveResult r)
{
    // Each case shows its message and returns whether the save succeeded.
    switch (r) {
    case SaveResult::Saved: platform::Message(msg::kSaveDone); return true;
    case SaveResult::NoCloud: platform::Message(msg::kNoCloud); return false;
    case SaveResult::Failed: platform::Message(msg::kSaveFailed); return false;
    }
    // Reached only for a value outside the three enumerators.
    return false;
}

SaveResult ResultOf(const Cloud* cloud, bool written)
{
    // A null cloud always gives NoCloud; the callers put cloud && before the writer, so no writer
    // is ever called through a null pointer.
    return !cloud ? SaveResult::NoCloud : written ? SaveResult::Saved : SaveResult::Failed;
}

}  // namespace

bool SaveCloud(const Cloud* cloud, const Offset& offset, const std::string& path)
{
    return Report(SaveCloudByExtension(cloud, offset, path));
}

bool ExportTextCloud(const Cloud* cloud, const Offset& offset, const std::string& path, const TextExportFormat& format)
{
    return Report(ResultOf(cloud, cloud && WriteTextCloud(*cloud, offset, path, format)));
}

bool ExportLasCloud(const Cloud* cloud, const Offset& offset, const std::string& path)
{
    return Report(ResultOf(cloud, cloud && WriteLasCloud(*cloud, offset, path)));
}

}  // namespace cloudio
