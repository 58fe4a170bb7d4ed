#include "ortho/OrthoImageLevels.h"

#include "platform/Progress.h"
#include "view/cloudio/HugePages.h"

#include <QPainter>
#include <QRect>
#include <QTransform>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <algorithm>
#include <cmath>

namespace {

// Levels stop once their longer side is this small: a view fitted into any window shows more.
constexpr int kSmallestSide = 128;

// A pixel coordinate of a double, kept well inside int for any transform.
int PixelBelow(double v) { return int(std::clamp(std::floor(v), -1e9, 1e9)); }

// A 32-bit image as OpenCV sees it, without a copy.
cv::Mat MatOf(const QImage& image, const QRect& part)
{
    return cv::Mat(part.height(), part.width(), CV_8UC4,
                   const_cast<uchar*>(image.constScanLine(part.y())) + std::size_t(part.x()) * 4,
                   std::size_t(image.bytesPerLine()));
}

// rows of `to` from `first` on, reduced from the rows factor times further down in `from`.
void ReduceRows(const QImage& from, int factor, QImage& to, int first, int rows)
{
    cv::Mat dst = MatOf(to, QRect(0, first, to.width(), rows));
    cv::resize(MatOf(from, QRect(0, first * factor, to.width() * factor, rows * factor)), dst, dst.size(), 0, 0,
               cv::INTER_AREA);
}

}  // namespace

QImage ReduceImage(const QImage& image, const QRect& part, int factor)
{
    const QRect clipped = part.intersected(image.rect());
    if (factor < 1 || clipped.width() < factor || clipped.height() < factor)
        return QImage();
    if (image.depth() != 32)
        return ReduceImage(image.convertToFormat(QImage::Format_RGB32), clipped, factor);
    QImage out(clipped.width() / factor, clipped.height() / factor, image.format());
    if (out.isNull())
        return QImage();
    cv::Mat dst = MatOf(out, out.rect());
    cv::resize(MatOf(image, QRect(clipped.topLeft(), out.size() * factor)), dst, dst.size(), 0, 0, cv::INTER_AREA);
    return out;
}

bool OrthoImageLevels::Build(const QImage& image, platform::IProgress* progress)
{
    levels_.clear();
    if (image.isNull())
        return true;
    const QImage source = image.depth() == 32 ? image : image.convertToFormat(QImage::Format_RGB32);
    QImage first(source.width() / 4, source.height() / 4, source.format());
    if (first.isNull())
        return true;
    cloudio::AdviseHugePages(first.bits(), std::size_t(first.sizeInBytes()));
    // In bands, so that progress is told and the window kept alive on the way.
    const int band = 64;
    if (progress)
        progress->SetRange(0, first.height());
    for (int row = 0; row < first.height(); row += band) {
        const int rows = std::min(band, first.height() - row);
        ReduceRows(source, 4, first, row, rows);
        if (progress) {
            progress->SetPos(row + rows);
            if (progress->PumpAndCheckCancel())
                return false;
        }
    }
    levels_.push_back(std::move(first));
    while (std::max(levels_.back().width(), levels_.back().height()) > kSmallestSide) {
        QImage next = ReduceImage(levels_.back(), levels_.back().rect(), 2);
        if (next.isNull())
            break;
        levels_.push_back(std::move(next));
    }
    return true;
}

std::uint64_t OrthoImageLevels::Bytes() const
{
    std::uint64_t bytes = 0;
    for (const QImage& level : levels_)
        bytes += std::uint64_t(level.sizeInBytes());
    return bytes;
}

std::uint64_t OrthoImageLevels::BytesFor(int width, int height)
{
    std::uint64_t w = std::uint64_t(std::max(width, 0) / 4), h = std::uint64_t(std::max(height, 0) / 4);
    std::uint64_t bytes = w * h * 4;
    while (std::max(w, h) > std::uint64_t(kSmallestSide) && std::min(w, h) >= 2) {
        w /= 2;
        h /= 2;
        bytes += w * h * 4;
    }
    return bytes;
}

void OrthoImageLevels::Draw(QPainter& painter, const QImage& image, const QTransform& toClient,
                            const QRect& shown) const
{
    const double scale = std::min(toClient.m11(), toClient.m22());
    if (image.isNull() || shown.isEmpty() || !(scale > 0))
        return;
    // The image pixels in view, and one more around them for the filter at the edges.
    const QRectF seen = toClient.inverted().mapRect(QRectF(shown));
    const QRect part = QRect(QPoint(PixelBelow(seen.left()) - 1, PixelBelow(seen.top()) - 1),
                             QPoint(PixelBelow(std::ceil(seen.right())), PixelBelow(std::ceil(seen.bottom()))))
                           .intersected(image.rect());
    if (part.isEmpty())
        return;
    // The reduction that leaves one to two of its pixels a screen pixel.
    int factor = 1;
    while (factor < (1 << 20) && scale * factor * 2 <= 1.0)
        factor *= 2;

    const QImage* source = &image;
    QRect sourcePart = part;
    QImage half;
    QTransform toImage;  // the source's pixels to the image's
    if (factor >= 4 && !levels_.empty()) {
        // The level of that factor, or the smallest one when the view is smaller still. A level
        // leaves out the last rows and columns that make no whole block: stretched by their
        // fraction of a block it covers the image, within a screen pixel at its zoom.
        std::size_t k = 0;
        while (k + 1 < levels_.size() && (4 << (k + 1)) <= factor)
            ++k;
        source = &levels_[k];
        toImage = QTransform::fromScale(double(image.width()) / source->width(),
                                        double(image.height()) / source->height());
        sourcePart = toImage.inverted()
                         .mapRect(QRectF(part))
                         .toAlignedRect()
                         .adjusted(-1, -1, 1, 1)
                         .intersected(source->rect());
    } else if (factor == 2) {
        // A half is made for the part in view only, at most four times the screen's pixels each
        // way: kept, it would cost a quarter of the image.
        const QPoint corner(part.left() / 2 * 2, part.top() / 2 * 2);
        half = ReduceImage(image, QRect(corner, part.bottomRight()), 2);
        source = &half;
        sourcePart = half.rect();
        toImage = QTransform(2, 0, 0, 2, corner.x(), corner.y());
    }
    if (source->isNull() || sourcePart.isEmpty()) {
        // Too small to reduce, or no levels: the image itself.
        source = &image;
        sourcePart = part;
        toImage = QTransform();
    }
    painter.save();
    painter.setClipRect(shown, Qt::IntersectClip);
    painter.setTransform(toImage * toClient, true);
    painter.setRenderHint(QPainter::SmoothPixmapTransform, true);
    painter.drawImage(QPointF(sourcePart.topLeft()), *source, QRectF(sourcePart));
    painter.restore();
}
