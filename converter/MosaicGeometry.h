// Sizing of the orthophoto and the per-face geometry that both drawing paths share, so that
// they compute every coordinate with the same operations in the same precision.
#pragma once

#include "converter/ObjModel.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

namespace skivra {

constexpr int kMaxMosaicSide = 16384;

// The texels that the longer side of the box gets: the texture's own rows or columns when the
// faces use one texture. Several textures are the pieces of one atlas split for its size; they get
// the side of the square atlas that would hold all their texels, so that a texel keeps about the
// ground size it would have had there, the same along either axis.
inline cv::Size TexelExtent(const std::vector<cv::Mat>& textures)
{
    if (textures.size() == 1)
        return textures.front().size();
    double texels = 0;
    for (const cv::Mat& t : textures)
        texels += double(t.rows) * double(t.cols);
    const int side = int(std::min(std::floor(std::sqrt(texels)), double(INT32_MAX)));
    return cv::Size(side, side);
}

// The longer side of the box gets the textures' size along the same axis (capped), the other
// follows the box's aspect. `textures` are those the faces use. False with a message for meshes
// that give no image.
inline bool ComputeMosaicSize(const ObjModel& m, const std::vector<cv::Mat>& textures, MosaicSize& out,
                              std::string& error)
{
    if (m.vertices.empty() || m.faces.empty()) {
        error = "error: the mesh has no faces: " + m.objPath;
        return false;
    }
    const double W = m.maxX - m.minX, H = m.maxY - m.minY;
    if (!(W > 0 && H > 0 && std::isfinite(W) && std::isfinite(H))) {
        error = "error: the mesh has no extent in x or y: " + m.objPath;
        return false;
    }
    if (textures.empty() || std::any_of(textures.begin(), textures.end(), [](const cv::Mat& t) { return t.empty(); })) {
        error = m.texturePath.empty() ? "error: the obj file names no texture: " + m.objPath
                                      : "error: cannot read texture: " + m.texturePath;
        return false;
    }
    const cv::Size texels = TexelExtent(textures);
    const double ratio = H / W;
    if (ratio > 1) {
        out.rows = std::min(texels.height, kMaxMosaicSide);
        out.cols = int(out.rows / ratio);
    } else {
        out.cols = std::min(texels.width, kMaxMosaicSide);
        out.rows = int(out.cols * ratio);
    }
    if (out.cols / 2 == 0 || out.rows / 2 == 0) {
        error = "error: the orthophoto would be empty: " + std::to_string(out.cols) + " x " +
                std::to_string(out.rows) + " pixels before halving: " + m.objPath;
        return false;
    }
    out.scale = std::min(out.cols / W, out.rows / H) * 0.9999999;
    return true;
}

// The same for a mesh drawn from one texture.
inline bool ComputeMosaicSize(const ObjModel& m, const cv::Mat& texture, MosaicSize& out, std::string& error)
{
    return ComputeMosaicSize(m, std::vector<cv::Mat>{texture}, out, error);
}

// The world file's terms (pixel width A, pixel height E, and the plane coordinates C, F of the
// centre of the upper-left pixel) of the halved, north-up image. In the full-size drawing a
// vertex at (minX + x, minY + y) lands on the pixel centre (x * scale, y * scale); the vertical
// flip puts full-size row r at y = (rows - 1 - r) / scale; and the halving maps the centre of
// halved pixel j onto full-size coordinate (j + 0.5) * s - 0.5 with s = full count / halved
// count, which is not 2 when the full count is odd.
struct WorldFileTerms {
    double a = 0, e = 0, c = 0, f = 0;
};

inline WorldFileTerms MosaicWorldFile(double minX, double minY, const MosaicSize& full, cv::Size halved)
{
    const double sx = double(full.cols) / halved.width;
    const double sy = double(full.rows) / halved.height;
    WorldFileTerms t;
    t.a = sx / full.scale;
    t.e = -sy / full.scale;
    t.c = minX + (0.5 * sx - 0.5) / full.scale;
    t.f = minY + (full.rows - 0.5 - 0.5 * sy) / full.scale;
    return t;
}

// Twice the signed area, summed in single precision; > 0 is counter-clockwise with y up.
inline float SignedArea2(const cv::Point2f p[3])
{
    float s = 0.f;
    for (int k = 0; k < 3; ++k) {
        const cv::Point2f& a = p[k];
        const cv::Point2f& b = p[(k + 1) % 3];
        s += (a.y + b.y) * (a.x - b.x);
    }
    return s;
}

// The rectangle cv::boundingRect gives for three float points (floor of the smallest and of
// the largest coordinate, plus one), without its call overhead: the parallel path takes two
// per face. Coordinates must lie inside the int range.
inline cv::Rect BoundingRect3(const cv::Point2f p[3])
{
    int x0 = cvFloor(std::min({p[0].x, p[1].x, p[2].x})), x1 = cvFloor(std::max({p[0].x, p[1].x, p[2].x}));
    int y0 = cvFloor(std::min({p[0].y, p[1].y, p[2].y})), y1 = cvFloor(std::max({p[0].y, p[1].y, p[2].y}));
    return cv::Rect(x0, y0, x1 - x0 + 1, y1 - y0 + 1);
}

inline cv::Rect OpenCvBoundingRect(const cv::Point2f p[3])
{
    return cv::boundingRect(cv::Mat(3, 1, CV_32FC2, const_cast<cv::Point2f*>(p)));
}

using RectOf = cv::Rect (*)(const cv::Point2f p[3]);

// The texture rectangle a triangle reads, clipped to the texture: coordinates are pulled to
// just outside the edge first, so that far-away texture coordinates cannot overflow.
inline cv::Rect SourceRect(const cv::Point2f src[3], cv::Size texture, RectOf rectOf = BoundingRect3)
{
    cv::Point2f p[3];
    for (int i = 0; i < 3; ++i)
        p[i] = cv::Point2f(std::clamp(src[i].x, -1.f, float(texture.width + 1)),
                           std::clamp(src[i].y, -1.f, float(texture.height + 1)));
    return rectOf(p) & cv::Rect(cv::Point(0, 0), texture);
}

// A triangle's corners relative to its source and destination rectangles.
struct TriangleFrames {
    cv::Rect r1, r2;
    cv::Point2f t1[3], t2[3];
    cv::Point t2i[3];
};

inline TriangleFrames MakeFrames(const cv::Point2f src[3], const cv::Point2f dst[3], cv::Size texture,
                                 RectOf rectOf = BoundingRect3)
{
    TriangleFrames f;
    f.r1 = SourceRect(src, texture, rectOf);
    f.r2 = rectOf(dst);
    for (int i = 0; i < 3; ++i) {
        f.t1[i] = src[i] - cv::Point2f(f.r1.tl());
        f.t2[i] = dst[i] - cv::Point2f(f.r2.tl());
        f.t2i[i] = cv::Point(int(f.t2[i].x), int(f.t2[i].y));
    }
    return f;
}

struct FaceGeometry {
    int texture = 0;      // into the projector's textures
    cv::Point2f src[3];   // texture pixels
    cv::Point2f dst[3];   // orthophoto pixels
    cv::Point idst[3];    // dst rounded, ties to even
};

class FaceProjector {
public:
    // textures[i] is the size of the texture that ObjFace::texture i names.
    FaceProjector(const ObjModel& m, std::vector<cv::Size> textures, double scale)
        : m_(m), textures_(std::move(textures)), scale_(scale)
    {
    }

    // Fills g and tells whether the face is drawn: its winding agrees with the majority, its
    // points are finite and its texture rectangle is not wholly outside the texture.
    bool Project(const ObjFace& f, bool mostlyClockwise, FaceGeometry& g) const
    {
        g.texture = f.texture;
        const cv::Size texture = textures_[size_t(f.texture)];
        for (int i = 0; i < 3; ++i) {
            const ObjTexCoord& t = m_.texCoords[size_t(f.texCoordIndex[i] - 1)];
            const ObjVertex& v = m_.vertices[size_t(f.vertexIndex[i] - 1)];
            // u = 0 is the texture's left edge and v = 0 its bottom edge; texel centres lie at
            // the integers, so the edge is half a texel before the first centre.
            g.src[i] = cv::Point2f(float(t.u * texture.width - 0.5), float((1 - t.v) * texture.height - 0.5));
            g.dst[i] = cv::Point2f(float(v.x * scale_), float(v.y * scale_));
            if (!std::isfinite(g.src[i].x) || !std::isfinite(g.src[i].y))
                return false;
            g.idst[i] = cv::Point(cv::saturate_cast<int>(g.dst[i].x), cv::saturate_cast<int>(g.dst[i].y));
        }
        if ((SignedArea2(g.dst) > 0) == mostlyClockwise)
            return false;
        return !SourceRect(g.src, texture).empty();
    }

private:
    const ObjModel& m_;
    std::vector<cv::Size> textures_;
    double scale_;
};

}  // namespace skivra
