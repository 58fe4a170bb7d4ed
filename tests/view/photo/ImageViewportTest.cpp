/*
 * Tests ImageViewport, which maps between photo coordinates and integer client pixels. Photo
 * coordinates have y up, with origin at the window's bottom-left. Client pixels have y down. Fit
 * sets scale and origin from the photo and window sizes. ToScreen, PixelToScreen and ToImage
 * convert using scale, origin and the stored heights. ZoomAt and CenterOn move scale and origin in
 * place, and CanZoom checks the zoom limits. Most cases are worked numbers for an 800 × 600
 * window.
 */
#include "view/photo/ImageViewport.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cmath>

namespace {

// Fit reads photoWidth and photoHeight, so they must be set before the call.
ImageViewport Fitted(double photoW, double photoH, int w, int h)
{
    ImageViewport v;
    v.photoWidth = photoW;
    v.photoHeight = photoH;
    v.Fit(w, h);
    return v;
}

struct FitCase {
    double photoW, photoH;
    int w, h;
    double scale, originX, originY;
};

class ViewportFit : public ::testing::TestWithParam<FitCase> {};

TEST_P(ViewportFit, CentresWithFivePercentMarginOnTheLimitingSide)
{
    const FitCase& c = GetParam();
    ImageViewport v = Fitted(c.photoW, c.photoH, c.w, c.h);
    EXPECT_EQ(v.screenWidth, c.w);
    EXPECT_EQ(v.screenHeight, c.h);
    EXPECT_NEAR(v.scale, c.scale, 1e-12);
    EXPECT_NEAR(v.origin.x, c.originX, 1e-9);
    EXPECT_NEAR(v.origin.y, c.originY, 1e-9);
    // The photo's displayed rectangle is centred: equal margins left/right and top/bottom.
    ClientPoint tl = v.ToScreen(0, c.photoH);
    ClientPoint br = v.ToScreen(c.photoW, 0);
    // A tolerance of one pixel allows for ToScreen truncating each edge separately.
    EXPECT_LE(std::abs(tl.x - (c.w - br.x)), 1);
    EXPECT_LE(std::abs(tl.y - (c.h - br.y)), 1);
}

// Scale is 0.95 times the smaller of window/photo ratios. 4000 × 3000 in 800 × 600 gives 0.95 ×
// min(0.2, 0.2) = 0.19, and 3000 × 4000 gives 0.95 × min(0.267, 0.15) = 0.1425. A 400 × 300 photo
// is enlarged to 1.9. Origin is half of the photo size minus the window size in photo units, e.g.
// (4000 − 800/0.19)/2 = −2000/19.
INSTANTIATE_TEST_SUITE_P(
    Photos, ViewportFit,
    ::testing::Values(FitCase{4000, 3000, 800, 600, 0.19, -2000.0 / 19, -1500.0 / 19},
                      FitCase{3000, 4000, 800, 600, 0.1425, (3000 - 800 / 0.1425) / 2, (4000 - 600 / 0.1425) / 2},
                      FitCase{400, 300, 800, 600, 1.9, (400 - 800 / 1.9) / 2, (300 - 600 / 1.9) / 2},
                      FitCase{1000, 100, 500, 500, 0.475, (1000 - 500 / 0.475) / 2, (100 - 500 / 0.475) / 2}));

TEST(Viewport, FourThousandByThreeThousandInEightHundredBySixHundred)
{
    ImageViewport v = Fitted(4000, 3000, 800, 600);
    ClientPoint tl = v.ToScreen(0, 3000);
    ClientPoint br = v.ToScreen(4000, 0);
    // 760 x 570 with margins of 20 and 15, up to the truncation.
    EXPECT_NEAR(tl.x, 20, 1);
    EXPECT_NEAR(tl.y, 15, 1);
    EXPECT_NEAR(br.x, 780, 1);
    EXPECT_NEAR(br.y, 585, 1);
}

TEST(Viewport, FitWithoutSizesChangesNothing)
{
    // Each row zeroes one size: the photo's, the window width or the window height. Fit must then
    // leave scale, screenWidth and origin as they were.
    for (auto [pw, ph, w, h] : {std::array<double, 4>{0, 0, 800, 600}, {4000, 3000, 0, 600}, {4000, 3000, 800, 0}}) {
        ImageViewport v;
        v.scale = 1.0;
        v.photoWidth = pw;
        v.photoHeight = ph;
        v.Fit(static_cast<int>(w), static_cast<int>(h));
        EXPECT_EQ(v.scale, 1.0);
        EXPECT_EQ(v.screenWidth, 0);
        EXPECT_EQ(v.origin.x, 0.0);
    }
}

TEST(Viewport, ToScreenTruncatesTowardZeroAndFlipsY)
{
    ImageViewport v;
    v.scale = 2.0;
    v.screenHeight = 100;
    v.photoHeight = 50;
    v.origin = CPoint2D(10, 5);
    struct Case {
        double x, y;
        int sx, sy;
    } cases[] = {
        {10, 5, 0, 100},      // origin at the bottom-left corner
        {12.7, 7.2, 5, 95},   // 5.4 -> 5, 100 - 4.4 = 95.6 -> 95
        {9.8, 5, 0, 100},     // -0.4 truncates to 0, not -1
        {9.4, 56, -1, -2},    // -1.2 -> -1, 100 - 102 = -2
    };
    for (const Case& c : cases) {
        ClientPoint s = v.ToScreen(c.x, c.y);
        EXPECT_EQ(s.x, c.sx) << c.x << "," << c.y;
        EXPECT_EQ(s.y, c.sy) << c.x << "," << c.y;
    }
    // Photo pixels have y down, their centres half a pixel into their area: the centre of
    // photo pixel (10, 0) is viewport (10.5, H - 0.5), client (1, 11).
    ClientPoint top = v.PixelToScreen(10, 0);
    EXPECT_EQ(top.x, 1);
    EXPECT_EQ(top.y, 11);
    // ToImage inverts ToScreen without a half-pixel shift. Client (5, 95) gives 10 + 5/2 = 12.5
    // and 5 + (100 − 95)/2 = 7.5.
    CPoint2D back = v.ToImage({5, 95});
    EXPECT_DOUBLE_EQ(back.x, 12.5);
    EXPECT_DOUBLE_EQ(back.y, 7.5);
    // FlipY is its own inverse.
    EXPECT_DOUBLE_EQ(v.FlipY(v.FlipY(3, 4)).y, 4);
}

TEST(Viewport, NonFiniteScreenPositionsAreClampedNotUndefined)
{
    ImageViewport v;  // scale 0: a photo that was never fitted
    ClientPoint p = v.ToScreen(1e300, 0);
    EXPECT_EQ(p.x, 0);
    // At scale 1e300 the screen position is far outside int range. It must clamp to INT_MAX or
    // INT_MIN by sign, while scale 0 above gives 1e300 × 0 = 0.
    v.scale = 1e300;
    EXPECT_EQ(v.ToScreen(1e300, 0).x, INT_MAX);
    EXPECT_EQ(v.ToScreen(-1e300, 0).x, INT_MIN);
}

TEST(Viewport, WheelFactorPerNotch)
{
    struct Case {
        int delta;
        double factor;
    } cases[] = {{120, 1.128}, {-120, 0.888}, {0, 1.008}, {240, 1.248}, {65536 - 120, 0.888}};
    for (const Case& c : cases)
        EXPECT_NEAR(ImageViewport::WheelFactor(c.delta), c.factor, 1e-12) << c.delta;
}

TEST(Viewport, ZoomKeepsThePhotoPointUnderTheCursor)
{
    // The points include a corner, a point near the middle and points outside the window. Each
    // factor must multiply scale exactly and keep ToImage(p) fixed.
    for (ClientPoint p : {ClientPoint{0, 0}, ClientPoint{404, 304}, ClientPoint{799, 10}, ClientPoint{-30, 700}}) {
        for (double f : {1.128, 0.888, 3.0}) {
            ImageViewport v = Fitted(4000, 3000, 800, 600);
            CPoint2D before = v.ToImage(p);
            v.ZoomAt(f, p);
            EXPECT_NEAR(v.scale, 0.19 * f, 1e-12);
            CPoint2D after = v.ToImage(p);
            EXPECT_NEAR(after.x, before.x, 1e-9);
            EXPECT_NEAR(after.y, before.y, 1e-9);
        }
    }
}

TEST(Viewport, ZoomRefusesAScaleThatIsNotPositive)
{
    // A factor of 0 or below would make the scale zero or negative, so ZoomAt must leave scale and
    // origin untouched.
    for (double f : {-0.5, 0.0}) {
        ImageViewport v = Fitted(4000, 3000, 800, 600);
        CPoint2D origin = v.origin;
        v.ZoomAt(f, {100, 100});
        EXPECT_EQ(v.scale, 0.19);
        EXPECT_EQ(v.origin.x, origin.x);
        EXPECT_EQ(v.origin.y, origin.y);
    }
}

TEST(Viewport, CanZoomBetweenHalfAndFiftyViewWidths)
{
    struct Case {
        double ratio;  // displayed photo width over view width
        int delta;
        bool can;
    } cases[] = {{49.9, 120, true}, {50.0, 120, false}, {0.51, -120, true}, {0.5, -120, false},
                 {1.0, 0, false},   {60.0, -120, true}, {0.1, 120, true}};
    for (const Case& c : cases) {
        ImageViewport v;
        v.photoWidth = 1000;
        v.screenWidth = 500;
        v.scale = c.ratio * 500 / 1000;
        EXPECT_EQ(v.CanZoom(c.delta), c.can) << c.ratio << " " << c.delta;
    }
    ImageViewport unfitted;
    EXPECT_FALSE(unfitted.CanZoom(120));
}

TEST(Viewport, WheelingStopsOnceThePhotoIsFiftyViewWidthsWideOrHalfOne)
{
    ImageViewport v = Fitted(4000, 3000, 800, 600);
    auto ratio = [&] { return v.photoWidth * v.scale / v.screenWidth; };
    int notches = 0;
    // The notch caps end the loops should CanZoom never turn false. Each final ratio must lie
    // within one notch's factor past its bound.
    while (v.CanZoom(120) && notches < 1000) {
        v.ZoomAt(ImageViewport::WheelFactor(120), {400, 300});
        ++notches;
    }
    EXPECT_GE(ratio(), 50.0);
    EXPECT_LT(ratio(), 50.0 * 1.128);
    while (v.CanZoom(-120) && notches < 2000) {
        v.ZoomAt(ImageViewport::WheelFactor(-120), {400, 300});
        ++notches;
    }
    EXPECT_LE(ratio(), 0.5);
    EXPECT_GT(ratio(), 0.5 * 0.888);
}

TEST(Viewport, CenterOnPutsThePhotoPixelInTheMiddle)
{
    ImageViewport v = Fitted(4000, 3000, 800, 600);
    v.ZoomAt(4.0, {100, 100});
    // CenterOn does not keep the photo inside the window. Even the corner pixels (0, 0) and (4000,
    // 3000) must land at the window's middle.
    for (CPoint2D p : {CPoint2D(0, 0), CPoint2D(1234.5, 2345.25), CPoint2D(4000, 3000)}) {
        v.CenterOn(p);
        ClientPoint s = v.PixelToScreen(p.x, p.y);
        EXPECT_NEAR(s.x, 400, 1);
        EXPECT_NEAR(s.y, 300, 1);
    }
}

}  // namespace
