// Saving a cloud read from a PLY whose vertex rows hold more than the cloud keeps (the dense
// step's view lists, which its meshing step needs): the rows of the points that remain are
// copied from the source file as they are, so the saved file serves the tools as the source did.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace cloudio {

// A binary PLY file as it was when the cloud was read from it: its header and the digest of its
// vertex rows, so that a save can tell whether the rows are still those of the cloud's points
// whatever happened to the file's time (a copy, a touch) meanwhile.
struct PlySource {
    std::string path;          // absolute
    std::string header;        // the file's bytes up to its first row
    std::uint64_t vertexCount = 0;
    std::uint64_t rowsDigest = 0;  // of the vertex rows' bytes
};

struct PlySourceCopy {
    // Null when nothing was written, and then path is untouched.
    std::shared_ptr<const PlySource> written;
    // The source's header or vertex rows are no longer those that were read (or the rows asked
    // for do not fit it): its rows are not the cloud's points.
    bool sourceChanged = false;
};

// Writes the source's header with the new vertex count (other elements left out) and the
// vertex rows listed in rows (ascending source row numbers, perhaps none; null for every row)
// to path, through a temporary file, so path may be the source itself. On success `written`
// describes the written file.
PlySourceCopy WritePlySourceRows(const PlySource& source, const std::vector<std::uint32_t>* rows,
                                 const std::string& path);

}  // namespace cloudio
