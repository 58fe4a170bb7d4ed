/*
 * Renders CSectionCtrl into off-screen images and checks single pixels. Each point becomes one
 * pixel in its own colour. Both axes share the smaller of the two fitting scales, centred at the
 * image's integer midpoint with height growing upward. Nothing is drawn when the bounds have no
 * extent, ground lines are red and clipped, and non-finite vertices must not fault. A final test
 * checks that the widget's grabbed image equals OnPaint's. SetUp gives bounds of stations 0–10 and
 * heights 0–5.
 */
#include "section/SectionCtrl.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace {

// A single QApplication for the process, built on the first call. argc and argv are static because
// QApplication keeps references to them for its lifetime.
QApplication& App()
{
    static int argc = 1;
    static char name[] = "section_ctrl_test";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
    return app;
}

// The fill colour these tests expect OnPaint to leave where nothing is drawn.
const QRgb kBackground = qRgb(4, 0, 0);
const QRgb kRed = qRgb(255, 0, 0);

SectionPoint Colored(double station, double height, int r, int g, int b)
{
    SectionPoint p;
    p.position = CPoint2D(station, height);
    p.point.r = std::uint8_t(r);
    p.point.g = std::uint8_t(g);
    p.point.b = std::uint8_t(b);
    return p;
}

// Counts every pixel differing from the background, to show how many points or lines were drawn.
int CountOtherThan(const QImage& image, QRgb background)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            count += image.pixel(x, y) != background;
    return count;
}

class SectionCtrlTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Stations 0..10, heights 0..5 in 100 x 100 pixels: 10 pixels a metre about (50, 50).
        ctrl.boundsMin = CPoint2D(0, 0);
        ctrl.boundsMax = CPoint2D(10, 5);
    }
    QImage Paint(int width = 100, int height = 100) const
    {
        QImage image(width, height, QImage::Format_RGB32);
        ctrl.OnPaint(image);
        return image;
    }
    // Members initialise in declaration order, so the application exists before `ctrl`, a widget,
    // is constructed.
    QApplication& app = App();  // before any widget
    CSectionCtrl ctrl;
};

// Scale is min(100 / 10, 100 / 5) = 10 pixels a metre about (5, 2.5), and heights grow upward.
// Station 0 at height 0 lands at (50 - 50, 50 + 25) = (0, 75).
TEST_F(SectionCtrlTest, OnePixelPerPointScaledAboutTheCentre)
{
    ctrl.sectionPoints = {Colored(0, 0, 10, 200, 30),      // (0, 75)
                          Colored(5, 2.5, 1, 2, 3),        // the centre
                          Colored(10, 5, 9, 9, 9),         // x = 100: just outside
                          Colored(-0.05, 2.5, 7, 8, 9),    // x = -0.5 truncates to 0
                          Colored(-0.15, 2.5, 7, 7, 7)};   // x = -1.5: outside
    const QImage image = Paint();
    EXPECT_EQ(image.pixel(0, 75), qRgb(10, 200, 30));
    EXPECT_EQ(image.pixel(50, 50), qRgb(1, 2, 3));
    EXPECT_EQ(image.pixel(0, 50), qRgb(7, 8, 9));
    EXPECT_EQ(CountOtherThan(image, kBackground), 3);

    // One scale for both axes: the narrower fit decides; the centre is the integer midpoint.
    const QImage wide = Paint(201, 51);  // scale min(20.1, 10.2) = 10.2, centre (100, 25)
    EXPECT_EQ(wide.pixel(int(100 - 5 * 10.2), int(25 + 2.5 * 10.2)), qRgb(10, 200, 30));
    EXPECT_EQ(wide.pixel(100, 25), qRgb(1, 2, 3));
}

// An inverted sentinel extent, one point, or two coincident points leave no extent to scale by.
// Even with a ground line set, no pixel is drawn.
TEST_F(SectionCtrlTest, NothingButBackgroundWithoutAnExtent)
{
    struct Case {
        const char* name;
        std::vector<SectionPoint> points;
        CPoint2D min, max;
    } cases[] = {
        {"no points", {}, {9e32, 9e32}, {-9e32, -9e32}},
        {"one point", {Colored(1, 1, 50, 50, 50)}, {1, 1}, {1, 1}},
        {"two points on one spot", {Colored(1, 1, 50, 50, 50), Colored(1, 1, 50, 50, 50)}, {1, 1}, {1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ctrl.sectionPoints = c.points;
        ctrl.boundsMin = c.min;
        ctrl.boundsMax = c.max;
        ctrl.groundLines = {{{0, 0}, {10, 5}}};
        EXPECT_EQ(CountOtherThan(Paint(), kBackground), 0);
    }
}

// The height extent is zero, so the stations alone set the scale: 100 / 2 = 50 pixels a metre
// about station 2. Station 1 lands at x = 0 and height 7 on row 50.
TEST_F(SectionCtrlTest, LevelSectionScalesByItsStations)
{
    // Stations 1..3 at one height: 50 pixels a metre, the height on the centre row.
    ctrl.sectionPoints = {Colored(1, 7, 50, 60, 70), Colored(2, 7, 1, 2, 3)};
    ctrl.boundsMin = CPoint2D(1, 7);
    ctrl.boundsMax = CPoint2D(3, 7);
    const QImage image = Paint();
    EXPECT_EQ(image.pixel(0, 50), qRgb(50, 60, 70));
    EXPECT_EQ(image.pixel(50, 50), qRgb(1, 2, 3));
    // One station: the heights scale it.
    ctrl.boundsMin = CPoint2D(2, 6);
    // Stations 2 to 2 and heights 6 to 8: 50 pixels a metre, so height 6.5 lands 25 rows below the
    // centre, on row 75.
    ctrl.boundsMax = CPoint2D(2, 8);
    ctrl.sectionPoints = {Colored(2, 7, 1, 2, 3)};
    ctrl.sectionPoints.push_back(Colored(2, 6.5, 9, 9, 9));
    const QImage column = Paint();
    EXPECT_EQ(column.pixel(50, 50), qRgb(1, 2, 3));
    EXPECT_EQ(column.pixel(50, 75), qRgb(9, 9, 9));
}

// The first line lies on row 50 at height 2.5. The second spans column 50 from -1e300 to 1e300 and
// must be clipped to the image. The third mixes NaN and 1e15 vertices.
TEST_F(SectionCtrlTest, GroundLinesInRed)
{
    ctrl.sectionPoints = {Colored(0, 0, 1, 1, 1), Colored(10, 5, 1, 1, 1)};
    const double nan = std::numeric_limits<double>::quiet_NaN();
    ctrl.groundLines = {{{0, 2.5}, {10, 2.5}},                        // row 50
                        {{5, -1e300}, {5, 1e300}},                    // column 50, clipped
                        {{1, nan}, {2, 1}, {1e15, 1e15}, {nan, 0}}};  // nothing to draw but no fault
    const QImage image = Paint();
    for (int x : {1, 10, 49, 90, 99})
        EXPECT_EQ(image.pixel(x, 50), kRed) << x;
    for (int y : {0, 10, 75, 99})
        EXPECT_EQ(image.pixel(50, y), kRed) << y;
    // A pixel away from both red lines stays background.
    EXPECT_EQ(image.pixel(20, 20), kBackground);

}

// After resizing to 100 by 100, the widget's own paint, captured with grab, must equal OnPaint's
// result on an image of the same size.
TEST_F(SectionCtrlTest, WidgetShowsThePaintedImage)
{
    ctrl.sectionPoints = {Colored(0, 0, 10, 200, 30), Colored(5, 2.5, 1, 2, 3)};
    ctrl.groundLines = {{{0, 1}, {10, 1}}};
    ctrl.resize(100, 100);
    const QImage shown = ctrl.grab().toImage().convertToFormat(QImage::Format_RGB32);
    EXPECT_EQ(shown, Paint());
}

}  // namespace
