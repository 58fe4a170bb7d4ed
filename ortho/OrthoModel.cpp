#include "ortho/OrthoModel.h"

#include "ortho/OrthoImageIO.h"
#include "project/ProjectData.h"
#include "view/LineSets.h"
#include "view/cloudio/ParallelFor.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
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
    extent.minX = extent.minY = 9e32;
    extent.maxX = extent.maxY = -9e32;
    for (const CloudPointXYZRGB& p : cloud_) {
        extent.minX = std::min(extent.minX, double(p.x));
        extent.maxX = std::max(extent.maxX, double(p.x));
        extent.minY = std::min(extent.minY, double(p.y));
        extent.maxY = std::max(extent.maxY, double(p.y));
    }
    const Eigen::Vector3d g = ViewOffset();
    offset[0] = g.x();
    offset[1] = g.y();
    offset[2] = g.z();
    extent.offsetX = offset[0];
    extent.offsetY = offset[1];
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

int COrthoModel::KeepAspectRatio(int flag)
{
    double r = (extent.maxY - extent.minY) / (extent.maxX - extent.minX);
    // A cloud of one point or one line has no shape to keep: square.
    if (!std::isfinite(r) || r <= 0)
        r = 1.0;
    auto size = [](double v) { return int(std::clamp(std::trunc(v), 0.0, 50000.0)); };
    if (flag) {
        width = std::min(size(height / r) + 1, 50000);
        return width;
    }
    height = std::min(size(width * r) + 1, 50000);
    return height;
}

void COrthoModel::SetRenderMode(int mode)
{
    renderMode = mode;
    RememberedOrthoValues().renderMode = mode;
}

const QImage* COrthoModel::RenderOrthoPoints()
{
    if (renderMode == 0)
        return RenderOrthoMosaic();
    // An empty cloud has no extent to plot.
    if (!HasSource() || cloud_.empty())
        return nullptr;
    ComputeCloudBounds();
    KeepAspectRatio(0);
    if (width <= 0 || height <= 0)
        return nullptr;
    QImage image(width, height, QImage::Format_RGB32);
    if (image.isNull())
        return nullptr;
    image.fill(QColor(255, 255, 255));

    // At least one pixel: a point size of 0 would plot nothing at all. A square twice the
    // image's size covers it from anywhere inside, and larger ones would overflow.
    const int s = std::clamp(pointSize, 1, 2 * std::max(width, height) + 1);
    const int half = s / 2;
    const OrthoPixelMap map = PixelMap();
    const int w = width, h = height;
    // The rows through the raw bits: scanLine() on a non-const image checks for sharing at
    // every call, and this runs for every point.
    uchar* const bits = image.bits();
    const qsizetype stride = image.bytesPerLine();
    for (const CloudPointXYZRGB& p : cloud_) {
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
    DrawOverlays(image, OrthoFrame::PointPlot);
    rendered_ = std::move(image);

    OrthoRememberedValues& remembered = RememberedOrthoValues();
    remembered.width = width;
    remembered.height = height;
    remembered.pointSize = pointSize;
    return &rendered_;
}

const QImage* COrthoModel::RenderOrthoMosaic()
{
    // Without its world file the mosaic has no place: its bounds and overlays would be wrong.
    if (!LoadTexture() || !ReadMosaicWorldFile())
        return nullptr;
    QImage image = texture_.convertToFormat(QImage::Format_RGB32);
    if (image.isNull())
        return nullptr;
    DrawOverlays(image, OrthoFrame::Mosaic);
    rendered_ = std::move(image);
    return &rendered_;
}
