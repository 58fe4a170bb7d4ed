#include "ortho/OrthoModel.h"

#include "ortho/OrthoImageIO.h"
#include "platform/Progress.h"
#include "project/ProjectData.h"
#include "view/LineSets.h"
#include "view/cloudio/HugePages.h"
#include "view/cloudio/ParallelFor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <thread>

OrthoRememberedValues& RememberedOrthoValues()
{
    static OrthoRememberedValues values;
    return values;
}

namespace {

// Height order with NaN last, so the order stays well defined on any input.
bool LowerPoint(const CloudPointXYZRGB& a, const CloudPointXYZRGB& b)
{
    return a.z < b.z || (!std::isnan(a.z) && std::isnan(b.z));
}

// Sorts by height on every core: each range alone, then the sorted ranges merged pairwise.
void SortByHeight(std::vector<CloudPointXYZRGB>& points)
{
    std::vector<std::pair<std::size_t, std::size_t>> ranges(cloudio::WorkerCount());
    std::size_t used = 0;
    cloudio::ParallelRanges(points.size(), std::size_t(1) << 18,
                            [&](std::size_t part, std::size_t begin, std::size_t end) {
                                std::sort(points.begin() + begin, points.begin() + end, LowerPoint);
                                ranges[part] = {begin, end};
                            });
    for (const auto& r : ranges)
        used += r.second > r.first;
    ranges.resize(std::max<std::size_t>(used, 1));
    while (ranges.size() > 1) {
        // The pairs of one round are disjoint: merge them at once.
        const std::size_t pairs = ranges.size() / 2;
        std::vector<std::thread> threads;
        for (std::size_t i = 0; i < pairs; ++i) {
            const auto a = ranges[2 * i], b = ranges[2 * i + 1];
            threads.emplace_back([&points, a, b] {
                std::inplace_merge(points.begin() + a.first, points.begin() + a.second, points.begin() + b.second,
                                   LowerPoint);
            });
        }
        for (std::thread& t : threads)
            t.join();
        std::vector<std::pair<std::size_t, std::size_t>> merged;
        for (std::size_t i = 0; i < pairs; ++i)
            merged.push_back({ranges[2 * i].first, ranges[2 * i + 1].second});
        if (ranges.size() % 2)
            merged.push_back(ranges.back());
        ranges = std::move(merged);
    }
}

}  // namespace

COrthoModel::COrthoModel() = default;

void COrthoModel::SetSectionLines(C3DLines* lines, int multi)
{
    sectionLines_ = lines;
    multi_ = multi;
}

void COrthoModel::SetSource(std::vector<CloudPointXYZRGB> cloud, const Eigen::Vector3d* viewOffset,
                            const OrthoDocument& document)
{
    if (!document.project || !viewOffset)
        return;
    document_ = document;
    cloud_ = std::move(cloud);
    sorted_ = false;
    viewOffset_ = viewOffset;
    offset[0] = viewOffset->x();
    offset[1] = viewOffset->y();
    offset[2] = viewOffset->z();
    zoneIndex = document.project->coordinateSystem;
    std::string mvs = document.project->paths.mvsDir;
    if (!mvs.empty() && mvs.back() != '/')
        mvs += '/';
    texturePath = mvs + "scene_mesh_texture.tif";
}

Eigen::Vector3d COrthoModel::ViewOffset() const
{
    return viewOffset_ ? *viewOffset_ : Eigen::Vector3d::Zero();
}

void COrthoModel::ComputeCloudBounds()
{
    if (!sorted_) {
        // Higher points are drawn later and so end on top. The copy keeps its order until the
        // next source, so later renders need not sort again.
        SortByHeight(cloud_);
        sorted_ = true;
    }
    extent = CloudExtent();
    const Eigen::Vector3d g = ViewOffset();
    offset[0] = g.x();
    offset[1] = g.y();
    offset[2] = g.z();
    extent.offsetX = offset[0];
    extent.offsetY = offset[1];
}

OrthoExtent COrthoModel::CloudExtent() const
{
    OrthoExtent e;
    e.minX = e.minY = 9e32;
    e.maxX = e.maxY = -9e32;
    for (const CloudPointXYZRGB& p : cloud_) {
        e.minX = std::min(e.minX, double(p.x));
        e.maxX = std::max(e.maxX, double(p.x));
        e.minY = std::min(e.minY, double(p.y));
        e.maxY = std::max(e.maxY, double(p.y));
    }
    return e;
}

bool COrthoModel::LoadTexture()
{
    if (texture_.isNull())
        texture_ = ReadImageFile(texturePath);
    return !texture_.isNull();
}

bool COrthoModel::ReadMosaicWorldFile()
{
    if (!LoadTexture())
        return false;
    width = texture_.width();
    height = texture_.height();
    const std::string worldPath = WorldFilePath();
    if (worldPath.empty())
        return false;
    std::ifstream in(worldPath, std::ios::binary);
    if (!in)
        return false;
    double v[6] = {0, 0, 0, 0, 0, 0};
    std::string line;
    for (double& value : v) {
        if (!std::getline(in, line))
            line.clear();
        value = std::atof(line.c_str());
    }
    // The converter adds the local origin back, so the world file is in plane coordinates,
    // like the cloud's offset. C and F are the centre of the upper-left pixel: the image's outer
    // corner lies half a pixel out, and its width pixels span A * width.
    const double a = v[0], e = v[3], c = v[4], f = v[5];
    extent.minX = 0.0;
    extent.maxX = a * width;
    extent.maxY = 0.0;
    extent.minY = e * height;
    offset[0] = c - a / 2;
    offset[1] = f - e / 2;
    extent.offsetX = offset[0];
    extent.offsetY = offset[1];
    return true;
}

std::string COrthoModel::WorldFilePath() const
{
    if (texturePath.size() < 3)
        return std::string();
    return texturePath.substr(0, texturePath.size() - 3) + "tfw";
}

namespace {

// The files of the two that are not there, each on a line of its own; empty when both are.
std::string MissingFiles(const std::string& texture, const std::string& world)
{
    std::string missing;
    std::error_code ec;
    for (const std::string& path : {texture, world})
        if (!std::filesystem::is_regular_file(path, ec))
            missing += "\n" + path;
    return missing;
}

}  // namespace

bool COrthoModel::HasMosaic() const
{
    return MissingFiles(texturePath, WorldFilePath()).empty();
}

std::string COrthoModel::MissingSourceText()
{
    if (renderMode == 1)
        return cloud_.empty() ? "点群がありません。" : std::string();
    if (!HasSource())
        return "写真モザイクがありません。";
    const std::string missing = MissingFiles(texturePath, WorldFilePath());
    if (!missing.empty())
        return "写真モザイクがありません。" + missing;
    if (!LoadTexture())
        return "写真モザイクを読み込めません。\n" + texturePath;
    return std::string();
}

void COrthoModel::WorldToPixel(double x, double y, int& px, int& py) const
{
    WorldToStroke(x, y, 1, px, py);
}

void COrthoModel::WorldToStroke(double x, double y, int penWidth, int& px, int& py) const
{
    if (renderMode == 0) {
        x -= offset[0];
        y -= offset[1];
    }
    // Width 0 is Qt's one-pixel cosmetic pen.
    if (penWidth <= 1 || penWidth % 2)
        PixelMap().Map(x, y, px, py);
    else
        PixelMap().MapToCorner(x, y, px, py);
}

namespace {

// Height over width of an extent; a cloud of one point or one line has no shape to keep: square.
double AspectRatio(const OrthoExtent& e)
{
    const double r = (e.maxY - e.minY) / (e.maxX - e.minX);
    return std::isfinite(r) && r > 0 ? r : 1.0;
}

// A size in pixels from a double: truncated, one added, within the edits' range.
int SizeFrom(double v) { return std::min(int(std::clamp(std::trunc(v), 0.0, 50000.0)) + 1, 50000); }

}  // namespace

int COrthoModel::HeightForWidth(const OrthoExtent& e, int w) { return SizeFrom(w * AspectRatio(e)); }

int COrthoModel::KeepAspectRatio(int flag)
{
    if (flag) {
        width = SizeFrom(height / AspectRatio(extent));
        return width;
    }
    height = HeightForWidth(extent, width);
    return height;
}

void COrthoModel::SetRenderMode(int mode)
{
    renderMode = mode;
    RememberedOrthoValues().renderMode = mode;
}

const QImage* COrthoModel::RenderOrthoPoints(platform::IProgress* progress)
{
    QImage image = RenderImage(progress, true);
    return image.isNull() ? nullptr : KeepRendered(std::move(image));
}

QImage COrthoModel::RenderImage(platform::IProgress* progress, bool releaseFirst)
{
    // The image held now shows its annotations through the frame: a render that makes nothing
    // leaves the frame as it was.
    const OrthoExtent extentBefore = extent;
    const double offsetBefore[3] = {offset[0], offset[1], offset[2]};
    QImage image = renderMode == 0 ? MosaicImage(releaseFirst) : PlotImage(progress, releaseFirst);
    if (image.isNull()) {
        extent = extentBefore;
        std::copy(offsetBefore, offsetBefore + 3, offset);
    }
    return image;
}

const QImage* COrthoModel::KeepRendered(QImage image)
{
    rendered_ = std::move(image);
    if (renderMode == 1) {
        OrthoRememberedValues& remembered = RememberedOrthoValues();
        remembered.width = width;
        remembered.height = height;
        remembered.pointSize = pointSize;
    }
    return Rendered();
}

QImage COrthoModel::PlotImage(platform::IProgress* progress, bool releaseFirst)
{
    // An empty cloud has no extent to plot.
    if (!HasSource() || cloud_.empty())
        return QImage();
    ComputeCloudBounds();
    KeepAspectRatio(0);
    if (width <= 0 || height <= 0)
        return QImage();
    // Two images of survey size would need twice the memory of one.
    if (releaseFirst)
        ReleaseRendered();
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull() || !PlotPoints(image, progress))
        return QImage();
    DrawOverlays(image, OrthoFrame::PointPlot);
    return image;
}

bool COrthoModel::PlotPoints(QImage& image, platform::IProgress* progress) const
{
    // In steps short enough for the progress to keep the window alive: bands of rows made white,
    // then runs of points; one range for both.
    constexpr int kBandRows = 256;
    constexpr std::size_t kRun = std::size_t(1) << 18;
    const int w = image.width(), h = image.height();
    const int bands = (h + kBandRows - 1) / kBandRows;
    const int runs = int((cloud_.size() + kRun - 1) / kRun);
    auto stepDone = [progress](int step) {
        if (!progress)
            return true;
        progress->SetPos(step);
        return !progress->PumpAndCheckCancel();
    };
    if (progress)
        progress->SetRange(0, bands + runs);
    // The rows through the raw bits: scanLine() on a non-const image checks for sharing at
    // every call, and this runs for every point.
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    // A fresh image of survey size is gigabytes: in huge pages it is not faulted in 4 KiB at a
    // time, and the cores share the first touch.
    cloudio::AdviseHugePages(bits, std::size_t(image.sizeInBytes()));
    for (int band = 0; band < bands; ++band) {
        const int top = band * kBandRows, rows = std::min(kBandRows, h - top);
        cloudio::ParallelRanges(std::size_t(rows), 16, [&](std::size_t, std::size_t begin, std::size_t end) {
            std::memset(bits + (top + qsizetype(begin)) * stride, 0xff, (end - begin) * std::size_t(stride));  // white
        });
        if (!stepDone(band + 1))
            return false;
    }

    // At least one pixel: a point size of 0 would plot nothing at all. A square twice the
    // image's size covers it from anywhere inside, and larger ones would overflow.
    const int s = std::clamp(pointSize, 1, 2 * std::max(width, height) + 1);
    const int half = s / 2;
    const OrthoPixelMap map = PixelMap();
    for (int run = 0; run < runs; ++run) {
        const std::size_t end = std::min(cloud_.size(), (std::size_t(run) + 1) * kRun);
        for (std::size_t i = std::size_t(run) * kRun; i < end; ++i) {
            const CloudPointXYZRGB& p = cloud_[i];
            int px = 0, py = 0;
            map.Map(p.x, p.y, px, py);
            const QRgb colour = qRgb(p.r, p.g, p.b);
            const int x0 = std::max(px - half, 0), x1 = std::min(px - half + s, w);
            const int y0 = std::max(py - half, 0), y1 = std::min(py - half + s, h);
            for (int y = y0; y < y1; ++y) {
                QRgb* row = reinterpret_cast<QRgb*>(bits + y * stride);
                for (int x = x0; x < x1; ++x)
                    row[x] = colour;
            }
        }
        if (!stepDone(bands + run + 1))
            return false;
    }
    return true;
}

QSize COrthoModel::RenderSize() const
{
    if (renderMode == 0)
        return texture_.size();
    if (!HasSource() || cloud_.empty() || width <= 0)
        return QSize();
    return QSize(width, HeightForWidth(CloudExtent(), width));
}

std::uint64_t COrthoModel::RenderBytes() const
{
    const QSize size = RenderSize();
    std::uint64_t bytes = std::uint64_t(size.width()) * std::uint64_t(size.height()) * 4;
    // The first plot sorts the cloud copy; its merges borrow up to half of it.
    if (renderMode == 1 && !sorted_)
        bytes += cloud_.size() / 2 * sizeof(CloudPointXYZRGB);
    return bytes;
}

const QImage* COrthoModel::RenderOrthoMosaic()
{
    QImage image = MosaicImage(true);
    return image.isNull() ? nullptr : KeepRendered(std::move(image));
}

QImage COrthoModel::MosaicImage(bool releaseFirst)
{
    // Without its world file the mosaic has no place: its bounds and overlays would be wrong.
    if (!LoadTexture() || !ReadMosaicWorldFile())
        return QImage();
    if (releaseFirst)
        ReleaseRendered();
    QImage image = texture_.convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return QImage();
    DrawOverlays(image, OrthoFrame::Mosaic);
    return image;
}
