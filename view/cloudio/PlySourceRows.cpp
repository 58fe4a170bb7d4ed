#include "view/cloudio/PlySourceRows.h"

#include "view/cloudio/FileUtil.h"
#include "view/cloudio/LineSource.h"
#include "view/cloudio/PlyFormat.h"

#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

namespace cloudio {

namespace {

std::int64_t MtimeNs(const struct stat& info)
{
    return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

class Fd {
public:
    explicit Fd(const std::string& path) : fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// The source's header for count vertices: the vertex element's line gets the count, the lines
// of other elements go.
std::string HeaderFor(const std::string& header, std::uint64_t count)
{
    std::string out;
    bool inVertex = false, inOther = false;
    std::size_t pos = 0;
    while (pos < header.size()) {
        std::size_t end = header.find('\n', pos);
        end = end == std::string::npos ? header.size() : end + 1;
        const std::string line = header.substr(pos, end - pos);
        pos = end;
        std::istringstream in(line);
        std::string word, name;
        in >> word;
        if (word == "element") {
            in >> name;
            inVertex = name == "vertex";
            inOther = !inVertex;
            if (inVertex)
                out += "element vertex " + std::to_string(count) + "\n";
            continue;
        }
        if (word == "property" && inOther)
            continue;
        if (word == "end_header")
            inVertex = inOther = false;
        out += line;
    }
    return out;
}

std::shared_ptr<const PlySource> Describe(const std::string& path, const std::string& header, std::uint64_t count)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return nullptr;
    auto written = std::make_shared<PlySource>();
    written->path = AbsolutePath(path);
    written->header = header;
    written->size = static_cast<std::uint64_t>(info.st_size);
    written->mtimeNs = MtimeNs(info);
    written->vertexCount = count;
    return written;
}

}  // namespace

std::shared_ptr<const PlySource> WritePlySourceRows(const PlySource& source, const std::vector<std::uint32_t>* rows,
                                                    const std::string& path)
try {
    Fd fd(source.path);
    struct stat info {};
    if (fd.get() < 0 || fstat(fd.get(), &info) != 0 || static_cast<std::uint64_t>(info.st_size) != source.size ||
        MtimeNs(info) != source.mtimeNs)
        return nullptr;
    std::string header(source.header.size(), '\0');
    if (!ReadAt(fd.get(), header.data(), header.size(), 0) || header != source.header)
        return nullptr;
    LineSource lines(fd.get());
    ply::Header h;
    const int vi = ply::ReadHeader(lines, h) ? h.Find("vertex") : -1;
    if (vi < 0 || h.format == ply::Format::Ascii || h.elements[vi].count != source.vertexCount)
        return nullptr;
    const std::uint64_t count = rows ? rows->size() : source.vertexCount;
    for (std::size_t k = 1; rows && k < rows->size(); ++k)
        if ((*rows)[k] <= (*rows)[k - 1])
            return nullptr;
    if (rows && !rows->empty() && rows->back() >= source.vertexCount)
        return nullptr;

    const std::string newHeader = HeaderFor(source.header, count);
    platform::AtomicFile out(path);
    out.Write(newHeader);
    ply::RowScanner scanner(fd.get(), h.dataStart, source.size, h.format == ply::Format::BinaryBE);
    for (int i = 0; i < vi; ++i)
        if (!scanner.SkipElement(h.elements[static_cast<std::size_t>(i)]))
            return nullptr;
    const ply::Element& vertex = h.elements[static_cast<std::size_t>(vi)];
    std::string chunk;
    std::string_view row;
    const std::size_t* offsets;
    std::size_t next = 0;  // the next entry of rows
    for (std::uint64_t i = 0; i < source.vertexCount && (!rows || next < rows->size()); ++i) {
        if (!scanner.Next(vertex, row, offsets))
            return nullptr;
        if (rows && (*rows)[next] != i)
            continue;
        ++next;
        chunk.append(row);
        if (chunk.size() >= (4u << 20)) {
            out.Write(chunk);
            chunk.clear();
        }
    }
    out.Write(chunk);
    if (!out.Commit())
        return nullptr;
    return Describe(path, newHeader, count);
} catch (const std::bad_alloc&) {
    return nullptr;
}

}  // namespace cloudio
