// The orthophoto lands where the mesh is: marks textured onto meshes at known plane positions
// are found in the TIFF that Skivra writes and placed through its world file.
#include "MeshFixture.h"
#include "support/ImagePlacement.h"
#include "support/MarkFinder.h"
#include "support/ProgramRun.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>

using converter_testing::WriteMesh;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

constexpr int kBackground = 230;
constexpr int kBlock = 128;  // texels of one mark's patch, along each side

struct Case {
    bool clockwise;
    bool odd;     // the full-size image has odd counts of rows and columns
    bool tall;    // the box is taller than wide
    bool origin;  // local coordinates and a zone-sized --origin; else zone-sized coordinates
};

using Point = testing_support::PlanePoint;

// Where the marks lie, as fractions of the box.
const Point kMarks[] = {{0.13, 0.21}, {0.87, 0.18}, {0.52, 0.55}, {0.11, 0.83}, {0.9, 0.86}};
constexpr int kMarkCount = int(sizeof kMarks / sizeof kMarks[0]);

// A light texture with one block a mark: a dark Gaussian spot centred in the block. The blocks
// lie side by side along the texture's long side, 150 texels in from the short one.
cv::Mat MarkTexture(cv::Size size, bool tall, double sigma)
{
    cv::Mat t(size, CV_8UC3, cv::Scalar::all(kBackground));
    for (int k = 0; k < kMarkCount; ++k) {
        const cv::Point corner = tall ? cv::Point(150, k * kBlock) : cv::Point(k * kBlock, 150);
        for (int j = 0; j < kBlock; ++j)
            for (int i = 0; i < kBlock; ++i) {
                const double r2 = (i - 63.5) * (i - 63.5) + (j - 63.5) * (j - 63.5);
                const int v = int(std::lround(kBackground - 180 * std::exp(-r2 / (2 * sigma * sigma))));
                t.at<cv::Vec3b>(corner.y + j, corner.x + i) = cv::Vec3b::all(uchar(v));
            }
    }
    return t;
}

// The box, all in the light part of the texture, and one square patch of half-size hs for each
// mark mapping its block, in the tools' texture convention (u = 0 at the texture's left edge,
// v = 0 at its bottom edge). Faces counter-clockwise seen from above, or all reversed.
std::string MeshBody(Point base, double w, double h, double hs, cv::Size tex, bool tall, bool clockwise)
{
    std::ostringstream obj;
    obj.precision(17);
    auto vertex = [&](double x, double y) { obj << "v " << base.x + x << " " << base.y + y << " 1.5\n"; };
    auto uv = [&](double u, double v) { obj << "vt " << u << " " << v << "\n"; };
    auto face = [&](int a, int b, int c) {
        if (clockwise)
            std::swap(b, c);
        obj << "f " << a << "/" << a << " " << b << "/" << b << " " << c << "/" << c << "\n";
    };
    vertex(0, 0), vertex(w, 0), vertex(w, h), vertex(0, h);
    uv(8.0 / tex.width, 1 - 12.0 / tex.height), uv(12.0 / tex.width, 1 - 12.0 / tex.height);
    uv(12.0 / tex.width, 1 - 8.0 / tex.height), uv(8.0 / tex.width, 1 - 8.0 / tex.height);
    face(1, 2, 3), face(1, 3, 4);
    for (int k = 0; k < kMarkCount; ++k) {
        const double x = kMarks[k].x * w, y = kMarks[k].y * h;
        const cv::Point corner = tall ? cv::Point(150, k * kBlock) : cv::Point(k * kBlock, 150);
        const double u0 = double(corner.x) / tex.width, u1 = double(corner.x + kBlock) / tex.width;
        const double vTop = 1 - double(corner.y) / tex.height, vBottom = 1 - double(corner.y + kBlock) / tex.height;
        vertex(x - hs, y - hs), vertex(x + hs, y - hs), vertex(x + hs, y + hs), vertex(x - hs, y + hs);
        uv(u0, vBottom), uv(u1, vBottom), uv(u1, vTop), uv(u0, vTop);
        const int n = 5 + 4 * k;
        face(n, n + 1, n + 2), face(n, n + 2, n + 3);
    }
    return obj.str();
}

testing_support::ProgramRun RunSkivra(const std::string& obj, const std::string& origin)
{
    std::vector<std::string> args{obj};
    if (!origin.empty())
        args.insert(args.end(), {"--origin", origin});
    return testing_support::RunOurProgram("Skivra", args);
}

}  // namespace

TEST(WorldFilePlacement, EveryMarkLiesWithinAQuarterPixelOfItsPlace)
{
    std::vector<Case> cases;
    for (bool clockwise : {false, true})
        for (bool odd : {false, true})
            for (bool tall : {false, true})
                for (bool origin : {false, true})
                    cases.push_back({clockwise, odd, tall, origin});
    double worstOfAll = 0;
    for (const Case& c : cases) {
        const std::string name = std::string(c.clockwise ? "clockwise" : "counter-clockwise") +
                                 (c.odd ? ", odd" : ", even") + (c.tall ? ", tall" : ", wide") +
                                 (c.origin ? ", --origin" : ", plane coordinates");
        SCOPED_TRACE(name);
        // 60 x 22 m or 22 x 60 m; the texture's long side gives the long side of the full-size
        // image, 640 or 641 pixels, and the short side follows: 234 or 235.
        const int longSide = c.odd ? 641 : 640;
        const double w = c.tall ? 22 : 60, h = c.tall ? 60 : 22;
        const cv::Size tex = c.tall ? cv::Size(300, longSide) : cv::Size(longSide, 300);
        const double pixel = 2 * 60.0 / longSide;  // a written pixel, roughly
        const double hs = 4 * pixel;
        const Point origin{-6900.123456, -35000.987654};
        const Point base = c.origin ? Point{3.7, -2.1} : Point{-41234.567, 123456.789};

        TempDir dir;
        const std::string obj = WriteMesh(dir, MeshBody(base, w, h, hs, tex, c.tall, c.clockwise),
                                          MarkTexture(tex, c.tall, 1.3 / 4 * 64));
        std::string originFile;
        if (c.origin) {
            originFile = dir.file("local_frame_origin.txt");
            WriteFileBytes(originFile, "-6900.123456\n-35000.987654\n40.5\n");
        }
        const testing_support::ProgramRun run = RunSkivra(obj, originFile);
        ASSERT_EQ(run.exitCode, 0) << run.printed;

        cv::Mat tif = cv::imread(dir.file("mesh.tif"), cv::IMREAD_COLOR);
        ASSERT_EQ(tif.size(), c.tall ? cv::Size(117, 320) : cv::Size(320, 117));
        cv::Mat grey;
        cv::extractChannel(tif, grey, 0);
        const testing_support::ImagePlacement wf = testing_support::ReadWorldFile(dir.file("mesh.tfw"));
        ASSERT_GT(wf.a, 0);
        ASSERT_LT(wf.e, 0);
        EXPECT_NEAR(wf.a, pixel, 0.01 * pixel);

        const std::vector<cv::Point2d> found = testing_support::FindDarkMarks(grey, kBackground);
        ASSERT_EQ(int(found.size()), kMarkCount);
        std::vector<bool> matched(kMarkCount, false);
        double worst = 0;
        for (const cv::Point2d& m : found) {
            int best = 0;
            double error = 1e30;
            for (int k = 0; k < kMarkCount; ++k) {
                const Point truth{base.x + kMarks[k].x * w + (c.origin ? origin.x : 0),
                                  base.y + kMarks[k].y * h + (c.origin ? origin.y : 0)};
                const double e = wf.Error(m.x, m.y, truth);
                if (e < error)
                    error = e, best = k;
            }
            EXPECT_FALSE(matched[best]) << "two marks found near mark " << best;
            matched[best] = true;
            EXPECT_LT(error, 0.25) << "mark " << best << " found at pixel " << m;
            worst = std::max(worst, error);
        }
        std::printf("%-55s worst %.3f px\n", name.c_str(), worst);
        worstOfAll = std::max(worstOfAll, worst);
    }
    RecordProperty("worst_error_px", std::to_string(worstOfAll));
}

namespace {

// Where a row (or column) of values crosses `level` between two neighbours, in pixels.
double Crossing(const std::vector<double>& values, double level)
{
    for (size_t i = 0; i + 1 < values.size(); ++i)
        if ((values[i] - level) * (values[i + 1] - level) <= 0 && values[i] != values[i + 1])
            return double(i) + (level - values[i]) / (values[i + 1] - values[i]);
    return -1;
}

}  // namespace

// A texture's texel is often as large as a written pixel or larger: the half texel between the
// texture coordinates' edge convention and the texel centres must not move the image. An 8 x 8
// texel patch is stretched over the whole box, with an edge between texels 3 and 4 across
// (blue) and down (green): both edges lie at the box's middle.
TEST(WorldFilePlacement, TextureEdgesLandWhereTheirTextureCoordinatesPutThem)
{
    cv::Mat tex(64, 64, CV_8UC3, cv::Scalar::all(kBackground));
    for (int j = 0; j < 8; ++j)
        for (int i = 0; i < 8; ++i)
            tex.at<cv::Vec3b>(j, i) = cv::Vec3b(i < 4 ? 30 : 220, j < 4 ? 30 : 220, 128);
    const Point base{-41234.5, 123456.25};
    const double side = 16;
    std::ostringstream obj;
    obj.precision(17);
    for (Point p : {Point{0, 0}, Point{side, 0}, Point{side, side}, Point{0, side}})
        obj << "v " << base.x + p.x << " " << base.y + p.y << " 2\n";
    // The patch's top-left texel is the texture's: v runs from 1 - 8/64 (bottom) to 1 (top).
    obj << "vt 0 0.875\nvt 0.125 0.875\nvt 0.125 1\nvt 0 1\nf 1/1 2/2 3/3\nf 1/1 3/3 4/4\n";
    TempDir dir;
    const std::string path = WriteMesh(dir, obj.str(), tex);
    const testing_support::ProgramRun run = RunSkivra(path, "");
    ASSERT_EQ(run.exitCode, 0) << run.printed;
    cv::Mat tif = cv::imread(dir.file("mesh.tif"), cv::IMREAD_COLOR);
    ASSERT_FALSE(tif.empty());
    const testing_support::ImagePlacement wf = testing_support::ReadWorldFile(dir.file("mesh.tfw"));

    // Across a quarter of the way down the image, and down a quarter of the way across.
    std::vector<double> across, down;
    for (int c = 0; c < tif.cols; ++c)
        across.push_back(tif.at<cv::Vec3b>(tif.rows / 4, c)[0]);
    for (int r = 0; r < tif.rows; ++r)
        down.push_back(tif.at<cv::Vec3b>(r, tif.cols / 4)[1]);
    const double col = Crossing(across, 125), row = Crossing(down, 125);
    ASSERT_GE(col, 0);
    ASSERT_GE(row, 0);
    const Point at = wf.ToPlane(col, row);
    const double offX = (at.x - (base.x + side / 2)) / wf.a, offY = (at.y - (base.y + side / 2)) / wf.e;
    std::printf("texture edges off by %.3f px across, %.3f px down\n", offX, offY);
    // The green edge runs east-west with the top texels (dark) to the north.
    EXPECT_NEAR(offX, 0, 0.25) << "column " << col;
    EXPECT_NEAR(offY, 0, 0.25) << "row " << row;
}
