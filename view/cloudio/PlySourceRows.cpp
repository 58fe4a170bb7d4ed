/*
 * Writes a PLY file holding all or a chosen ascending subset of a binary source file's vertex
 * rows, with their bytes copied unchanged. First it checks that the source's header bytes are the
 * ones recorded, and that the file is still binary with the same vertex count. Every vertex row is
 * then read, and its digest must match the one recorded at load. Any mismatch returns with
 * sourceChanged set and no Commit. On success the returned PlySource describes the new file, with
 * the digest of the bytes written, so that it can serve as a source in turn.
 */
#include "view/cloudio/PlySourceRows.h"

#include "platform/RegularFile.h"
#include "view/cloudio/FileUtil.h"
#include "view/cloudio/LineSource.h"
#include "view/cloudio/PlyFormat.h"

#include <sstream>

namespace cloudio {

namespace {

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
        // The vertex element line is rewritten with the new count. Other elements' lines are
        // dropped, and so are their properties through inOther, because only vertex rows are
        // written.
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

}  // namespace

// A null rows pointer keeps every vertex. A failure to commit or to allocate returns an empty
// result rather than sourceChanged.
PlySourceCopy WritePlySourceRows(const PlySource& source, const std::vector<std::uint32_t>* rows,
                                 const std::string& path)
try {
    PlySourceCopy changed;
    changed.sourceChanged = true;
    const platform::RegularFileInput file(source.path);
    if (!file.ok())
        return changed;
    const std::uint64_t size = file.size();
    std::string header(source.header.size(), '\0');
    if (!ReadAt(file.fd(), header.data(), header.size(), 0) || header != source.header)
        return changed;
    LineSource lines(file.fd());
    ply::Header h;
    const int vi = ply::ReadHeader(lines, h) ? h.Find("vertex") : -1;
    if (vi < 0 || h.format == ply::Format::Ascii || h.elements[vi].count != source.vertexCount)
        return changed;
    const std::uint64_t count = rows ? rows->size() : source.vertexCount;
    // Strictly increasing indices let one forward pass pick the rows, and duplicates are refused.
    for (std::size_t k = 1; rows && k < rows->size(); ++k)
        if ((*rows)[k] <= (*rows)[k - 1])
            return changed;
    if (rows && !rows->empty() && rows->back() >= source.vertexCount)
        return changed;

    const std::string newHeader = HeaderFor(source.header, count);
    platform::AtomicFile out(path);
    out.Write(newHeader);
    ply::RowScanner scanner(file.fd(), h.dataStart, size, h.format == ply::Format::BinaryBE);
    for (int i = 0; i < vi; ++i)
        if (!scanner.SkipElement(h.elements[static_cast<std::size_t>(i)]))
            return changed;
    const ply::Element& vertex = h.elements[static_cast<std::size_t>(vi)];
    // Every row is read, also past the last one kept: all of them must be those that were read.
    scanner.StartDigest();
    ply::RowsDigest written;
    std::string chunk;
    std::string_view row;
    const std::size_t* offsets;
    std::size_t next = 0;  // the next entry of rows
    auto flush = [&]() {
        written.Add(chunk);
        out.Write(chunk);
        chunk.clear();
    };
    for (std::uint64_t i = 0; i < source.vertexCount; ++i) {
        if (!scanner.Next(vertex, row, offsets))
            return changed;
        // A row that is not chosen is still read, so that the digest covers every vertex row.
        if (rows && (next >= rows->size() || (*rows)[next] != i))
            continue;
        ++next;
        chunk.append(row);
        // Chunks of about 4 MiB go both into the written digest and to the file, so the new digest
        // matches the bytes written.
        if (chunk.size() >= (4u << 20))
            flush();
    }
    flush();
    // A different digest means the rows differ from those read at load time.
    if (scanner.Digest() != source.rowsDigest)
        return changed;
    if (!out.Commit())
        return {};
    auto result = std::make_shared<PlySource>();
    result->path = AbsolutePath(path);
    result->header = newHeader;
    result->vertexCount = count;
    result->rowsDigest = written.Value();
    return {result, false};
} catch (const std::bad_alloc&) {
    return {};
}

}  // namespace cloudio
