// Writes a terrain-like textured mesh (OBJ, MTL, JPEG texture) like the pipeline leaves behind.
#pragma once

#include <string>

namespace skivra_bench {

struct MeshSpec {
    int cells = 1000;         // grid cells per side; two triangles per cell
    int textureSide = 8192;   // square texture
    double reversedShare = 0.05;  // faces written with the other winding
    // 1, or 4: the atlas split as the texturing step splits one too large for its size limit,
    // one texture and material per quarter of the grid (cells must be even).
    int textures = 1;
};

// Writes folder/mesh.obj, mesh.mtl and texture.jpg (with four textures texture_0K.jpg, listed
// out of order in the MTL); returns the OBJ path.
std::string WriteTerrainMesh(const std::string& folder, const MeshSpec& spec);

}  // namespace skivra_bench
