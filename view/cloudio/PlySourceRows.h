// Saving a cloud read from a PLY whose vertex rows hold more than the cloud keeps (the dense
// step's view lists, which its meshing step needs): the rows of the points that remain are
// copied from the source file as they are, so the saved file serves the tools as the source did.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cloudio {

// A binary PLY file as it was when the cloud was read from it.
struct PlySource {
    std::string path;          // absolute
    std::string header;        // the file's bytes up to its first row
    std::uint64_t size = 0;
    std::int64_t mtimeNs = 0;
    std::uint64_t vertexCount = 0;
};

// Writes the source's header with the new vertex count (other elements left out) and the
// vertex rows listed in rows (ascending source row numbers; null for every row) to path,
// through a temporary file, so path may be the source itself. Returns the description of the
// written file; null when the source is no longer the file that was read (changed since, or
// the rows do not fit it) or writing failed, and then path is untouched.
std::shared_ptr<const PlySource> WritePlySourceRows(const PlySource& source, const std::vector<std::uint32_t>* rows,
                                                    const std::string& path);

}  // namespace cloudio
