// A textured OBJ mesh read for display. The file and its material libraries are checked whole
// before anything is shown: an index that points nowhere, a value that is no number or a
// material or texture that cannot be found is refused with the file, its line and what is
// wrong, instead of reaching a renderer that would read past its arrays.
#pragma once

#include "view/cloudio/MeshTexture.h"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace cloudio {

struct LoadProgress;

// The faces drawn with one texture, all of them triangles. Points carry their texture
// coordinates, so a vertex whose corners take different texture coordinates is repeated once
// for each corner. Points are in local coordinates (see TexturedMesh::origin).
struct MeshPart {
    std::string material;
    std::string texturePath;     // the image, resolved against its material library's folder
    std::string textureNamedAt;  // "<material library> の N 行目", for messages about the image
    std::vector<float> xyz;      // 3 per point
    std::vector<float> uv;       // 2 per point
    std::vector<std::uint32_t> faceEnds;  // face i's corners end at corners[faceEnds[i]]: 3 (i + 1)
    std::vector<std::uint32_t> corners;   // point indices
    MeshTexture texture;                  // the image once decoded (DecodeMeshTextures)
};

struct TexturedMesh {
    std::vector<MeshPart> parts;   // in the order the file first uses each material
    std::array<double, 6> bounds{};  // xmin, xmax, ymin, ymax, zmin, zmax of the faces' points, local
    // The file's coordinates of the local origin: a point is the file's value less this, formed
    // in double precision and only then rounded to float.
    std::array<double, 3> origin{};
    // The file's vertices in local coordinates, 3 a vertex, each once: the points a section
    // takes from the mesh.
    std::vector<float> vertices;
};

// Reads path and the material libraries it names. origin: the file's coordinates that become
// the local origin (the view's offset in the file's frame); without it, the centre of the
// bounding box of the faces' points, as a cloud is centred. False with `error` (the load's
// message, path, line and reason) when the file cannot be shown, also when no face has an area
// or the points lie too far apart for a view to frame them; false with an empty error when the
// progress was cancelled. Faces of more than three corners are cut into triangles; a texture
// index of 0, which some writers emit, is taken as 1; a UTF-8 byte-order mark is skipped.
// textureNamed, when given, hears of each texture image as soon as its material library is
// read, with the image's path and "<material library> の N 行目", so that decoding can start
// while the faces are still being read.
using TextureNamed = std::function<void(const std::string& path, const std::string& namedAt)>;
bool ReadTexturedObj(const std::string& path, TexturedMesh& mesh, std::string& error,
                     LoadProgress* progress = nullptr,
                     const std::optional<std::array<double, 3>>& origin = std::nullopt,
                     const TextureNamed& textureNamed = {});

// The most corners a face may have; a face with more is refused with its line.
constexpr int kMaxFaceCorners = 256;

// The message for a texture image that was found but cannot be decoded.
std::string MeshTextureError(const MeshPart& part, const std::string& reason);

}  // namespace cloudio
