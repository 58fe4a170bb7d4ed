// Projecting the textured faces straight down into orthoImage.
#include "converter/ObjModel.h"
#include "converter/MosaicGeometry.h"

#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <iostream>
#include <memory>
#include <thread>

namespace skivra {

namespace {

constexpr int kCoverageMargin = 3;  // the anti-aliased edge reaches about one pixel past the corners

// Where filling the coverage polygon may change pixels: its corners' box with the edge margin.
cv::Rect CoverageRect(const FaceGeometry& g)
{
    const int minX = std::min({g.idst[0].x, g.idst[1].x, g.idst[2].x});
    const int maxX = std::max({g.idst[0].x, g.idst[1].x, g.idst[2].x});
    const int minY = std::min({g.idst[0].y, g.idst[1].y, g.idst[2].y});
    const int maxY = std::max({g.idst[0].y, g.idst[1].y, g.idst[2].y});
    return cv::Rect(cv::Point(minX - kCoverageMargin, minY - kCoverageMargin),
                    cv::Point(maxX + kCoverageMargin + 1, maxY + kCoverageMargin + 1));
}

// Rows a drawn face may change: its warp rectangle and its coverage polygon.
void FaceRowSpan(const FaceGeometry& g, int rows, int& lo, int& hi)
{
    const cv::Rect r2 = BoundingRect3(g.dst), cover = CoverageRect(g);
    lo = std::max(0, std::min(r2.y, cover.y));
    hi = std::min(rows - 1, std::max(r2.y + r2.height, cover.y + cover.height) - 1);
}

// Headers without a reference count over shared images: every worker takes regions of them
// for every face, and counting those on one shared counter would make the workers queue.
cv::Mat Unshared(const cv::Mat& m)
{
    return cv::Mat(m.rows, m.cols, m.type(), m.data, m.step);
}

// A growing buffer that is neither cleared nor shrunk: every use writes what it reads.
class Buffer {
public:
    cv::Mat View(int rows, int cols, int type)
    {
        const size_t bytes = size_t(rows) * size_t(cols) * CV_ELEM_SIZE(type);
        if (bytes > size_) {
            data_.reset(new uchar[bytes]);
            size_ = bytes;
        }
        return cv::Mat(rows, cols, type, data_.get());
    }

private:
    std::unique_ptr<uchar[]> data_;
    size_t size_ = 0;
};

// What one worker draws with, so that drawing a face allocates nothing.
struct Scratch {
    Scratch(const std::vector<cv::Mat>& textureImages, const cv::Mat& coverageImage)
        : ortho(Unshared(orthoImage)), coverage(Unshared(coverageImage))
    {
        for (const cv::Mat& t : textureImages)
            textures.push_back(Unshared(t));
    }
    std::vector<cv::Mat> textures;
    cv::Mat ortho, coverage;
    Buffer warped, mask, around;
};

// Draws one face into the rows [y0, y1) of orthoImage and of the one-channel coverage. Every
// pixel comes out exactly as the reference draws it: the warp and its mask are computed on the
// whole destination rectangle, and the coverage polygon is filled in a copy of its surroundings
// that is clipped only where the image itself ends.
void DrawFaceRows(const FaceGeometry& g, int y0, int y1, Scratch& s)
{
    cv::Mat& ortho = s.ortho;
    const cv::Rect image(0, 0, ortho.cols, ortho.rows);
    const cv::Rect band(0, y0, ortho.cols, y1 - y0);

    const cv::Mat& texture = s.textures[size_t(g.texture)];
    TriangleFrames f = MakeFrames(g.src, g.dst, texture.size());
    cv::Rect target = f.r2 & image & band;
    if (!target.empty()) {
        cv::Mat A = cv::getAffineTransform(f.t1, f.t2);
        cv::Mat warped = s.warped.View(f.r2.height, f.r2.width, texture.type());
        cv::warpAffine(texture(f.r1), warped, A, warped.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101,
                       cv::Scalar());
        cv::Mat mask = s.mask.View(f.r2.height, f.r2.width, CV_8UC1);
        mask.setTo(0);
        cv::fillConvexPoly(mask, f.t2i, 3, cv::Scalar(1), cv::LINE_AA, 0);
        for (int y = target.y; y < target.y + target.height; ++y) {
            const uchar* m = mask.ptr<uchar>(y - f.r2.y) + (target.x - f.r2.x);
            const cv::Vec3b* w = warped.ptr<cv::Vec3b>(y - f.r2.y) + (target.x - f.r2.x);
            cv::Vec3b* o = ortho.ptr<cv::Vec3b>(y) + target.x;
            for (int x = 0; x < target.width; ++x)
                if (m[x])
                    o[x] = w[x];
        }
    }

    const cv::Rect around = CoverageRect(g) & image;
    const cv::Rect shared = around & band;
    if (shared.empty())
        return;
    cv::Point poly[3];
    for (int i = 0; i < 3; ++i)
        poly[i] = g.idst[i] - around.tl();
    if (shared == around) {  // wholly inside the band: fill in place
        cv::Mat inPlace = s.coverage(around);
        cv::fillConvexPoly(inPlace, poly, 3, cv::Scalar(0), cv::LINE_AA, 0);
        return;
    }
    cv::Mat local = s.around.View(around.height, around.width, CV_8UC1);
    const cv::Rect inLocal = shared - around.tl();
    s.coverage(shared).copyTo(local(inLocal));
    cv::fillConvexPoly(local, poly, 3, cv::Scalar(0), cv::LINE_AA, 0);
    local(inLocal).copyTo(s.coverage(shared));
}

// Orthophoto plus coverage, saturating: untouched pixels become 255.
void AddCoverageRows(const cv::Mat& coverage, int y0, int y1)
{
    for (int y = y0; y < y1; ++y) {
        uchar* o = orthoImage.ptr<uchar>(y);
        const uchar* c = coverage.ptr<uchar>(y);
        for (int x = 0; x < orthoImage.cols; ++x)
            for (int k = 0; k < 3; ++k)
                o[3 * x + k] = cv::saturate_cast<uchar>(o[3 * x + k] + c[x]);
    }
}

}  // namespace

bool ObjModel::VoteWinding() const
{
    size_t positive = 0;
    for (const ObjFace& f : faces) {
        cv::Point2f p[3];
        for (int i = 0; i < 3; ++i) {
            const ObjVertex& v = vertices[size_t(f.vertexIndex[i] - 1)];
            p[i] = cv::Point2f(float(v.x), float(v.y));
        }
        if (SignedArea2(p) > 0)
            ++positive;
    }
    return positive < faces.size() - positive;
}

void WarpTriangle(const cv::Mat& source, const cv::Point2f src[3], const cv::Point2f dst[3])
{
    TriangleFrames f = MakeFrames(src, dst, source.size(), OpenCvBoundingRect);
    if (f.r1.empty())
        return;
    cv::Mat patch = source(f.r1).clone();
    cv::Mat A = cv::getAffineTransform(f.t1, f.t2);
    cv::Mat warped = cv::Mat::zeros(f.r2.height, f.r2.width, patch.type());
    cv::warpAffine(patch, warped, A, warped.size(), cv::INTER_LINEAR, cv::BORDER_REFLECT_101, cv::Scalar());
    cv::Mat mask = cv::Mat::zeros(f.r2.height, f.r2.width, patch.type());
    cv::fillConvexPoly(mask, f.t2i, 3, cv::Scalar(1, 1, 1), cv::LINE_AA, 0);
    warped = warped.mul(mask);

    cv::Rect inside = f.r2 & cv::Rect(0, 0, orthoImage.cols, orthoImage.rows);
    if (inside.empty())
        return;
    cv::Rect local = inside - f.r2.tl();
    cv::Mat region = orthoImage(inside);
    cv::Mat keep = cv::Scalar(1, 1, 1) - mask(local);
    cv::Mat blended = region.mul(keep) + warped(local);
    blended.copyTo(region);
}

namespace {

// The one-thread reference: face by face in file order, on three-channel images.
void DrawReference(const std::vector<ObjFace>& faces, const std::vector<cv::Mat>& textures,
                   const FaceProjector& projector, const MosaicSize& size, bool mostlyClockwise)
{
    // Cleared first: pixels the coverage marks at an edge but no warp wrote would otherwise
    // carry whatever the memory held.
    orthoImage = cv::Mat::zeros(size.rows, size.cols, CV_8UC3);
    coverageMask.create(size.rows, size.cols, CV_8UC3);
    coverageMask.setTo(cv::Scalar::all(255));
    for (const ObjFace& face : faces) {
        FaceGeometry g;
        if (!projector.Project(face, mostlyClockwise, g))
            continue;
        WarpTriangle(textures[size_t(g.texture)], g.src, g.dst);
        cv::fillConvexPoly(coverageMask, g.idst, 3, cv::Scalar::all(0), cv::LINE_AA, 0);
    }
    cv::add(orthoImage, coverageMask, orthoImage);
    coverageMask.release();
}

// Faces overlap and a later one wins, so each worker owns a band of rows and draws, in file
// order, every face that reaches into it. A face spanning many bands would be warped again for
// each, so such a face is drawn alone, between the batches of faces before and after it. The
// coverage has one channel: all three of the reference's are always equal.
void DrawParallel(const std::vector<ObjFace>& faces, const std::vector<cv::Mat>& textures,
                  const FaceProjector& projector, const MosaicSize& size, bool mostlyClockwise)
{
    const int workers = std::max(1, int(std::thread::hardware_concurrency()));
    const int bandRows = (size.rows + workers * 8 - 1) / (workers * 8);
    const int bands = (size.rows + bandRows - 1) / bandRows;
    const int wideSpan = 4 * bandRows;
    auto bandsOf = [&](const cv::Range& r) {
        return cv::Range(r.start * bandRows, std::min(size.rows, r.end * bandRows));
    };

    // OpenCV fills its interpolation tables on first use: let that happen before the workers start.
    cv::Mat warmUp(2, 2, CV_8UC3, cv::Scalar::all(0));
    cv::warpAffine(warmUp, warmUp, cv::Mat::eye(2, 3, CV_64F), warmUp.size(), cv::INTER_LINEAR,
                   cv::BORDER_REFLECT_101);

    orthoImage.create(size.rows, size.cols, CV_8UC3);
    cv::Mat coverage(size.rows, size.cols, CV_8UC1);
    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& r) {
        orthoImage.rowRange(bandsOf(r)).setTo(cv::Scalar::all(0));
        coverage.rowRange(bandsOf(r)).setTo(255);
    }, bands);

    // Row span of every drawn face; lo > hi marks a face not drawn.
    const int count = int(faces.size());
    std::vector<int> lo(faces.size()), hi(faces.size());
    cv::parallel_for_(cv::Range(0, count), [&](const cv::Range& r) {
        for (int i = r.start; i < r.end; ++i) {
            FaceGeometry g;
            lo[i] = 1, hi[i] = 0;
            if (projector.Project(faces[size_t(i)], mostlyClockwise, g))
                FaceRowSpan(g, size.rows, lo[i], hi[i]);
        }
    }, 64);

    std::vector<size_t> start(size_t(bands) + 1), fill;
    std::vector<int> members;
    Scratch wide(textures, coverage);
    for (int next = 0; next < count;) {
        // One batch: the faces up to the next wide one, sorted into bands keeping file order.
        int end = next;
        std::fill(start.begin(), start.end(), 0);
        for (; end < count && (lo[end] > hi[end] || hi[end] - lo[end] < wideSpan); ++end)
            for (int b = lo[end] / bandRows; lo[end] <= hi[end] && b <= hi[end] / bandRows; ++b)
                ++start[size_t(b) + 1];
        for (size_t b = 0; b < size_t(bands); ++b)
            start[b + 1] += start[b];
        members.resize(start.back());
        fill.assign(start.begin(), start.end() - 1);
        for (int i = next; i < end; ++i)
            for (int b = lo[i] / bandRows; lo[i] <= hi[i] && b <= hi[i] / bandRows; ++b)
                members[fill[size_t(b)]++] = i;

        if (!members.empty()) {
            cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& r) {
                Scratch scratch(textures, coverage);
                for (int b = r.start; b < r.end; ++b) {
                    const cv::Range rows = bandsOf(cv::Range(b, b + 1));
                    for (size_t k = start[size_t(b)]; k < start[size_t(b) + 1]; ++k) {
                        FaceGeometry g;
                        projector.Project(faces[size_t(members[k])], mostlyClockwise, g);
                        DrawFaceRows(g, rows.start, rows.end, scratch);
                    }
                }
            }, bands);
        }
        if (end < count) {
            FaceGeometry g;
            projector.Project(faces[size_t(end)], mostlyClockwise, g);
            DrawFaceRows(g, 0, size.rows, wide);  // warpAffine spreads this one over the cores
            ++end;
        }
        next = end;
    }

    cv::parallel_for_(cv::Range(0, bands), [&](const cv::Range& r) {
        const cv::Range rows = bandsOf(r);
        AddCoverageRows(coverage, rows.start, rows.end);
    }, bands);
}

}  // namespace

bool ObjModel::CreateOrthoMosaic(MosaicPath path)
{
    std::cout << "Creating Ortho Mosaic..." << std::endl;
    // A model filled by hand, not by LoadObj, is drawn from textureImage alone.
    std::vector<cv::Mat> images(1, textureImage);
    if (!textures.empty()) {
        images.clear();
        for (const ObjTexture& t : textures)
            images.push_back(t.image);
    }
    std::vector<bool> used(images.size(), false);
    for (const ObjFace& f : faces)
        used[size_t(f.texture)] = true;
    std::vector<cv::Mat> usedImages;
    std::vector<cv::Size> sizes;
    for (size_t i = 0; i < images.size(); ++i) {
        if (used[i])
            usedImages.push_back(images[i]);
        sizes.push_back(images[i].size());
    }
    MosaicSize size;
    if (!ComputeMosaicSize(*this, usedImages, size, lastError))
        return false;
    mostlyClockwise = VoteWinding();
    fullSize = size;
    const FaceProjector projector(*this, sizes, size.scale);
    if (path == MosaicPath::Reference)
        DrawReference(faces, images, projector, size, mostlyClockwise);
    else
        DrawParallel(faces, images, projector, size, mostlyClockwise);

    // Row numbers grow with y while drawing: the flip puts north at the top, whichever winding
    // was drawn.
    cv::flip(orthoImage, orthoImage, 0);
    cv::resize(orthoImage, orthoImage, cv::Size(size.cols / 2, size.rows / 2), 0, 0, cv::INTER_LINEAR);
    return true;
}

}  // namespace skivra
