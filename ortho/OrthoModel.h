// The orthophoto export without its dialog: the source (a copy of the view's cloud, the view's
// global offset, the project and its annotation and line sets), the image frame, the two
// renderers (point plot and photo mosaic) with their overlays, and the remembered values.
// CSaveOrthoTiff (SaveOrthoTiff.h) shows one of these; tests drive it directly.
#pragma once

#include "project/Feature2D.h"
#include "section/SectionCloud.h"

#include <QImage>
#include <Eigen/Core>

#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class C3DLines;
class CProjectData;
class QPainter;
namespace platform {
class IProgress;
}

// The world rectangle of the rendered image in the renderer's frame, and the offset from that
// frame to plane coordinates. The offset is kept in double precision (plane coordinates reach
// 1e5 m and their millimetres must survive into the GeoTIFF bounds and the annotations).
struct OrthoExtent {
    double minX = 0.0;
    double maxX = 0.0;
    double minY = 0.0;
    double maxY = 0.0;
    double offsetX = 0.0;
    double offsetY = 0.0;
};

// Remembered for the rest of the run, never written to disk.
struct OrthoRememberedValues {
    int renderMode = 0;  // 0 photo mosaic, 1 point plot
    int width = 2048;
    int height = 2048;
    int pointSize = 1;
};
OrthoRememberedValues& RememberedOrthoValues();

// What the export reads of the document, without the document's class.
struct OrthoDocument {
    CProjectData* project = nullptr;
    std::vector<Feature2D>* dimensions = nullptr;
    std::vector<Feature2D>* areas = nullptr;
    // The document's line set of that name, made (with one empty line) when missing.
    std::function<C3DLines&(const std::string&)> lineSet;
};

struct OrthoOverlayFlags {
    int gcp = 0;
    int cameras = 0;
    int scaleBar = 0;
    int sectionLines = 0;
    int points = 0;
    int arrows = 0;
};

enum class OrthoFrame { PointPlot, Mosaic };

// The scale bar for an extent `width` metres wide: the longest of 5, 2, 1 times a power of ten
// (10^10 down to 10^-3) below width / 1.2, in 4 divisions for a 2 and 5 otherwise; the label
// is one division's length with as many decimals as the power's negative exponent.
struct ScaleBarChoice {
    double length = 1e-3;
    int divisions = 5;
    std::string label;
};
ScaleBarChoice ChooseScaleBar(double width);

// Integer pixel of a double, truncated toward zero; values outside the int range (unset
// coordinates at -9e32, NaN) land far outside every image instead of overflowing. Inline: the
// point plot calls it twice for every point of the cloud.
inline int TruncPixel(double v)
{
    // Far outside any image (at most 50000 pixels) but safe to add margins to.
    constexpr double kLimit = 1e9;
    if (std::isnan(v))
        return -static_cast<int>(kLimit);
    if (v > kLimit)
        return static_cast<int>(kLimit);
    if (v < -kLimit)
        return -static_cast<int>(kLimit);
    return static_cast<int>(v);
}

// The integer below v, by TruncPixel's rules for values no pixel can hold.
inline int FloorPixel(double v)
{
    return TruncPixel(std::floor(v));
}

// The pixel of a point in the renderer's frame, for an image of width by height pixels showing
// `extent`: the one mapping of the point plot and of every overlay. The extent's edges are the
// image's outer edges, row 0 at maxY; a point lands in the pixel whose ground footprint holds
// it, and a point on the far edges (x = maxX, y = minY) in the last column or row, not one past
// the image.
class OrthoPixelMap {
public:
    OrthoPixelMap(const OrthoExtent& extent, int width, int height)
        : minX_(extent.minX), maxX_(extent.maxX), minY_(extent.minY), maxY_(extent.maxY),
          spanX_(extent.maxX - extent.minX), spanY_(extent.maxY - extent.minY), width_(width), height_(height)
    {
    }
    // The point in pixel units from the image's upper-left corner (pixel (i, j) spans i to i + 1
    // and j to j + 1, as Qt draws).
    void MapExact(double x, double y, double& ix, double& iy) const
    {
        ix = (x - minX_) * width_ / spanX_;
        iy = height_ - (y - minY_) * height_ / spanY_;
    }
    void Map(double x, double y, int& px, int& py) const
    {
        double ix = 0, iy = 0;
        MapExact(x, y, ix, iy);
        px = FloorPixel(ix);
        py = FloorPixel(iy);
        if (px == width_ && x <= maxX_)
            px = width_ - 1;
        if (py == height_ && y >= minY_)
            py = height_ - 1;
    }
    // The pixel corner nearest the point: a stroke of even width drawn through it has its middle
    // there, on a pixel border, within half a pixel of the point.
    void MapToCorner(double x, double y, int& px, int& py) const
    {
        double ix = 0, iy = 0;
        MapExact(x, y, ix, iy);
        px = FloorPixel(ix + 0.5);
        py = FloorPixel(iy + 0.5);
    }
    // The point at the centre of pixel (px, py): the way back from Map.
    void Centre(int px, int py, double& x, double& y) const
    {
        x = minX_ + (px + 0.5) * (width_ > 0 ? spanX_ / width_ : 0.0);
        y = maxY_ - (py + 0.5) * (height_ > 0 ? spanY_ / height_ : 0.0);
    }

private:
    double minX_, maxX_, minY_, maxY_, spanX_, spanY_;
    int width_, height_;
};

class COrthoModel {
public:
    COrthoModel();

    void SetSectionLines(C3DLines* lines, int multi);
    // Takes the cloud copy (local coordinates), the view's global offset (read again by every
    // point-plot frame) and the document; sets the zone and the texture path from the project.
    // Nothing is stored without a document project.
    void SetSource(std::vector<CloudPointXYZRGB> cloud, const Eigen::Vector3d* viewOffset,
                   const OrthoDocument& document);
    bool HasSource() const { return document_.project != nullptr; }
    const OrthoDocument& Document() const { return document_; }

    // Point-plot frame: sorts the cloud copy by height and sets the extent to its x/y bounds.
    void ComputeCloudBounds();
    // Photo-mosaic frame from the texture's size and its world file; false when the texture
    // cannot be loaded (nothing changes) or the world file cannot be read (only the size).
    bool ReadMosaicWorldFile();
    // The texture's path with "tfw" for its last three characters.
    std::string WorldFilePath() const;
    bool LoadTexture();
    // What the current mode lacks to render, as the user is told it: no point in the cloud, or
    // the mosaic's files missing or unreadable (each named). Empty when it can render.
    std::string MissingSourceText();
    // Whether the project holds a mosaic with its world file; the dialog opens in the point
    // plot without one.
    bool HasMosaic() const;

    void WorldToPixel(double x, double y, int& px, int& py) const;
    // Where a stroke `penWidth` pixels wide is drawn for the point: its pixel for odd widths,
    // the nearest pixel corner for even ones, so that the stroke's middle is within half a
    // pixel of the point.
    void WorldToStroke(double x, double y, int penWidth, int& px, int& py) const;
    OrthoPixelMap PixelMap() const { return OrthoPixelMap(extent, width, height); }
    // flag != 0: width from height; 0: height from width. Returns the new value.
    int KeepAspectRatio(int flag);
    // The height KeepAspectRatio(0) gives a width over an extent.
    static int HeightForWidth(const OrthoExtent& extent, int width);
    void SetRenderMode(int mode);

    // The render of the current mode; null when nothing could be rendered (the previous image
    // is then kept): no source, no point, no mosaic with its world file. Point plot: remembers
    // width, height and point size. The previous image is released before the new one is made,
    // so only one is ever held: whoever shows it must let go of it first. progress, when
    // given, sees the work; its cancel ends the render with null and no image.
    const QImage* RenderOrthoPoints(platform::IProgress* progress = nullptr);
    const QImage* RenderOrthoMosaic();
    // The render of the current mode as a new image, not yet the rendered one; null when nothing
    // could be rendered or progress was cancelled, and then the frame (extent and offset) is as
    // before, so that the image held still shows its annotations in place. releaseFirst: the
    // image held is released before the new one is made (when there is one to make); otherwise
    // it is kept whatever happens, and the caller holds both for a while.
    QImage RenderImage(platform::IProgress* progress, bool releaseFirst);
    // image becomes the rendered image in place of the one held; the point plot's width,
    // height and point size are remembered.
    const QImage* KeepRendered(QImage image);
    void ReleaseRendered() { rendered_ = QImage(); }
    const QImage* Rendered() const { return rendered_.isNull() ? nullptr : &rendered_; }
    // The size the next render makes, from the current fields, without rendering: the point
    // plot's height follows its width. Empty when nothing can be rendered.
    QSize RenderSize() const;
    // The memory the next render takes beyond what it releases, the image included.
    std::uint64_t RenderBytes() const;
    std::uint64_t RenderedBytes() const { return std::uint64_t(rendered_.sizeInBytes()); }

    // The overlay pass on a freshly rendered base image.
    void DrawOverlays(QImage& image, OrthoFrame frame);

    // Fields the dialog binds to its controls.
    int width = 2048;
    int height = 2048;
    int pointSize = 1;
    int renderMode = 0;
    int zoneIndex = -1;  // 0 ECEF, n plane rectangular zone n
    OrthoOverlayFlags overlays;
    OrthoExtent extent;
    // Plane coordinates of the frame's origin: the view's offset for the point plot, the outer
    // upper-left corner of the mosaic for the mosaic.
    double offset[3] = {0.0, 0.0, 0.0};
    std::string texturePath;

    const std::vector<CloudPointXYZRGB>& Cloud() const { return cloud_; }

private:
    void DrawGcps(QPainter& p, OrthoFrame frame, int m, const class QFont& base);
    void DrawCameras(QPainter& p, OrthoFrame frame, int m, const class QFont& base);
    void DrawScaleBar(QPainter& p, OrthoFrame frame, const class QFont& base);
    void DrawSectionLines(QPainter& p, OrthoFrame frame);
    void DrawPoints(QPainter& p, OrthoFrame frame);
    void DrawArrows(QPainter& p, OrthoFrame frame);
    // A local vertex brought to the frame WorldToPixel expects, placed for a stroke of penWidth.
    void LocalToPixel(float x, float y, OrthoFrame frame, int penWidth, int& px, int& py) const;
    Eigen::Vector3d ViewOffset() const;
    // The x/y bounds of the cloud copy, in its frame.
    OrthoExtent CloudExtent() const;
    QImage PlotImage(platform::IProgress* progress, bool releaseFirst);
    QImage MosaicImage(bool releaseFirst);
    // The point plot: the cloud onto a white image; false when cancelled.
    bool PlotPoints(QImage& image, platform::IProgress* progress) const;

    std::vector<CloudPointXYZRGB> cloud_;
    bool sorted_ = false;
    const Eigen::Vector3d* viewOffset_ = nullptr;
    OrthoDocument document_;
    C3DLines* sectionLines_ = nullptr;
    int multi_ = 0;
    QImage texture_;
    QImage rendered_;
};
