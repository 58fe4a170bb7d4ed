// The orthophoto dialog's GeoTIFF, read back with GDAL: the mosaic's marks and the plotted cloud
// land where they lie in the zone, and the overlays on the features they mark.
#include "ortho/SaveOrthoTiff.h"

#include "OrthoDialogFixture.h"
#include "support/ImagePlacement.h"
#include "support/MarkFinder.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>

#include <cmath>
#include <cstdio>
#include <random>

using namespace ortho_testing;

namespace {

using Point = testing_support::PlanePoint;

// A GeoTIFF as GDAL reads it: its placement and its pixels.
struct GeoTiff : testing_support::ImagePlacement {
    std::string info;
    cv::Mat bgr;
};

GeoTiff ReadGeoTiff(const std::string& path)
{
    GeoTiff g;
    static_cast<testing_support::ImagePlacement&>(g) = testing_support::ReadGeoTiffPlacement(path, &g.info);
    g.bgr = cv::imread(path, cv::IMREAD_COLOR);
    return g;
}

cv::Mat Channel(const cv::Mat& bgr, int channel)
{
    cv::Mat c;
    cv::extractChannel(bgr, c, channel);
    return c;
}

bool IsColour(const cv::Mat& bgr, int x, int y, cv::Vec3b rgb)
{
    if (x < 0 || y < 0 || x >= bgr.cols || y >= bgr.rows)
        return false;
    const cv::Vec3b p = bgr.at<cv::Vec3b>(y, x);
    return p[2] == rgb[0] && p[1] == rgb[1] && p[0] == rgb[2];
}

// The middle of the pixels of one colour inside box, pixel-centre coordinates; NaN when none.
cv::Point2d Middle(const cv::Mat& bgr, const cv::Rect& box, cv::Vec3b rgb)
{
    double n = 0, sx = 0, sy = 0;
    for (int y = box.y; y < box.y + box.height; ++y)
        for (int x = box.x; x < box.x + box.width; ++x)
            if (IsColour(bgr, x, y, rgb))
                n += 1, sx += x, sy += y;
    return n > 0 ? cv::Point2d(sx / n, sy / n) : cv::Point2d(NAN, NAN);
}

const cv::Vec3b kMarkRed(254, 0, 0);

struct GeoreferenceTest : OrthoDialogFixture, ::testing::Test {
    GeoreferenceTest()
    {
        project.coordinateSystem = 9;
        fakes.programs.passThrough = true;
    }
    // Presses "画像を保存" and reads the GeoTIFF back.
    GeoTiff Save(CSaveOrthoTiff& dlg, const std::string& name)
    {
        fakes.dialogs.paths = {dir.file(name)};
        Child<QPushButton>(dlg, "saveButton")->click();
        EXPECT_EQ(fakes.messages.Texts().back(), "保存しました。\n" + dir.file(name));
        GeoTiff g = ReadGeoTiff(dir.file(name));
        EXPECT_NE(g.info.find("ID[\"EPSG\",6677]"), std::string::npos) << g.info;
        return g;
    }
};

// The mosaic as the converter writes it for an odd count (pixels a little taller than wide),
// in zone 9 far from its origin, with dark marks where the world file puts these points.
const Point kMarks[] = {{-6885.4321, -34902.7654}, {-6878.0007, -34905.3333}, {-6882.1234, -34906.9876},
                        {-6887.5555, -34907.4444}, {-6876.9, -34903.2}};
constexpr double kA = 0.05, kE = -0.0500123, kC = -6889.987, kF = -34900.113;

void WriteMosaic(const testing_support::TempDir& dir)
{
    cv::Mat image(180, 300, CV_8UC3);
    for (int r = 0; r < image.rows; ++r)
        for (int c = 0; c < image.cols; ++c) {
            double v = 230;
            for (const Point& m : kMarks) {
                const double dc = c - (m.x - kC) / kA, dr = r - (m.y - kF) / kE;
                v -= 180 * std::exp(-(dc * dc + dr * dr) / (2 * 1.3 * 1.3));
            }
            image.at<cv::Vec3b>(r, c) = cv::Vec3b::all(uchar(std::lround(std::max(v, 0.0))));
        }
    ASSERT_TRUE(cv::imwrite(dir.file("scene_mesh_texture.tif"), image));
    char world[256];
    std::snprintf(world, sizeof world, "%.9lf\r\n0.0\r\n0.0\r\n%.9lf\r\n%.3lf\r\n%.3lf", kA, kE, kC, kF);
    testing_support::WriteFileBytes(dir.file("scene_mesh_texture.tfw"), world);
}

}  // namespace

TEST_F(GeoreferenceTest, MosaicMarksAndTheOverlaysOnThemLandInTheZone)
{
    WriteMosaic(dir);
    viewOffset = Eigen::Vector3d(-6900.5, -34950.25, 40);
    pcl::PointXYZRGB one;
    cloud->push_back(one);
    CSaveOrthoTiff dlg;
    Open(dlg);
    ASSERT_TRUE(Child<QRadioButton>(dlg, "mosaicRadio")->isChecked());

    // The marks, found in the GeoTIFF and placed by GDAL.
    const GeoTiff plain = Save(dlg, "mosaic.tif");
    ASSERT_EQ(plain.bgr.size(), cv::Size(300, 180));
    const std::vector<cv::Point2d> found = testing_support::FindDarkMarks(Channel(plain.bgr, 0), 230);
    ASSERT_EQ(found.size(), std::size(kMarks));
    std::vector<cv::Point2d> at(std::size(kMarks));  // each mark's pixel-centre coordinate
    double worst = 0;
    for (const cv::Point2d& f : found) {
        std::size_t k = 0;
        for (std::size_t i = 1; i < std::size(kMarks); ++i)
            if (plain.Error(f.x, f.y, kMarks[i]) < plain.Error(f.x, f.y, kMarks[k]))
                k = i;
        at[k] = f;
        const double error = plain.Error(f.x, f.y, kMarks[k]);
        EXPECT_LT(error, 0.25) << "mark " << k;
        worst = std::max(worst, error);
    }
    std::printf("mosaic marks: worst %.3f px\n", worst);

    // The overlays on the same marks: a GCP, a camera, a specified point, a distance line and a
    // section line through them, both lines 3 m long from west to east.
    auto local = [&](Point p, double dx = 0) {
        return LinePoint3{float(p.x + dx - viewOffset.x()), float(p.y - viewOffset.y()), 1};
    };
    GcpPoint gcp;
    gcp.X = kMarks[0].x, gcp.Y = kMarks[0].y, gcp.Z = 40;
    project.gcps[7] = gcp;
    project.images = {"/photos/IMG_0001.JPG"};
    CameraPose pose;
    pose.center = {kMarks[1].x, kMarks[1].y, 90};
    project.cameraPoses = {pose};
    Document().lineSet("points").lines = {{local(kMarks[2])}};
    Document().lineSet("arrows").lines = {{local(kMarks[3], -1.5), local(kMarks[3], 1.5)}};
    sec.lines = {{local(kMarks[4], -1.5), local(kMarks[4], 1.5)}};
    sec.current = 0;
    for (const char* box : {"gcpCheck", "cameraCheck", "pointsCheck", "arrowsCheck", "sectionCheck"})
        Child<QCheckBox>(dlg, box)->click();
    const GeoTiff marked = Save(dlg, "overlays.tif");
    const cv::Mat& im = marked.bgr;
    std::string errors;
    auto expectNear = [&](const char* what, double measured, double mark) {
        EXPECT_LE(std::abs(measured - mark), 0.5) << what;
        worst = std::max(worst, std::abs(measured - mark));
        errors += std::string(errors.empty() ? "" : ", ") + what + " " + std::to_string(std::abs(measured - mark));
    };
    worst = 0;
    auto around = [](cv::Point2d m, int before, int after) {
        const int x = int(std::lround(m.x)), y = int(std::lround(m.y));
        return cv::Rect(x - before, y - before, before + after + 1, before + after + 1);
    };
    // The cross: its number starts six pixels right of it.
    const cv::Point2d cross = Middle(im, around(at[0], 6, 5), kMarkRed);
    expectNear("GCP x", cross.x, at[0].x);
    expectNear("GCP y", cross.y, at[0].y);
    // The camera's 5 x 5 sprite: its red and dark red pixels span it.
    cv::Rect sprite;
    for (int y = -4; y <= 4; ++y)
        for (int x = -4; x <= 4; ++x) {
            const cv::Point p(int(std::lround(at[1].x)) + x, int(std::lround(at[1].y)) + y);
            if (IsColour(im, p.x, p.y, kMarkRed) || IsColour(im, p.x, p.y, cv::Vec3b(206, 0, 0)))
                sprite |= cv::Rect(p, cv::Size(1, 1));
        }
    ASSERT_EQ(sprite.size(), cv::Size(5, 5));
    expectNear("camera x", sprite.x + 2, at[1].x);
    expectNear("camera y", sprite.y + 2, at[1].y);
    // The specified point's filled circle; its label box starts four pixels right of it.
    const cv::Point2d dot = Middle(im, around(at[2], 4, 3), kMarkRed);
    expectNear("point x", dot.x, at[2].x);
    expectNear("point y", dot.y, at[2].y);
    // The distance line: one pixel wide, its ends the arrowheads' tips 30 pixels to either side.
    const int arrowRow = int(std::lround(at[3].y));
    std::vector<int> lineRows;
    for (int y = arrowRow - 3; y <= arrowRow + 3; ++y)
        if (IsColour(im, int(std::lround(at[3].x)) - 10, y, kMarkRed))
            lineRows.push_back(y);
    ASSERT_EQ(lineRows.size(), 1u);
    expectNear("distance line y", lineRows[0], at[3].y);
    int west = int(std::lround(at[3].x)), east = west;
    while (IsColour(im, west - 1, lineRows[0], kMarkRed))
        --west;
    while (IsColour(im, east + 1, lineRows[0], kMarkRed))
        ++east;
    expectNear("distance line west end", west, at[3].x - 1.5 / kA);
    expectNear("distance line east end", east, at[3].x + 1.5 / kA);
    // The section line: two pixels wide, its middle on a pixel border.
    const int sectionColumn = int(std::lround(at[4].x)) - 10;
    double rows = 0, n = 0;
    for (int y = int(std::lround(at[4].y)) - 3; y <= int(std::lround(at[4].y)) + 3; ++y)
        if (IsColour(im, sectionColumn, y, kMarkRed))
            rows += y, n += 1;
    ASSERT_EQ(n, 2);
    expectNear("section line y", rows / n, at[4].y);
    std::printf("overlays on the mosaic (px): %s; worst %.3f px\n", errors.c_str(), worst);
}

TEST_F(GeoreferenceTest, PlottedCloudPointsLandInTheirPixelsInTheZone)
{
    // A cloud 45 m by 29 m in zone 9 far from its origin; dark marks are discs of points, every
    // other point light and coloured by its number in green and blue, each in a pixel of its own.
    viewOffset = Eigen::Vector3d(-6900.5, -34950.25, 40);
    const Point marks[] = {{5.4321, 6.789}, {39.01, 4.3}, {22.2222, 14.567}, {7.77, 24.1}, {41.3, 25.9}};
    const double w = 45, h = 29, pixel = w / 600;
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> unit(0, 1);
    auto add = [&](double x, double y, float z, std::uint8_t r, std::uint8_t g, std::uint8_t b) {
        pcl::PointXYZRGB p;
        p.x = float(x), p.y = float(y), p.z = z;
        p.r = r, p.g = g, p.b = b;
        cloud->push_back(p);
    };
    for (const Point& m : marks)
        for (int i = 0; i < 3000; ++i) {
            const double radius = 3 * pixel * std::sqrt(unit(rng)), angle = 2 * M_PI * unit(rng);
            add(m.x + radius * std::cos(angle), m.y + radius * std::sin(angle), 0, 40, 40, 40);
        }
    std::vector<Point> single;
    add(0, 0, 1, 255, 0, 0);  // the extent's corners, number 0 and 1
    add(w, h, 1, 255, 0, 1);
    single = {{0, 0}, {w, h}};
    // One point somewhere in each cell of 4 x 4 pixels, a pixel or more from the next cell's and
    // from the corners, away from the marks.
    for (double y = 0; y + 4 * pixel < h; y += 4 * pixel)
        for (double x = 0; x + 4 * pixel < w; x += 4 * pixel) {
            const Point p{x + (1 + 2.5 * unit(rng)) * pixel, y + (1 + 2.5 * unit(rng)) * pixel};
            bool nearMark = false;
            for (const Point& m : marks)
                nearMark |= std::hypot(p.x - m.x, p.y - m.y) < 8 * pixel;
            if (nearMark)
                continue;
            const int number = int(single.size());
            add(p.x, p.y, 1, 255, std::uint8_t(number >> 8), std::uint8_t(number & 255));
            single.push_back(p);
        }
    ASSERT_LT(single.size(), 65536u);

    RememberedOrthoValues().renderMode = 1;
    CSaveOrthoTiff dlg;
    Open(dlg);
    QLineEdit* width = Child<QLineEdit>(dlg, "widthEdit");
    width->setText("600");
    emit width->editingFinished();
    const GeoTiff g = Save(dlg, "plot.tif");
    ASSERT_EQ(g.bgr.size(), cv::Size(600, int(600 * h / w) + 1));
    auto plane = [&](Point local) { return Point{local.x + viewOffset.x(), local.y + viewOffset.y()}; };

    // The marks, by the middle of their plotted pixels.
    const std::vector<cv::Point2d> found = testing_support::FindDarkMarks(Channel(g.bgr, 2), 255);
    ASSERT_EQ(found.size(), std::size(marks));
    double worst = 0;
    for (const cv::Point2d& f : found) {
        double error = 1e30;
        for (const Point& m : marks)
            error = std::min(error, g.Error(f.x, f.y, plane(m)));
        EXPECT_LT(error, 0.25);
        worst = std::max(worst, error);
    }
    std::printf("point-plot marks: worst %.3f px\n", worst);

    // Every single point in the pixel whose footprint holds it: within half a pixel of that
    // pixel's centre on each axis.
    std::vector<int> seen(single.size(), 0);
    double worstX = 0, worstY = 0;
    for (int r = 0; r < g.bgr.rows; ++r)
        for (int c = 0; c < g.bgr.cols; ++c) {
            const cv::Vec3b p = g.bgr.at<cv::Vec3b>(r, c);
            const std::size_t number = std::size_t(p[1]) << 8 | p[0];
            if (p[2] != 255 || p == cv::Vec3b(255, 255, 255) || number >= single.size())
                continue;
            ++seen[number];
            const Point at = g.ToPlane(c, r), truth = plane(single[number]);
            worstX = std::max(worstX, std::abs(at.x - truth.x) / g.a);
            worstY = std::max(worstY, std::abs(at.y - truth.y) / -g.e);
        }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), 1), std::ptrdiff_t(single.size()));
    EXPECT_LE(worstX, 0.5 + 1e-3);
    EXPECT_LE(worstY, 0.5 + 1e-3);
    std::printf("point-plot points: %zu, worst %.3f px across, %.3f px down from their pixel's centre\n",
                single.size(), worstX, worstY);
}
