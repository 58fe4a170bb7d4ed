#include "view/cloudio/PlyCloudReader.h"

#include "platform/Services.h"
#include "view/cloudio/CloudMessages.h"
#include "view/cloudio/CloudOps.h"
#include "view/cloudio/FileUtil.h"
#include "view/cloudio/HugePages.h"
#include "view/cloudio/LineSource.h"
#include "view/cloudio/LoadProgress.h"
#include "view/cloudio/ParallelFor.h"
#include "view/cloudio/PlyFormat.h"
#include "view/cloudio/PlySourceRows.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace cloudio {

namespace {

using ply::Element;
using ply::Format;
using ply::Header;
using ply::Property;
using ply::Scalar;
using ply::Type;

// A value that single precision cannot hold (1e300, inf, nan) makes the file unreadable.
inline bool FitsFloat(double v) { return std::fabs(v) <= static_cast<double>(std::numeric_limits<float>::max()); }

// The vertex element's wanted properties; -1 where absent.
struct VertexLayout {
    int x = -1, y = -1, z = -1, r = -1, g = -1, b = -1;
};

VertexLayout FindVertexProps(const Element& v)
{
    VertexLayout l;
    for (int i = 0; i < static_cast<int>(v.props.size()); ++i) {
        if (v.props[i].list)
            continue;  // a list named like a coordinate is no coordinate
        const std::string& n = v.props[i].name;
        if (n == "x") l.x = i;
        else if (n == "y") l.y = i;
        else if (n == "z") l.z = i;
        else if (n == "red" || n == "diffuse_red") l.r = i;
        else if (n == "green" || n == "diffuse_green") l.g = i;
        else if (n == "blue" || n == "diffuse_blue") l.b = i;
    }
    return l;
}

// A colour value of any type as 8 bits: 16-bit integers keep their high byte, floating
// values run from 0 to 1.
std::uint8_t Channel(double v, Type t)
{
    if (t == Type::Float32 || t == Type::Float64)
        v *= 255.0;
    else if (t == Type::UInt16 || t == Type::Int16)
        v /= 256.0;
    if (!(v > 0.0))
        return 0;
    return v >= 255.0 ? 255 : static_cast<std::uint8_t>(v);
}

struct Converter {
    const Element* vertex;
    VertexLayout l;
    bool swap;
    Offset origin = Offset::Zero();

    // vals: x, y, z, red, green, blue (0 where absent). False for a value beyond single precision,
    // also once the first vertex is subtracted: two far-apart values may still overflow a float.
    bool FromValues(const double* vals, Point& out) const
    {
        const double rel[3] = {vals[0] - origin.x(), vals[1] - origin.y(), vals[2] - origin.z()};
        for (int k = 0; k < 6; ++k)
            if (!FitsFloat(vals[k]) || (k < 3 && !FitsFloat(rel[k])))
                return false;
        out.x = static_cast<float>(rel[0]);
        out.y = static_cast<float>(rel[1]);
        out.z = static_cast<float>(rel[2]);
        out.r = l.r >= 0 ? Channel(vals[3], vertex->props[l.r].type) : 0;
        out.g = l.g >= 0 ? Channel(vals[4], vertex->props[l.g].type) : 0;
        out.b = l.b >= 0 ? Channel(vals[5], vertex->props[l.b].type) : 0;
        out.a = 255;
        return true;
    }

    // A binary row whose properties start at offsets.
    bool FromRow(const char* row, const std::size_t* offsets, Point& out) const
    {
        double vals[6];
        const int idx[6] = {l.x, l.y, l.z, l.r, l.g, l.b};
        for (int k = 0; k < 6; ++k)
            vals[k] = idx[k] >= 0 ? Scalar(row + offsets[idx[k]], vertex->props[idx[k]].type, swap) : 0.0;
        return FromValues(vals, out);
    }

    // An ASCII row split into numbers: tokens[k] is where property k's value stands.
    bool FromTokens(const double* tokens, const std::size_t* at, Point& out) const
    {
        double vals[6];
        const int idx[6] = {l.x, l.y, l.z, l.r, l.g, l.b};
        for (int k = 0; k < 6; ++k)
            vals[k] = idx[k] >= 0 ? tokens[at[idx[k]]] : 0.0;
        return FromValues(vals, out);
    }

    bool DoubleCoordinates() const
    {
        return vertex->props[l.x].type == Type::Float64 || vertex->props[l.y].type == Type::Float64 ||
               vertex->props[l.z].type == Type::Float64;
    }
    // Double coordinates are kept relative to the first vertex so that floats keep precision.
    void OriginFromFirstRow(const char* row, const std::size_t* offsets)
    {
        if (!DoubleCoordinates())
            return;
        double xyz[3];
        const int idx[3] = {l.x, l.y, l.z};
        for (int k = 0; k < 3; ++k)
            xyz[k] = Scalar(row + offsets[idx[k]], vertex->props[idx[k]].type, swap);
        if (FitsFloat(xyz[0]) && FitsFloat(xyz[1]) && FitsFloat(xyz[2]))
            origin = Offset(xyz[0], xyz[1], xyz[2]);
    }
};

// Rows between two looks at the cancel flag where rows are read one after the other.
constexpr std::uint64_t kRowsPerCheck = 1 << 16;

bool Stopped(LoadProgress* progress) { return progress && progress->Cancelled(); }

// Before row i of n read one after the other: every kRowsPerCheck rows counts the next ones
// and looks at the cancel flag; false once cancelled.
bool GoOn(LoadProgress* progress, std::uint64_t i, std::uint64_t n)
{
    if (!progress || i % kRowsPerCheck != 0)
        return true;
    if (progress->Cancelled())
        return false;
    progress->Add(std::min(kRowsPerCheck, n - i));
    return true;
}

// Rows of one length, read on every core.
bool ReadFixedVertices(int fd, std::uint64_t start, std::uint64_t fileSize, const Element& v, Converter& conv,
                       Cloud& cloud, LoadProgress* progress)
{
    const std::size_t row = v.MinRowBytes();
    std::uint64_t bytes;
    // The declared count must fit in the file before anything is allocated for it.
    if (row == 0 || __builtin_mul_overflow(v.count, static_cast<std::uint64_t>(row), &bytes) ||
        bytes > fileSize - std::min(start, fileSize))
        return false;
    const std::size_t n = static_cast<std::size_t>(v.count);
    if (n == 0)
        return true;
    std::vector<std::size_t> offsets;
    for (const Property& p : v.props)
        offsets.push_back(p.offset);
    {
        std::vector<char> first(row);
        if (!ReadAt(fd, first.data(), row, start))
            return false;
        conv.OriginFromFirstRow(first.data(), offsets.data());
    }
    ReserveHuge(cloud.points, n);
    cloud.points.resize(n);
    std::atomic<bool> failed{false};
    constexpr std::size_t kChunkBytes = 4u << 20;
    const std::size_t rowsPerChunk = std::max<std::size_t>(1, kChunkBytes / row);
    ParallelRanges(n, 1u << 16, [&](std::size_t, std::size_t b, std::size_t e) {
        std::vector<char> buf(std::min(e - b, rowsPerChunk) * row);
        for (std::size_t i = b; i < e && !failed; i += rowsPerChunk) {
            if (Stopped(progress)) {
                failed = true;
                return;
            }
            const std::size_t rows = std::min(rowsPerChunk, e - i);
            if (!ReadAt(fd, buf.data(), rows * row, start + static_cast<std::uint64_t>(i) * row)) {
                failed = true;
                return;
            }
            for (std::size_t k = 0; k < rows; ++k)
                if (!conv.FromRow(buf.data() + k * row, offsets.data(), cloud.points[i + k])) {
                    failed = true;
                    return;
                }
            if (progress)
                progress->Add(rows);
        }
    });
    return !failed;
}

// Rows whose lists make them differ in length: one after the other.
bool ReadListVertices(ply::RowScanner& rows, std::uint64_t fileSize, const Element& v, Converter& conv, Cloud& cloud,
                      LoadProgress* progress)
{
    // Every row holds at least its scalars and list counts: a count the file cannot hold fails
    // before anything is allocated.
    if (v.count > fileSize / std::max<std::size_t>(1, v.MinRowBytes()))
        return false;
    const std::size_t n = static_cast<std::size_t>(v.count);
    ReserveHuge(cloud.points, n);
    cloud.points.resize(n);
    std::string_view row;
    const std::size_t* offsets;
    for (std::size_t i = 0; i < n; ++i) {
        if (!GoOn(progress, i, n) || !rows.Next(v, row, offsets))
            return false;
        if (i == 0)
            conv.OriginFromFirstRow(row.data(), offsets);
        if (!conv.FromRow(row.data(), offsets, cloud.points[i]))
            return false;
    }
    return true;
}

// Splits an ASCII row at blanks into numbers; false for anything else, and for a number that
// single precision cannot hold.
bool ParseAsciiRow(std::string_view line, std::vector<double>& vals)
{
    vals.clear();
    const char* p = line.data();
    const char* const e = p + line.size();
    while (p < e) {
        while (p < e && (*p == ' ' || *p == '\t'))
            ++p;
        if (p == e)
            break;
        double v;
        auto r = std::from_chars(p, e, v, std::chars_format::general);
        if (r.ec != std::errc() || !FitsFloat(v) || (r.ptr < e && *r.ptr != ' ' && *r.ptr != '\t'))
            return false;
        vals.push_back(v);
        p = r.ptr;
    }
    return true;
}

// Where each property's value stands among an ASCII row's numbers: a list is its count followed
// by that many items. False when the row is too short for what it declares.
bool AsciiPositions(const Element& v, const std::vector<double>& vals, std::vector<std::size_t>& at)
{
    at.resize(v.props.size());
    std::size_t t = 0;
    for (std::size_t k = 0; k < v.props.size(); ++k) {
        if (t >= vals.size())
            return false;
        at[k] = t;
        if (!v.props[k].list) {
            ++t;
            continue;
        }
        const double items = vals[t];
        if (!(items >= 0) || items != std::floor(items) || items > static_cast<double>(vals.size() - t - 1))
            return false;
        t += 1 + static_cast<std::size_t>(items);
    }
    return true;
}

bool ReadAsciiVertices(LineSource& src, std::uint64_t fileSize, const Header& h, std::size_t vertexIndex,
                       Converter& conv, Cloud& cloud, LoadProgress* progress)
{
    std::string_view line;
    for (std::size_t i = 0; i < vertexIndex; ++i)
        for (std::uint64_t k = 0; k < h.elements[i].count; ++k)
            if (!src.NextLine(line))
                return false;
    const Element& v = h.elements[vertexIndex];
    // The cloud grows as rows are read; room up front only for as many rows as the rest of the
    // file could hold (two characters per number at the least).
    const std::uint64_t left = fileSize - std::min(fileSize, src.Position());
    ReserveHuge(cloud.points, static_cast<std::size_t>(std::min<std::uint64_t>(v.count, left / (2 * v.props.size()))));
    const bool lists = v.HasList();
    std::vector<std::size_t> at(v.props.size());
    for (std::size_t k = 0; k < at.size(); ++k)
        at[k] = k;
    std::vector<double> vals;
    Point p;
    for (std::uint64_t i = 0; i < v.count; ++i) {
        if (!GoOn(progress, i, v.count) || !src.NextLine(line) || !ParseAsciiRow(line, vals))
            return false;
        if (lists ? !AsciiPositions(v, vals, at) : vals.size() < v.props.size())
            return false;
        if (i == 0)
            conv.origin = Offset(vals[at[conv.l.x]], vals[at[conv.l.y]], vals[at[conv.l.z]]);
        if (!conv.FromTokens(vals.data(), at.data(), p))
            return false;
        cloud.points.push_back(p);
    }
    return true;
}

// The header's bytes and the digest of the rows read, for a save that copies the rows of this file.
std::shared_ptr<PlySource> DescribeSource(int fd, const std::string& path, const Header& h, std::size_t vertexIndex,
                                          std::uint64_t rowsDigest)
{
    auto source = std::make_shared<PlySource>();
    source->path = path;
    source->header.resize(static_cast<std::size_t>(h.dataStart));
    if (!ReadAt(fd, source->header.data(), source->header.size(), 0))
        return nullptr;
    source->vertexCount = h.elements[vertexIndex].count;
    source->rowsDigest = rowsDigest;
    return source;
}

bool LoadInto(int fd, const std::string& path, const struct stat& info, LoadedCloud& loaded, Offset& origin,
              LoadProgress* progress)
{
    const std::uint64_t fileSize = static_cast<std::uint64_t>(info.st_size);
    LineSource src(fd);
    Header h;
    if (!ReadHeader(src, h))
        return false;
    const int found = h.Find("vertex");
    if (found < 0)
        return false;
    const std::size_t vi = static_cast<std::size_t>(found);
    const Element& v = h.elements[vi];
    Converter conv{&v, FindVertexProps(v), h.format == Format::BinaryBE};
    if (conv.l.x < 0 || conv.l.y < 0 || conv.l.z < 0)
        return false;
    if (progress)
        progress->total = v.count;
    Cloud& cloud = *loaded.cloud;
    bool ok;
    if (h.format == Format::Ascii) {
        ok = ReadAsciiVertices(src, fileSize, h, vi, conv, cloud, progress);
    } else {
        ply::RowScanner rows(fd, h.dataStart, fileSize, conv.swap);
        for (std::size_t i = 0; i < vi; ++i)
            if (!rows.SkipElement(h.elements[i]))
                return false;
        if (!v.HasList()) {
            ok = ReadFixedVertices(fd, rows.Position(), fileSize, v, conv, cloud, progress);
        } else {
            rows.StartDigest();
            ok = ReadListVertices(rows, fileSize, v, conv, cloud, progress);
            if (ok)
                loaded.plySource = DescribeSource(fd, path, h, vi, rows.Digest());
        }
    }
    origin = conv.origin;
    return ok;
}

}  // namespace

PlyLoad ReadPlyCloud(const std::string& path, LoadedCloud& out, LoadProgress* progress)
{
    out = LoadedCloud();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    bool ok = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    LoadedCloud result;
    Offset origin = Offset::Zero();
    try {
        result.cloud.reset(new Cloud);
        ok = ok && !Stopped(progress) && LoadInto(fd, AbsolutePath(path), info, result, origin, progress);
    } catch (const std::exception&) {
        ok = false;  // above all a count no allocation can hold (std::bad_alloc, std::length_error)
    }
    if (fd >= 0)
        ::close(fd);
    if (Stopped(progress))
        return PlyLoad::Cancelled;
    if (!ok)
        return PlyLoad::Failed;
    Cloud& c = *result.cloud;
    c.width = static_cast<std::uint32_t>(c.points.size());
    c.height = 1;
    c.is_dense = true;
    result.offset = origin + CenterCloud(c);
    out = std::move(result);
    return PlyLoad::Loaded;
}

std::optional<LoadedCloud> LoadPlyCloud(const std::string& path)
{
    LoadedCloud loaded;
    if (ReadPlyCloud(path, loaded, nullptr) != PlyLoad::Loaded) {
        platform::Message(msg::kLoadFailed);
        return std::nullopt;
    }
    return loaded;
}

}  // namespace cloudio
