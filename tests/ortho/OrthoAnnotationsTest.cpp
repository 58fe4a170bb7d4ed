// Distance dimensions and area polygons: transforms, editing rules and drawing.
#include "ortho/OrthoAnnotations.h"

#include "project/QtTestApp.h"

#include <QImage>

#include <gtest/gtest.h>

namespace {

class Annotations : public COrthoAnnotations {
public:
    int notified = 0;
    std::vector<std::string> proposed;
    bool accept = true;
    std::string typed;  // replaces the proposal when not empty

    Annotations()
    {
        askLabel = [this](std::string& text) {
            proposed.push_back(text);
            if (!typed.empty())
                text = typed;
            return accept;
        };
    }

protected:
    void OnEditModeChanged() override { ++notified; }
};

struct AnnotationTest : testing_support::UsesTestApp, ::testing::Test {
    // 102.4 m tall for 2048 rows: 0.05 m a pixel; plane origin shifted by the offset.
    OrthoExtent extent{-51.2, 51.2, -51.2, 51.2, 1000, 2000};
    Annotations a;
    AnnotationTest() { a.extent = &extent; }
};

}  // namespace

TEST_F(AnnotationTest, APointLandsInThePixelHoldingItAndAPixelStandsForItsCentre)
{
    // (1000, 2000) is the corner between pixels 1023 and 1024 of each axis.
    EXPECT_EQ(AnnotationWorldToImage(extent, 2048, 2048, 1000.0, 2000.0), QPoint(1024, 1024));
    EXPECT_EQ(AnnotationWorldToImage(extent, 2048, 2048, 999.99, 2000.01), QPoint(1023, 1023));
    EXPECT_EQ(AnnotationWorldToImage(extent, 2048, 2048, 1010.0, 2010.0), QPoint(1224, 824));
    const CPoint2D centre = AnnotationImageToWorld(extent, 2048, 2048, 1024, 1024);
    EXPECT_DOUBLE_EQ(centre.x, 1000.025);
    EXPECT_DOUBLE_EQ(centre.y, 1999.975);

    // A point plot 1000 pixels wide over 100 m is 501 rows high over 50 m: its pixels are
    // 0.1 m wide and 50 / 501 m high, and each axis keeps its own.
    const OrthoExtent plot{0, 100, 0, 50, 1000, 2000};
    EXPECT_EQ(AnnotationWorldToImage(plot, 1000, 501, 1099.95, 2000.05), QPoint(999, 500));
    for (int i = 0; i < 501; ++i) {
        const CPoint2D p = AnnotationImageToWorld(plot, 1000, 501, 2 * i - 1, i);
        EXPECT_EQ(AnnotationWorldToImage(plot, 1000, 501, p.x, p.y), QPoint(2 * i - 1, i)) << i;
    }
}

TEST_F(AnnotationTest, ThirdClickEndsDimensionWithItsLabel)
{
    a.SetEditMode(1);
    EXPECT_EQ(a.showDimensions, 1);
    EXPECT_EQ(a.notified, 1);
    a.AddVertex(CPoint2D(0, 0));
    a.AddVertex(CPoint2D(30, 40));
    EXPECT_TRUE(a.proposed.empty());
    a.typed = "幅 50m";
    a.AddVertex(CPoint2D(0, 10));
    ASSERT_EQ(a.proposed.size(), 1u);
    EXPECT_EQ(a.proposed[0], "50.00m");
    ASSERT_EQ(a.dimensions.size(), 1u);
    EXPECT_EQ(a.dimensions[0].text, "幅 50m");
    EXPECT_EQ(a.dimensions[0].vertex.size(), 3u);
    EXPECT_EQ(a.editMode, 0);
    EXPECT_TRUE(a.current.vertex.empty());
    EXPECT_EQ(a.notified, 1);  // finishing does not notify
}

TEST_F(AnnotationTest, AreaClosesWithThreeVerticesInEitherOrientation)
{
    const std::vector<std::vector<CPoint2D>> squares = {
        {CPoint2D(0, 0), CPoint2D(100, 0), CPoint2D(100, 100), CPoint2D(0, 100)},
        {CPoint2D(0, 100), CPoint2D(100, 100), CPoint2D(100, 0), CPoint2D(0, 0)}};
    for (const auto& square : squares) {
        EXPECT_DOUBLE_EQ(PolygonArea(square), 10000.0);
        a = Annotations();
        a.extent = &extent;
        a.SetEditMode(2);
        EXPECT_EQ(a.showAreas, 1);
        a.AddVertex(square[0]);
        a.AddVertex(square[1]);
        a.CloseAreaPolygon();  // two vertices: still drawing
        EXPECT_EQ(a.editMode, 2);
        EXPECT_EQ(a.current.vertex.size(), 2u);
        a.AddVertex(square[2]);
        a.AddVertex(square[3]);
        a.CloseAreaPolygon();
        ASSERT_EQ(a.areas.size(), 1u);
        EXPECT_EQ(a.areas[0].text, "1.00 ha");
        EXPECT_EQ(a.editMode, 0);
    }
}

TEST_F(AnnotationTest, CancelDropsAndModesToggle)
{
    a.accept = false;
    a.SetEditMode(2);
    for (const CPoint2D& p : {CPoint2D(0, 0), CPoint2D(1, 0), CPoint2D(1, 1)})
        a.AddVertex(p);
    a.CloseAreaPolygon();
    EXPECT_TRUE(a.areas.empty());
    EXPECT_EQ(a.editMode, 0);

    a.SetEditMode(1);
    a.AddVertex(CPoint2D(0, 0));
    a.SetEditMode(2);  // switching drops the vertices drawn so far
    EXPECT_EQ(a.editMode, 2);
    EXPECT_TRUE(a.current.vertex.empty());
    a.SetEditMode(2);
    EXPECT_EQ(a.editMode, 0);
    a.AddVertex(CPoint2D(5, 5));  // no mode: nothing added
    EXPECT_TRUE(a.current.vertex.empty());
}

TEST_F(AnnotationTest, DimensionLineIsOffsetTowardThePlacementPoint)
{
    QImage image(2048, 2048, QImage::Format_RGB32);
    // A = (0, 0), B = (30, 40), C = (0, 10) lies left of AB at distance 6: the dimension line
    // runs 6 m to the left, a tenth along it at (-1.8, 7.6) with the plane offset removed (its
    // middle lies under the opaque label).
    Feature2D f;
    f.vertex = {CPoint2D(1000, 2000), CPoint2D(1030, 2040), CPoint2D(1000, 2010)};
    f.text = "50.00m";
    a.dimensions = {f};
    a.showDimensions = 1;
    for (int side : {1, -1}) {
        image.fill(Qt::white);
        if (side < 0)  // mirrored placement point: the line moves to the right
            a.dimensions[0].vertex[2] = CPoint2D(1004.8, 1996.4);
        a.DrawAnnotations(image);
        const QPoint left = AnnotationWorldToImage(extent, 2048, 2048, 998.2, 2007.6);
        const QPoint right = AnnotationWorldToImage(extent, 2048, 2048, 1007.8, 2000.4);
        const QRgb red = 0xff0000;
        EXPECT_EQ(image.pixel(side > 0 ? left : right) & 0xffffff, red) << side;
        EXPECT_EQ(image.pixel(side > 0 ? right : left) & 0xffffff, 0xffffffu) << side;
    }
}

TEST_F(AnnotationTest, ShownListsOnlyAndAreasHatched)
{
    QImage image(200, 200, QImage::Format_RGB32);
    image.fill(Qt::white);
    extent = OrthoExtent{0, 200, 0, 200, 0, 0};  // 1 m a pixel
    Feature2D square;
    square.vertex = {CPoint2D(50, 50), CPoint2D(150, 50), CPoint2D(150, 150), CPoint2D(50, 150)};
    a.areas = {square};
    a.DrawAnnotations(image);
    QImage blank(200, 200, QImage::Format_RGB32);
    blank.fill(Qt::white);
    EXPECT_EQ(image, blank);  // not shown

    a.showAreas = 1;
    a.DrawAnnotations(image);
    EXPECT_EQ(image.pixel(50, 100) & 0xffffff, 0xffff00u);  // yellow edge
    int yellowInside = 0;
    for (int x = 60; x < 140; ++x)
        yellowInside += (image.pixel(x, 75) & 0xffffff) == 0xffff00u;
    EXPECT_GT(yellowInside, 0);   // hatched
    EXPECT_LT(yellowInside, 80);  // not filled
}

TEST_F(AnnotationTest, LabelsStaySmallOnCoarseExtents)
{
    const struct {
        double metresPerPixel;
        int width, height;
        int pixels;
    } cases[] = {
        {0.05, 2048, 2048, 80},  // 1600 times the metres a pixel
        {0.05, 1000, 500, 25},   // a twentieth of the shorter side
        {0.5, 400, 200, 10},     // 800 asked
        {0.001, 400, 200, 0},    // the default size
        {0.5, 10, 10, 1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(AnnotationLabelHeight(c.metresPerPixel, c.width, c.height), c.pixels) << c.metresPerPixel;

    // An area label on a 400 x 200 image at 0.5 m a pixel leaves the image to be seen.
    QImage image(400, 200, QImage::Format_RGB32);
    image.fill(Qt::black);
    extent = OrthoExtent{0, 200, 0, 100, 0, 0};
    Feature2D field;
    field.vertex = {CPoint2D(20, 20), CPoint2D(180, 20), CPoint2D(180, 80), CPoint2D(20, 80)};
    field.text = "0.96 ha";
    a.areas = {field};
    a.showAreas = 1;
    a.DrawAnnotations(image);
    int white = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            white += (image.pixel(x, y) & 0xffffff) == 0xffffffu;
    EXPECT_GT(white, 0);  // the label's own background
    EXPECT_LT(white, 400 * 200 / 50);
}
