#include "view/photo/ImageViewport.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdint>

namespace {
// Where a pixel's centre lies in its area, in both the photo and the client area.
constexpr double kPixelCentre = 0.5;

// Truncation toward zero; a value without an int (NaN, far outside) is clamped instead of
// being left to undefined behaviour.
int TruncToInt(double v)
{
    if (std::isnan(v))
        return 0;
    if (v >= static_cast<double>(INT_MAX))
        return INT_MAX;
    if (v <= static_cast<double>(INT_MIN))
        return INT_MIN;
    return static_cast<int>(v);
}
}  // namespace

ClientPoint ImageViewport::ToScreen(double x, double y) const
{
    return {TruncToInt((x - origin.x) * scale), TruncToInt(screenHeight - (y - origin.y) * scale)};
}

CPoint2D ImageViewport::ToScreenExact(double x, double y) const
{
    return CPoint2D((x - origin.x) * scale, screenHeight - (y - origin.y) * scale);
}

CPoint2D ImageViewport::ToImage(ClientPoint p) const
{
    return CPoint2D(p.x / scale + origin.x, (screenHeight - p.y) / scale + origin.y);
}

ClientPoint ImageViewport::PixelToScreen(double x, double y) const
{
    // The pixel's centre lies half a pixel into its area in viewport coordinates.
    CPoint2D v = FlipY(x + kPixelCentre, y + kPixelCentre);
    CPoint2D s = ToScreenExact(v.x, v.y);
    return {TruncToInt(std::floor(s.x)), TruncToInt(std::floor(s.y))};
}

CPoint2D ImageViewport::PixelAt(ClientPoint p) const
{
    CPoint2D v((p.x + kPixelCentre) / scale + origin.x, (screenHeight - (p.y + kPixelCentre)) / scale + origin.y);
    CPoint2D photo = FlipY(v);
    return CPoint2D(photo.x - kPixelCentre, photo.y - kPixelCentre);
}

void ImageViewport::Fit(int w, int h)
{
    if (w <= 0 || h <= 0 || !(photoWidth > 0.0) || !(photoHeight > 0.0))
        return;
    screenWidth = w;
    screenHeight = h;
    scale = 0.95 * std::min(w / photoWidth, h / photoHeight);
    origin.x = (photoWidth - w / scale) / 2;
    origin.y = (photoHeight - h / scale) / 2;
}

void ImageViewport::ZoomAt(double f, ClientPoint p)
{
    if (!(scale * f > 0))  // a zero scale could never be undone either
        return;
    CPoint2D a = ToImage(p);
    scale *= f;
    origin.x = a.x - p.x / scale;
    origin.y = a.y - (screenHeight - p.y) / scale;
}

bool ImageViewport::CanZoom(int delta) const
{
    if (screenWidth <= 0)
        return false;
    double ratio = photoWidth * scale / screenWidth;
    return (delta > 0 && ratio < 50) || (delta < 0 && ratio > 0.5);
}

void ImageViewport::CenterOn(const CPoint2D& p)
{
    origin.x = p.x + kPixelCentre - (screenWidth / scale) / 2;
    origin.y = photoHeight - (p.y + kPixelCentre) - (screenHeight / scale) / 2;
}

double ImageViewport::WheelFactor(int delta)
{
    return 1.008 + static_cast<std::int16_t>(delta) * 0.001;
}
