// Writes a terrain-like textured mesh (OBJ, MTL, JPEG texture) like the pipeline leaves behind.
#pragma once

#include <string>

namespace skivra_bench {

struct MeshSpec {
    int cells = 1000;         // grid cells per side; two triangles per cell
    int textureSide = 8192;   // square texture
    double reversedShare = 0.05;  // faces written with the other winding
};

// Writes folder/mesh.obj, mesh.mtl and texture.jpg; returns the OBJ path.
std::string WriteTerrainMesh(const std::string& folder, const MeshSpec& spec);

}  // namespace skivra_bench
