// The point plot and the photo mosaic with their overlays, checked pixel by pixel on small
// images.
#include "OrthoFixture.h"

#include "section/SectionValues.h"
#include "support/TempDir.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>

using namespace ortho_testing;

namespace {

const QRgb kWhite = 0xffffff;
const QRgb kBlack = 0x000000;

// A cloud 10 m wide and 5 m deep, its corner points white; rendered 11 pixels wide it is
// 6 rows high and (x, y) lands on pixel (trunc(1.1 x), trunc(6 - 1.2 y)).
std::vector<CloudPointXYZRGB> Frame(std::vector<CloudPointXYZRGB> more)
{
    more.push_back(Pt(0, 0, -5));
    more.push_back(Pt(10, 5, -5));
    return more;
}

// The middle of the pure red pixels (the marks' colour) inside box, in pixel-centre coordinates.
QPointF RedCentroid(const QImage& image, const QRect& box)
{
    double n = 0, sx = 0, sy = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x)
            if (At(image, x, y) == 0xfe0000u)
                n += 1, sx += x, sy += y;
    return n > 0 ? QPointF(sx / n, sy / n) : QPointF(-1e9, -1e9);
}

std::set<std::pair<int, int>> NonWhite(const QImage& image)
{
    std::set<std::pair<int, int>> out;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (At(image, x, y) != kWhite)
                out.insert({x, y});
    return out;
}

class PointPlotTest : public OrthoFixture, public ::testing::Test {
protected:
    void SetUp() override
    {
        RememberedOrthoValues() = OrthoRememberedValues();
        model.SetRenderMode(1);
        model.width = 11;
    }
};

}  // namespace

TEST_F(PointPlotTest, HigherPointWinsWhateverTheCloudOrder)
{
    Source(Frame({Pt(5, 2.5f, 2, 0, 0, 255), Pt(5, 2.5f, 1, 255, 0, 0)}));
    const QImage* image = model.RenderOrthoPoints();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), QSize(11, 6));
    EXPECT_EQ(At(*image, 5, 3), 0x0000ffu);
}

TEST_F(PointPlotTest, PointSizeSetsSquareAroundThePointsPixel)
{
    struct Case {
        int size;
        int x0, x1, y0, y1;  // inclusive pixel ranges
    };
    // Below 1 a point still takes its pixel: a plot of nothing would be no use.
    for (const Case c : {Case{1, 5, 5, 3, 3}, Case{2, 4, 5, 2, 3}, Case{3, 4, 6, 2, 4}, Case{0, 5, 5, 3, 3},
                         Case{-4, 5, 5, 3, 3}}) {
        COrthoModel fresh;
        model = fresh;
        model.SetRenderMode(1);
        model.width = 11;
        model.pointSize = c.size;
        Source(Frame({Pt(5, 2.5f, 0, 0, 128, 0)}));
        const QImage* image = model.RenderOrthoPoints();
        ASSERT_NE(image, nullptr);
        std::set<std::pair<int, int>> expected;
        for (int y = c.y0; y <= c.y1; ++y)
            for (int x = c.x0; x <= c.x1; ++x)
                expected.insert({x, y});
        EXPECT_EQ(NonWhite(*image), expected) << "point size " << c.size;
        EXPECT_EQ(At(*image, 5, 3), 0x008000u);
    }
}

TEST_F(PointPlotTest, WidthDecidesHeightAndTheSizeIsRemembered)
{
    Source(Frame({}));
    model.width = 1000;
    model.pointSize = 3;
    const QImage* image = model.RenderOrthoPoints();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), QSize(1000, 501));
    EXPECT_EQ(model.height, 501);
    EXPECT_EQ(RememberedOrthoValues().width, 1000);
    EXPECT_EQ(RememberedOrthoValues().height, 501);
    EXPECT_EQ(RememberedOrthoValues().pointSize, 3);
    // Height to width: +1 also when the division is exact.
    model.height = 100;
    EXPECT_EQ(model.KeepAspectRatio(1), 201);
}

TEST_F(PointPlotTest, BoundsAndOffsetComeFromTheCloudAndTheView)
{
    viewOffset = Eigen::Vector3d(-41234.567, 123456.789, 12.5);
    Source(Frame({Pt(-3, 7, 0)}));
    model.ComputeCloudBounds();
    EXPECT_EQ(model.extent.minX, -3);
    EXPECT_EQ(model.extent.maxX, 10);
    EXPECT_EQ(model.extent.minY, 0);
    EXPECT_EQ(model.extent.maxY, 7);
    EXPECT_EQ(model.extent.offsetX, -41234.567);
    EXPECT_EQ(model.extent.offsetY, 123456.789);
    // The lowest point comes first after the sort.
    EXPECT_EQ(model.Cloud().front().z, -5);
}

TEST_F(PointPlotTest, LargeCloudsAreSortedAcrossTheirParts)
{
    std::vector<CloudPointXYZRGB> cloud;
    std::uint32_t state = 12345;
    for (int i = 0; i < (1 << 21); ++i) {
        state = state * 1664525u + 1013904223u;
        cloud.push_back(Pt(float(i % 1000), float(i / 1000), i % 97 == 0 ? NAN : float(state >> 8)));
    }
    Source(std::move(cloud));
    model.ComputeCloudBounds();
    const auto& sorted = model.Cloud();
    ASSERT_EQ(sorted.size(), std::size_t(1) << 21);
    std::size_t nan = 0;
    for (std::size_t i = 0; i < sorted.size(); ++i) {
        if (std::isnan(sorted[i].z)) {
            ++nan;
            continue;
        }
        ASSERT_EQ(nan, 0u) << "a height after a NaN at " << i;
        if (i > 0)
            ASSERT_LE(sorted[i - 1].z, sorted[i].z) << i;
    }
    EXPECT_EQ(nan, std::size_t((1 << 21) / 97 + 1));
}

TEST_F(PointPlotTest, NoSourceOrEmptyCloudRendersNothing)
{
    EXPECT_EQ(model.RenderOrthoPoints(), nullptr);
    EXPECT_EQ(model.MissingSourceText(), "点群がありません。");
    Source({});
    model.overlays.scaleBar = 1;
    EXPECT_EQ(model.RenderOrthoPoints(), nullptr);
    EXPECT_EQ(model.Rendered(), nullptr);
    EXPECT_EQ(model.MissingSourceText(), "点群がありません。");
    Source(Frame({}));
    EXPECT_EQ(model.MissingSourceText(), "");
}

TEST_F(PointPlotTest, FarEdgesLandInTheLastColumnAndRow)
{
    // The frame's corners at (0, 0) and (10, 5) and the two others, each its own colour.
    Source({Pt(0, 0, 1, 255, 0, 0), Pt(10, 5, 1, 0, 0, 255), Pt(10, 0, 1, 0, 255, 0), Pt(0, 5, 1, 0, 0, 0)});
    const QImage* image = model.RenderOrthoPoints();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->size(), QSize(11, 6));
    EXPECT_EQ(At(*image, 0, 5), 0xff0000u);
    EXPECT_EQ(At(*image, 10, 0), 0x0000ffu);
    EXPECT_EQ(At(*image, 10, 5), 0x00ff00u);
    EXPECT_EQ(At(*image, 0, 0), kBlack);
    int px = 0, py = 0;
    model.WorldToPixel(10, 0, px, py);
    EXPECT_EQ(QPoint(px, py), QPoint(10, 5));
    // Beyond the edge is outside the image still.
    model.WorldToPixel(10.5, -0.5, px, py);
    EXPECT_EQ(QPoint(px, py), QPoint(11, 6));
}

TEST_F(PointPlotTest, EveryPointLandsWhereWorldToPixelPutsIt)
{
    // Points on a centimetre grid 31.36 m wide, each its own colour and height: the pixel
    // WorldToPixel names must show the highest point it names there, and nothing else shows.
    // Rendered 1024 pixels wide, 20 of the grid's columns fall exactly on a pixel border, where
    // a mapping computed in another order lands one pixel off.
    std::vector<CloudPointXYZRGB> cloud;
    const int n = 3137;
    for (int i = 0; i < n; ++i)
        cloud.push_back(Pt(float(i * 0.01), float((i * 7 % 1000) * 0.01), float(i), 0, (i >> 8) & 255, i & 255));
    Source(cloud);
    model.width = 1024;
    const QImage* image = model.RenderOrthoPoints();
    ASSERT_NE(image, nullptr);
    std::map<std::pair<int, int>, QRgb> expected;
    for (const CloudPointXYZRGB& p : cloud) {
        int px = 0, py = 0;
        model.WorldToPixel(p.x, p.y, px, py);
        ASSERT_TRUE(px >= 0 && px < image->width() && py >= 0 && py < image->height()) << px << "," << py;
        expected[{px, py}] = qRgb(p.r, p.g, p.b) & 0xffffff;  // heights rise with the index
    }
    int wrong = 0;
    for (int y = 0; y < image->height(); ++y)
        for (int x = 0; x < image->width(); ++x) {
            const auto it = expected.find({x, y});
            wrong += At(*image, x, y) != (it == expected.end() ? kWhite : it->second);
        }
    EXPECT_EQ(wrong, 0);
}

TEST(ScaleBarChoice, LengthDivisionsAndLabel)
{
    struct Case {
        double width;
        double length;
        int divisions;
        const char* label;
    };
    for (const Case c : {Case{10, 5, 5, "1"}, Case{30, 20, 4, "5"}, Case{100, 50, 5, "10"},
                         Case{4, 2, 4, "0.5"}, Case{1.5, 1, 5, "0.2"}, Case{0.05, 0.02, 4, "0.005"},
                         Case{0.0005, 0.001, 5, "0.0002"}}) {
        const ScaleBarChoice bar = ChooseScaleBar(c.width);
        EXPECT_DOUBLE_EQ(bar.length, c.length) << c.width;
        EXPECT_EQ(bar.divisions, c.divisions) << c.width;
        EXPECT_EQ(bar.label, c.label) << c.width;
    }
}

namespace {

class OverlayTest : public OrthoFixture, public ::testing::Test {
protected:
    QImage White(int w, int h)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::white);
        return image;
    }
    void PlotExtent(double minX, double maxX, double minY, double maxY, int w, int h)
    {
        Source({});
        model.SetRenderMode(1);
        model.extent = OrthoExtent{minX, maxX, minY, maxY, 0, 0};
        model.width = w;
        model.height = h;
    }
};

}  // namespace

TEST_F(OverlayTest, PointPlotScaleBarTicksAndFilledDivisions)
{
    PlotExtent(0, 10, 0, 5, 200, 100);
    model.overlays.scaleBar = 1;
    QImage image = White(200, 100);
    model.DrawOverlays(image, OrthoFrame::PointPlot);
    // 5 m in 5 divisions of 20 pixels from x 50 to 150, baseline at row 80.
    for (int x : {50, 99, 149}) {
        EXPECT_EQ(At(image, x, 80), kBlack) << x;
        EXPECT_EQ(At(image, x, 77), kBlack) << x;
    }
    EXPECT_EQ(At(image, 150, 80), kWhite);
    for (int x : {50, 70, 90, 110, 130, 150}) {
        EXPECT_EQ(At(image, x, 75), kBlack) << x;
        EXPECT_EQ(At(image, x, 74), kWhite) << x;
    }
    for (int x : {60, 100, 140})  // divisions 1, 3, 5
        EXPECT_EQ(At(image, x, 78), kBlack) << x;
    for (int x : {80, 120})
        EXPECT_EQ(At(image, x, 78), kWhite) << x;
}

TEST_F(OverlayTest, MosaicScaleBarIsABoxWithBlackDivisions)
{
    PlotExtent(0, 30, -15, 0, 200, 100);
    model.SetRenderMode(0);
    model.overlays.scaleBar = 1;
    QImage image(200, 100, QImage::Format_RGB32);
    image.fill(QColor(0, 128, 0));
    model.DrawOverlays(image, OrthoFrame::Mosaic);
    // 20 m in 4 divisions: pixels 33, 66, 100, 133, 166; baseline row 50.
    EXPECT_EQ(At(image, 80, 45), kWhite);   // second division: white inside
    EXPECT_EQ(At(image, 80, 40), kBlack);   // outline
    EXPECT_EQ(At(image, 50, 45), kBlack);   // first division filled
    EXPECT_EQ(At(image, 120, 45), kBlack);  // third
    EXPECT_EQ(At(image, 150, 45), kWhite);
    EXPECT_EQ(At(image, 166, 30), kBlack);  // last tick, 20 pixels high
    EXPECT_EQ(At(image, 166, 29), 0x008000u);
}

TEST_F(OverlayTest, CameraSpriteAndItsNameBox)
{
    PlotExtent(0, 100, 0, 100, 200, 200);
    viewOffset = Eigen::Vector3d(1000, 2000, 0);
    Source({});
    model.SetRenderMode(1);
    model.extent = OrthoExtent{0, 100, 0, 100, 1000, 2000};
    project.images = {"/photos/IMG_0001.JPG"};
    CameraPose pose;
    pose.key = 0;
    pose.center = {1050, 2050, 30};
    project.cameraPoses = {pose};
    model.overlays.cameras = 1;
    QImage image = White(200, 200);
    model.DrawOverlays(image, OrthoFrame::PointPlot);
    // Centre pixel (100, 100); the sprite's corners stay white, its near-white pixel too.
    EXPECT_EQ(At(image, 98, 98), kWhite);
    EXPECT_EQ(At(image, 99, 98), 0xfe0000u);
    EXPECT_EQ(At(image, 100, 98), 0xce0000u);
    EXPECT_EQ(At(image, 102, 99), 0xce0000u);
    EXPECT_EQ(At(image, 99, 101), 0xfefefeu);
    EXPECT_EQ(At(image, 102, 102), kWhite);
    // "IMG_0001" darkens a box from x 106, 15 pixels wide, from row trunc(108 - 1.7 u) = 105.
    EXPECT_NEAR(qRed(image.pixel(120, 105)), 155, 1);
    EXPECT_EQ(At(image, 121, 105), kWhite);
    EXPECT_EQ(At(image, 120, 104), kWhite);
}

TEST_F(OverlayTest, PointLabelsMoveLeftNearTheRightEdge)
{
    // 900 pixels wide: "50.000 x.000 1.000" has 20 characters, a box 84 pixels wide, 8 high.
    struct Case {
        float x;
        int px;
        int boxLeft;
    };
    for (const Case c : {Case{100, 100, 104}, Case{850, 850, 812}, Case{890, 890, 810}}) {
        lineSets.clear();
        PlotExtent(0, 900, 0, 100, 900, 100);
        C3DLines& points = Document().lineSet("points");
        points.lines = {{LinePoint3{c.x, 50, 1}}};
        model.overlays.points = 1;
        QImage image = White(900, 100);
        model.DrawOverlays(image, OrthoFrame::PointPlot);
        // Row 44 is the box's top row (py 50 + 2 - 8).
        EXPECT_EQ(At(image, c.boxLeft - 1, 44), kWhite) << c.x;
        EXPECT_NEAR(qRed(image.pixel(c.boxLeft, 44)), 155, 1) << c.x;
        EXPECT_NEAR(qRed(image.pixel(c.boxLeft + 83, 44)), 155, 1) << c.x;
        EXPECT_EQ(At(image, c.boxLeft + 84, 44), kWhite) << c.x;
    }
}

TEST_F(OverlayTest, PointMarksTakeThePenLeftByTheScaleBar)
{
    struct Case {
        int sectionLines;
        QRgb outline;
    };
    for (const Case c : {Case{0, kBlack}, Case{1, 0xfe0000u}}) {
        lineSets.clear();
        PlotExtent(0, 200, 0, 100, 200, 100);
        Document().lineSet("points").lines = {{LinePoint3{40, 50, 0}}};
        model.overlays.scaleBar = 1;
        model.overlays.sectionLines = c.sectionLines;
        model.overlays.points = 1;
        QImage image = White(200, 100);
        model.DrawOverlays(image, OrthoFrame::PointPlot);
        EXPECT_EQ(At(image, 38, 50), c.outline) << c.sectionLines;
        EXPECT_EQ(At(image, 40, 50), 0xfe0000u);  // red fill
    }
}

TEST_F(OverlayTest, ArrowsNeedTwoVerticesAndUseOnlyTheFirstTwo)
{
    PlotExtent(0, 100, 0, 100, 100, 100);
    C3DLines& arrows = Document().lineSet("arrows");
    arrows.lines = {{LinePoint3{10, 10, 0}}};
    model.overlays.arrows = 1;
    QImage image = White(100, 100);
    model.DrawOverlays(image, OrthoFrame::PointPlot);
    EXPECT_EQ(image, White(100, 100));

    arrows.lines = {{LinePoint3{10, 50, 0}, LinePoint3{90, 50, 0}, LinePoint3{90, 90, 0}}};
    model.DrawOverlays(image, OrthoFrame::PointPlot);
    EXPECT_EQ(At(image, 50, 50), 0xfe0000u);
    EXPECT_EQ(At(image, 90, 30), kWhite);  // no leg to the third vertex
}

TEST_F(OverlayTest, CrossLinesLeaveTheRememberedSectionValuesAlone)
{
    SectionValues& remembered = RememberedSectionValues();
    remembered = SectionValues();
    remembered.tolerance = 0.123;
    remembered.sampling = 7;
    PlotExtent(-20, 20, -20, 20, 200, 200);  // 5 pixels a metre
    C3DLines section;
    section.lines = {{LinePoint3{0, 0, 0}, LinePoint3{10, 0, 0}}};
    section.current = 0;
    model.SetSectionLines(&section, 1);
    model.overlays.sectionLines = 1;
    QImage image = White(200, 200);
    model.DrawOverlays(image, OrthoFrame::PointPlot);
    EXPECT_EQ(remembered.tolerance, 0.123);
    EXPECT_EQ(remembered.sampling, 7);
    // Cross lines every 2 m reaching 10 m to each side; their labels run down from the top end.
    // x = 4 is column 120, y = -8 row 140.
    EXPECT_EQ(At(image, 120, 140), 0xfe0000u);
    EXPECT_EQ(At(image, 125, 140), kWhite);
    EXPECT_EQ(At(image, 120, 155), kWhite);  // past the right arm
    EXPECT_EQ(At(image, 125, 100), 0xfe0000u);  // the section line itself
}

namespace {

class MosaicTest : public OrthoFixture, public ::testing::Test {
protected:
    testing_support::TempDir dir;

    void SetUp() override
    {
        RememberedOrthoValues() = OrthoRememberedValues();
        project.paths.mvsDir = dir.dir();
        cv::Mat texture(200, 400, CV_8UC3, cv::Scalar(255, 255, 255));
        texture.at<cv::Vec3b>(50, 100) = cv::Vec3b(10, 20, 30);  // B, G, R
        ASSERT_TRUE(cv::imwrite(dir.file("scene_mesh_texture.tif"), texture));
        testing_support::WriteFileBytes(dir.file("scene_mesh_texture.tfw"),
                                        "0.5\r\n0\r\n0\r\n-0.5\r\n10.25\r\n99.75\r\n");
        Source({Pt(0, 0, 0)});
        model.SetRenderMode(0);
        model.width = 1234;
        model.height = 55;
    }
};

}  // namespace

TEST_F(MosaicTest, TextureAndWorldFileSetTheFrame)
{
    const QImage* image = model.RenderOrthoPoints();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->size(), QSize(400, 200));
    EXPECT_EQ(At(*image, 100, 50), 0x1e140au);
    EXPECT_EQ(model.width, 400);
    EXPECT_EQ(model.height, 200);
    // 400 x 200 pixels of 0.5 m from the outer corner of the upper-left pixel, half a pixel
    // out from its centre (10.25, 99.75): the frame's origin.
    EXPECT_EQ(model.extent.minX, 0);
    EXPECT_EQ(model.extent.maxX, 200);
    EXPECT_EQ(model.extent.minY, -100);
    EXPECT_EQ(model.extent.maxY, 0);
    EXPECT_EQ(model.offset[0], 10);
    EXPECT_EQ(model.offset[1], 100);
    EXPECT_EQ(model.extent.offsetX, 10);
    EXPECT_EQ(model.extent.offsetY, 100);
    // Each point in the pixel whose footprint holds it: the first and last pixel centres, and
    // points just inside the corners of pixel (100, 50).
    struct Case {
        double x, y;
        QPoint pixel;
    };
    for (const Case c : {Case{60.25, 74.75, {100, 50}}, Case{209.75, 0.25, {399, 199}}, Case{10.25, 99.75, {0, 0}},
                         Case{60.01, 74.99, {100, 50}}, Case{60.49, 74.51, {100, 50}}, Case{59.99, 75.01, {99, 49}}}) {
        int px = 0, py = 0;
        model.WorldToPixel(c.x, c.y, px, py);
        EXPECT_EQ(QPoint(px, py), c.pixel) << c.x << ", " << c.y;
    }
    // The remembered point-plot size is not the mosaic's.
    EXPECT_EQ(RememberedOrthoValues().width, 2048);
}

TEST_F(MosaicTest, GcpCrossIsCentredOnItsPoint)
{
    GcpPoint gcp;
    gcp.X = 60.25;
    gcp.Y = 74.75;
    project.gcps[3] = gcp;
    GcpPoint unset;  // far outside: no mark, no crash
    project.gcps[4] = unset;
    model.overlays.gcp = 1;
    const QImage* image = model.RenderOrthoPoints();
    ASSERT_NE(image, nullptr);
    // The centre of pixel (100, 50). A cross of two-pixel lines has its middle on a pixel
    // border: half a pixel off at most.
    const QPointF cross = RedCentroid(*image, QRect(94, 44, 13, 13));
    EXPECT_LE(std::abs(cross.x() - 100), 0.5);
    EXPECT_LE(std::abs(cross.y() - 50), 0.5);
}

TEST_F(MosaicTest, ARegisteredScenesMosaicMeetsTheZoneCoordinatesOfItsMarks)
{
    // The world file is in zone coordinates, the local origin already in it; a GCP and a
    // camera given in the zone land on their pixels, not a second origin away.
    testing_support::WriteFileBytes(dir.file("scene_mesh_texture.tfw"),
                                    "0.500000000\r\n0.0\r\n0.0\r\n-0.500000000\r\n-6889.750\r\n-34900.250");
    project.localOrigin = {-6900.0, -35000.0, 40.0};
    viewOffset = Eigen::Vector3d(-6900.0, -35000.0, 40.0);
    Source({Pt(0, 0, 0)});
    GcpPoint gcp;
    gcp.X = -6839.75;  // pixel (100, 50)
    gcp.Y = -34925.25;
    project.gcps[3] = gcp;
    CameraPose pose;
    pose.center = {-6789.75, -34950.25, 45.0};  // pixel (200, 100)
    project.cameraPoses = {pose};
    model.overlays.gcp = 1;
    model.overlays.cameras = 1;
    const QImage* image = model.RenderOrthoPoints();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(model.offset[0], -6890.0);
    EXPECT_EQ(model.offset[1], -34900.0);
    const QPointF cross = RedCentroid(*image, QRect(94, 44, 13, 13));
    EXPECT_LE(std::abs(cross.x() - 100), 0.5);
    EXPECT_LE(std::abs(cross.y() - 50), 0.5);
    EXPECT_EQ(At(*image, 199, 98), 0xfe0000u);  // the camera sprite around its centre
    EXPECT_EQ(At(*image, 200, 98), 0xce0000u);
}

TEST_F(MosaicTest, MissingWorldFileOrTextureRendersNothingAndIsNamed)
{
    EXPECT_TRUE(model.HasMosaic());
    EXPECT_EQ(model.MissingSourceText(), "");
    std::filesystem::remove(dir.file("scene_mesh_texture.tfw"));
    model.extent = OrthoExtent{1, 2, 3, 4, 5, 6};
    EXPECT_FALSE(model.HasMosaic());
    EXPECT_EQ(model.MissingSourceText(), "写真モザイクがありません。\n" + dir.file("scene_mesh_texture.tfw"));
    EXPECT_EQ(model.RenderOrthoPoints(), nullptr);
    EXPECT_EQ(model.Rendered(), nullptr);
    EXPECT_EQ(model.extent.maxY, 4);
    EXPECT_EQ(model.extent.offsetX, 5);

    COrthoModel other;
    model = other;
    project.paths.mvsDir = dir.dir() + "nothing/";
    Source({Pt(0, 0, 0)});
    model.SetRenderMode(0);
    EXPECT_EQ(model.RenderOrthoPoints(), nullptr);
    EXPECT_EQ(model.Rendered(), nullptr);
    EXPECT_EQ(model.MissingSourceText(), "写真モザイクがありません。\n" + dir.dir() + "nothing/scene_mesh_texture.tif\n" +
                                             dir.dir() + "nothing/scene_mesh_texture.tfw");

    // A texture that is no image is named as unreadable.
    project.paths.mvsDir = dir.dir();
    Source({Pt(0, 0, 0)});
    testing_support::WriteFileBytes(dir.file("scene_mesh_texture.tif"), "not a tiff");
    testing_support::WriteFileBytes(dir.file("scene_mesh_texture.tfw"), "0.5\n0\n0\n-0.5\n0\n0\n");
    EXPECT_EQ(model.MissingSourceText(), "写真モザイクを読み込めません。\n" + dir.file("scene_mesh_texture.tif"));
    EXPECT_EQ(model.RenderOrthoPoints(), nullptr);
}
