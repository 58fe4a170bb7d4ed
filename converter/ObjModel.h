// The textured mesh that Skivra turns into an orthophoto: an OBJ with its MTL and the textures
// its materials name, read into plain lists, and the steps that project it top-down into a TIFF
// with a world file.
#pragma once

#include <opencv2/core.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace skivra {

struct ObjVertex {
    double x = 0, y = 0, z = 0;
};

struct ObjTexCoord {
    double u = 0, v = 0;
};

// Indices are 1-based as in the file; only faces whose indices lie inside the lists are kept.
// `texture` is 0-based into ObjModel::textures.
struct ObjFace {
    int32_t vertexIndex[3] = {0, 0, 0};
    int32_t texCoordIndex[3] = {0, 0, 0};
    int32_t texture = 0;
};

// An image that faces are drawn from: the material whose map_Kd names it ("" for the MTL's first
// map_Kd outside any material) and its path in the OBJ's folder. The image is decoded only when
// a face uses it (8-bit BGR).
struct ObjTexture {
    std::string material;
    std::string path;
    cv::Mat image;
};

// The texture named by the MTL's first "map_Kd" (8-bit BGR), the orthophoto being built and the
// coverage record.
extern cv::Mat textureImage;
extern cv::Mat orthoImage;
extern cv::Mat coverageMask;

// The orthophoto before halving: its size and the pixels per metre of the drawing.
struct MosaicSize {
    int rows = 0;
    int cols = 0;
    double scale = 0;
};

// The reference path draws face by face on one thread, exactly as the algorithm reads; the
// parallel path splits the image into bands of rows and gives the same bytes.
enum class MosaicPath { Reference, Parallel };

class ObjModel {
public:
    ObjModel() = default;
    ~ObjModel();
    ObjModel(const ObjModel&) = default;
    ObjModel& operator=(const ObjModel&) = default;

    // False when the OBJ cannot be opened, a "mtllib" line found no texture, the textures need
    // more memory than is free, or a texture that faces use cannot be read; lastError says which.
    bool LoadObj(const std::string& path);
    bool LoadMtlTexture(const std::string& mtlName);

    bool VoteWinding() const;
    // False (with lastError) for meshes that give no image: no faces, no extent, no texture.
    bool CreateOrthoMosaic(MosaicPath path = MosaicPath::Parallel);
    // False (with lastError) when the TIFF or the world file cannot be written; nothing is left behind.
    bool SaveOrthoImage(const std::string& tifPath);
    bool SaveWorldFile(const std::string& path) const;
    // Reads the origin that the pipeline subtracted from the scene, added back to the world
    // file so that it is in the user's frame. A missing file means a scene in that frame
    // already; one that cannot be read is an error (lastError).
    bool LoadWorldOrigin(const std::string& path);
    std::string ReplaceExtension(const std::string& suffix) const;

    std::string objPath;
    std::string texturePath;
    std::vector<ObjVertex> vertices;
    std::vector<ObjTexCoord> texCoords;
    std::vector<ObjFace> faces;
    // [0] is the MTL's first map_Kd (texturePath), taken by faces before any "usemtl" and by
    // materials without a texture of their own; then each other texture of a used material.
    std::vector<ObjTexture> textures;
    double minX = 0;
    double minY = 0;
    double maxX = 0;
    double maxY = 0;
    bool mostlyClockwise = false;
    MosaicSize fullSize;  // of the last mosaic; the world file is derived from it
    double originX = 0;  // added to the world file's translation terms
    double originY = 0;

    // One line for standard error when a step fails.
    std::string lastError;

    // The free memory that the textures are checked against before they are decoded; the
    // system's when empty (tests give their own).
    std::function<std::uint64_t()> availableMemory;
};

std::vector<std::string> Split(const std::string& text, const std::string& delimiter);

// Draws one textured triangle of `source` into orthoImage (the straightforward, reference form).
void WarpTriangle(const cv::Mat& source, const cv::Point2f src[3], const cv::Point2f dst[3]);

// The whole run after start-up: argument check, reading, mosaic, writing. Returns the exit code.
// Arguments: the OBJ path, then optionally "--origin" and the local origin's file.
int RunConverter(int argc, char* argv[]);

}  // namespace skivra
