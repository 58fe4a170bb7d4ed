#include "view/cloudio/PlyCloudReader.h"

#include "platform/Services.h"
#include "view/cloudio/CloudMessages.h"
#include "view/cloudio/CloudOps.h"
#include "view/cloudio/FileUtil.h"
#include "view/cloudio/HugePages.h"
#include "view/cloudio/LineSource.h"
#include "view/cloudio/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace cloudio {

namespace {

enum class Type { Int8, UInt8, Int16, UInt16, Int32, UInt32, Float32, Float64 };

bool TypeFromName(const std::string& n, Type& t)
{
    static const std::pair<const char*, Type> names[] = {
        {"char", Type::Int8},     {"int8", Type::Int8},       {"uchar", Type::UInt8},   {"uint8", Type::UInt8},
        {"short", Type::Int16},   {"int16", Type::Int16},     {"ushort", Type::UInt16}, {"uint16", Type::UInt16},
        {"int", Type::Int32},     {"int32", Type::Int32},     {"uint", Type::UInt32},   {"uint32", Type::UInt32},
        {"float", Type::Float32}, {"float32", Type::Float32}, {"double", Type::Float64}, {"float64", Type::Float64}};
    for (const auto& [name, type] : names)
        if (n == name) {
            t = type;
            return true;
        }
    return false;
}

std::size_t SizeOf(Type t)
{
    switch (t) {
    case Type::Int8: case Type::UInt8: return 1;
    case Type::Int16: case Type::UInt16: return 2;
    case Type::Int32: case Type::UInt32: case Type::Float32: return 4;
    case Type::Float64: return 8;
    }
    return 0;
}

struct Property {
    std::string name;
    Type type = Type::Float32;
    bool list = false;
    std::size_t offset = 0;  // within a binary row
};

struct Element {
    std::string name;
    std::uint64_t count = 0;
    std::vector<Property> props;
    bool HasList() const
    {
        return std::any_of(props.begin(), props.end(), [](const Property& p) { return p.list; });
    }
    std::size_t RowBytes() const
    {
        std::size_t n = 0;
        for (const Property& p : props)
            n += SizeOf(p.type);
        return n;
    }
};

enum class Format { Ascii, BinaryLE, BinaryBE };

struct Header {
    Format format = Format::Ascii;
    std::vector<Element> elements;
    std::uint64_t dataStart = 0;
};

bool ReadHeader(LineSource& src, Header& h)
{
    std::string_view line;
    if (!src.NextLine(line) || line != "ply")
        return false;
    bool haveFormat = false;
    while (src.NextLine(line)) {
        std::istringstream in{std::string(line)};
        std::string word;
        in >> word;
        if (word == "format") {
            std::string f;
            in >> f;
            if (f == "ascii") h.format = Format::Ascii;
            else if (f == "binary_little_endian") h.format = Format::BinaryLE;
            else if (f == "binary_big_endian") h.format = Format::BinaryBE;
            else return false;
            haveFormat = true;
        } else if (word == "element") {
            Element e;
            if (!(in >> e.name >> e.count))
                return false;
            h.elements.push_back(e);
        } else if (word == "property") {
            if (h.elements.empty())
                return false;
            Property p;
            std::string type;
            in >> type;
            if (type == "list") {
                std::string countType, itemType;
                Type ct, it;
                if (!(in >> countType >> itemType) || !TypeFromName(countType, ct) || !TypeFromName(itemType, it))
                    return false;
                p.list = true;
            } else if (!TypeFromName(type, p.type)) {
                return false;
            }
            if (!(in >> p.name))
                return false;
            Element& e = h.elements.back();
            p.offset = e.RowBytes();
            e.props.push_back(p);
        } else if (word == "end_header") {
            h.dataStart = src.Position();
            return haveFormat;
        } else if (word != "comment" && word != "obj_info" && !word.empty()) {
            return false;
        }
    }
    return false;
}

// The vertex element's wanted properties; -1 where absent.
struct VertexLayout {
    int x = -1, y = -1, z = -1, r = -1, g = -1, b = -1;
};

VertexLayout FindVertexProps(const Element& v)
{
    VertexLayout l;
    for (int i = 0; i < static_cast<int>(v.props.size()); ++i) {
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

template <class T>
T Load(const char* p, bool swap)
{
    T v;
    if (!swap) {
        std::memcpy(&v, p, sizeof v);
    } else {
        char tmp[sizeof(T)];
        for (std::size_t i = 0; i < sizeof(T); ++i)
            tmp[i] = p[sizeof(T) - 1 - i];
        std::memcpy(&v, tmp, sizeof v);
    }
    return v;
}

double Scalar(const char* p, Type t, bool swap)
{
    switch (t) {
    case Type::Int8: return static_cast<std::int8_t>(*p);
    case Type::UInt8: return static_cast<std::uint8_t>(*p);
    case Type::Int16: return Load<std::int16_t>(p, swap);
    case Type::UInt16: return Load<std::uint16_t>(p, swap);
    case Type::Int32: return Load<std::int32_t>(p, swap);
    case Type::UInt32: return Load<std::uint32_t>(p, swap);
    case Type::Float32: return Load<float>(p, swap);
    case Type::Float64: return Load<double>(p, swap);
    }
    return 0.0;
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

    void FromValues(const double* vals, Point& out) const
    {
        out.x = static_cast<float>(vals[l.x] - origin.x());
        out.y = static_cast<float>(vals[l.y] - origin.y());
        out.z = static_cast<float>(vals[l.z] - origin.z());
        out.r = l.r >= 0 ? Channel(vals[l.r], vertex->props[l.r].type) : 0;
        out.g = l.g >= 0 ? Channel(vals[l.g], vertex->props[l.g].type) : 0;
        out.b = l.b >= 0 ? Channel(vals[l.b], vertex->props[l.b].type) : 0;
        out.a = 255;
    }

    void FromRow(const char* row, Point& out) const
    {
        double vals[6];
        const int idx[6] = {l.x, l.y, l.z, l.r, l.g, l.b};
        for (int k = 0; k < 6; ++k)
            vals[k] = idx[k] >= 0 ? Scalar(row + vertex->props[idx[k]].offset, vertex->props[idx[k]].type, swap) : 0.0;
        out.x = static_cast<float>(vals[0] - origin.x());
        out.y = static_cast<float>(vals[1] - origin.y());
        out.z = static_cast<float>(vals[2] - origin.z());
        out.r = l.r >= 0 ? Channel(vals[3], vertex->props[l.r].type) : 0;
        out.g = l.g >= 0 ? Channel(vals[4], vertex->props[l.g].type) : 0;
        out.b = l.b >= 0 ? Channel(vals[5], vertex->props[l.b].type) : 0;
        out.a = 255;
    }
};

bool ReadBinaryVertices(int fd, std::uint64_t start, const Element& v, Converter& conv, Cloud& cloud)
{
    const std::size_t row = v.RowBytes();
    const std::size_t n = static_cast<std::size_t>(v.count);
    if (n == 0)
        return true;
    const auto& px = v.props[conv.l.x];
    // Double coordinates are kept relative to the first vertex so that floats keep precision.
    if (px.type == Type::Float64 || v.props[conv.l.y].type == Type::Float64 || v.props[conv.l.z].type == Type::Float64) {
        std::vector<char> first(row);
        if (!ReadAt(fd, first.data(), row, start))
            return false;
        conv.origin = Offset(Scalar(first.data() + px.offset, px.type, conv.swap),
                             Scalar(first.data() + v.props[conv.l.y].offset, v.props[conv.l.y].type, conv.swap),
                             Scalar(first.data() + v.props[conv.l.z].offset, v.props[conv.l.z].type, conv.swap));
    }
    ReserveHuge(cloud.points, n);
    cloud.points.resize(n);
    std::atomic<bool> failed{false};
    constexpr std::size_t kChunkBytes = 4u << 20;
    const std::size_t rowsPerChunk = std::max<std::size_t>(1, kChunkBytes / row);
    ParallelRanges(n, 1u << 16, [&](std::size_t, std::size_t b, std::size_t e) {
        std::vector<char> buf(std::min(e - b, rowsPerChunk) * row);
        for (std::size_t i = b; i < e && !failed; i += rowsPerChunk) {
            const std::size_t rows = std::min(rowsPerChunk, e - i);
            if (!ReadAt(fd, buf.data(), rows * row, start + static_cast<std::uint64_t>(i) * row)) {
                failed = true;
                return;
            }
            for (std::size_t k = 0; k < rows; ++k)
                conv.FromRow(buf.data() + k * row, cloud.points[i + k]);
        }
    });
    return !failed;
}

// Splits an ASCII row at blanks into numbers.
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
        if (r.ec != std::errc() || !std::isfinite(v) || (r.ptr < e && *r.ptr != ' ' && *r.ptr != '\t'))
            return false;
        vals.push_back(v);
        p = r.ptr;
    }
    return true;
}

bool ReadAsciiVertices(LineSource& src, const Header& h, std::size_t vertexIndex, Converter& conv, Cloud& cloud)
{
    std::string_view line;
    for (std::size_t i = 0; i < vertexIndex; ++i)
        for (std::uint64_t k = 0; k < h.elements[i].count; ++k)
            if (!src.NextLine(line))
                return false;
    const Element& v = h.elements[vertexIndex];
    ReserveHuge(cloud.points, static_cast<std::size_t>(v.count));
    cloud.points.resize(static_cast<std::size_t>(v.count));
    std::vector<double> vals;
    for (std::size_t i = 0; i < cloud.points.size(); ++i) {
        if (!src.NextLine(line) || !ParseAsciiRow(line, vals) || vals.size() < v.props.size())
            return false;
        if (i == 0)
            conv.origin = Offset(vals[conv.l.x], vals[conv.l.y], vals[conv.l.z]);
        conv.FromValues(vals.data(), cloud.points[i]);
    }
    return true;
}

bool LoadInto(int fd, Cloud& cloud, Offset& origin)
{
    LineSource src(fd);
    Header h;
    if (!ReadHeader(src, h))
        return false;
    std::size_t vi = 0;
    std::uint64_t skipBytes = 0;
    while (vi < h.elements.size() && h.elements[vi].name != "vertex") {
        if (h.format != Format::Ascii && h.elements[vi].HasList())
            return false;  // rows of unknown length before the vertices
        skipBytes += h.elements[vi].count * h.elements[vi].RowBytes();
        ++vi;
    }
    if (vi == h.elements.size())
        return false;
    const Element& v = h.elements[vi];
    Converter conv{&v, FindVertexProps(v), h.format == Format::BinaryBE};
    if (conv.l.x < 0 || conv.l.y < 0 || conv.l.z < 0)
        return false;
    bool ok;
    if (h.format == Format::Ascii) {
        ok = ReadAsciiVertices(src, h, vi, conv, cloud);
    } else {
        if (v.HasList())
            return false;
        ok = ReadBinaryVertices(fd, h.dataStart + skipBytes, v, conv, cloud);
    }
    origin = conv.origin;
    return ok;
}

}  // namespace

std::optional<LoadedCloud> LoadPlyCloud(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    struct stat info {};
    bool ok = fd >= 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    LoadedCloud result;
    result.cloud.reset(new Cloud);
    Offset origin = Offset::Zero();
    try {
        ok = ok && LoadInto(fd, *result.cloud, origin);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (fd >= 0)
        ::close(fd);
    if (!ok) {
        result.cloud.reset();
        platform::Message(msg::kLoadFailed);
        return std::nullopt;
    }
    Cloud& c = *result.cloud;
    c.width = static_cast<std::uint32_t>(c.points.size());
    c.height = 1;
    c.is_dense = true;
    result.offset = origin + CenterCloud(c);
    return result;
}

}  // namespace cloudio
