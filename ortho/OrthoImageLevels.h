// The rendered orthophoto reduced to a quarter, an eighth, ... of its size, each pixel the mean
// of the pixels it covers, and the drawing of the part of the image in view from the level that
// has one to two of its pixels a screen pixel. A zoomed-out view so costs what the screen holds,
// whatever the image's size, and shows a sparse point plot as a whole instead of the few pixels a
// stretch would hit, without shimmering as it moves.
#pragma once

#include <QImage>

#include <cstdint>
#include <vector>

class QPainter;
class QRect;
class QTransform;

namespace platform {
class IProgress;
}

// The part of image (clipped to it) reduced by factor: pixel (i, j) is the mean of the factor x
// factor pixels from part's corner + factor * (i, j). The last rows and columns that make no
// whole block are left out; null when none does.
QImage ReduceImage(const QImage& image, const QRect& part, int factor);

class OrthoImageLevels {
public:
    // The levels of image, down to about a hundred pixels; progress, when given, sees the rows
    // of the first (and largest) level. false, with no levels, when progress was cancelled.
    bool Build(const QImage& image, platform::IProgress* progress = nullptr);
    void Clear() { levels_.clear(); }
    std::uint64_t Bytes() const;
    // What Build makes for an image of that size, in bytes.
    static std::uint64_t BytesFor(int width, int height);

    // Draws the part of image in `shown` (client pixels, clipped to it) through toClient, a
    // scale and a translation from image pixels to client pixels.
    void Draw(QPainter& painter, const QImage& image, const QTransform& toClient, const QRect& shown) const;

private:
    std::vector<QImage> levels_;  // reduced by 4, 8, 16, ...
};
