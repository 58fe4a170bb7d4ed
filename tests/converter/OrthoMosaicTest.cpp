#include "MeshFixture.h"
#include "converter/MosaicGeometry.h"

#include <gtest/gtest.h>

#include <random>
#include <sstream>

using namespace skivra;
using converter_testing::QuadrantTexture;
using converter_testing::WriteMesh;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

namespace {

ObjModel BoxModel(double w, double h)
{
    ObjModel m;
    m.objPath = "box.obj";
    m.minX = 1000, m.minY = 2000, m.maxX = 1000 + w, m.maxY = 2000 + h;
    m.vertices.resize(3);
    m.faces.resize(1);
    return m;
}

// Corner vertices give a square box 10 x 10; face A lies at low x and y and takes the red
// quadrant, face B at high x and y takes the green one. A is counter-clockwise with y up.
const char* kLists =
    "v 0 0 0\nv 10 0 0\nv 10 10 0\nv 0 10 0\n"
    "v 1 1 0\nv 4 1 0\nv 1 4 0\nv 6 6 0\nv 6 9 0\nv 9 6 0\n"
    "vt 0.1 0.1\nvt 0.4 0.1\nvt 0.1 0.4\nvt 0.6 0.9\nvt 0.6 0.6\nvt 0.9 0.9\n";
const char* kMostlyCounterClockwise = "f 5/1 6/2 7/3\nf 5/1 6/2 7/3\nf 8/4 9/5 10/6\n";
const char* kMostlyClockwise = "f 5/1 7/3 6/2\nf 5/1 7/3 6/2\nf 8/4 10/6 9/5\n";

const cv::Vec3b kRed(20, 60, 210), kWhite(255, 255, 255);

class OrthoMosaic : public ::testing::TestWithParam<MosaicPath> {
protected:
    void SetUp() override { converter_testing::ResetImages(); }
    TempDir dir;
};

std::string PathName(const ::testing::TestParamInfo<MosaicPath>& info)
{
    return info.param == MosaicPath::Reference ? "Reference" : "Parallel";
}

}  // namespace

TEST(MosaicSize, LongerSideTakesTheTextureSizeCappedAndTheOtherFollows)
{
    struct Case {
        double w, h;
        cv::Size texture;
        int rows, cols;
    } cases[] = {
        {100, 50, {4096, 1}, 2048, 4096},
        {50, 100, {1, 20000}, 16384, 8192},
        {30, 30, {64, 80}, 64, 64},
        {10, 30, {64, 90}, 90, 30},
    };
    for (const Case& c : cases) {
        ObjModel m = BoxModel(c.w, c.h);
        cv::Mat texture(c.texture, CV_8UC3);
        MosaicSize size;
        std::string error;
        ASSERT_TRUE(ComputeMosaicSize(m, texture, size, error)) << error;
        EXPECT_EQ(size.rows, c.rows) << c.w << " x " << c.h;
        EXPECT_EQ(size.cols, c.cols) << c.w << " x " << c.h;
        EXPECT_EQ(size.scale, std::min(double(c.cols) / c.w, double(c.rows) / c.h) * 0.9999999);
    }
}

TEST(MosaicSize, RefusesMeshesThatGiveNoImage)
{
    cv::Mat texture(64, 64, CV_8UC3);
    ObjModel noTexture = BoxModel(10, 10), unreadable = BoxModel(10, 10), noFaces = BoxModel(10, 10),
             noVertices = BoxModel(10, 10);
    unreadable.texturePath = "gone.png";
    noFaces.faces.clear();
    noVertices.vertices.clear();
    struct Case {
        ObjModel model;
        cv::Mat texture;
        std::string message;
    } cases[] = {
        {BoxModel(10, 0), texture, "no extent"},
        {BoxModel(0, 10), texture, "no extent"},
        {BoxModel(100, 0.001), texture, "would be empty"},
        {noTexture, cv::Mat(), "names no texture"},
        {unreadable, cv::Mat(), "cannot read texture: gone.png"},
        {noFaces, texture, "no faces"},
        {noVertices, texture, "no faces"},
    };
    for (const Case& c : cases) {
        MosaicSize size;
        std::string error;
        EXPECT_FALSE(ComputeMosaicSize(c.model, c.texture, size, error)) << c.message;
        EXPECT_NE(error.find(c.message), std::string::npos) << error;
        EXPECT_EQ(error.rfind("error: ", 0), 0u);
    }
}

TEST(WorldFile, SixLinesWithCrLfFromTheDrawingsPixelCentres)
{
    // A box from (1000, 2000) to (1100, 2050) drawn 4096 x 2048 at scale s = 40.96 * 0.9999999
    // and halved. The vertex at minX lies on the centre of full-size pixel 0, the centre of
    // halved pixel 0 on full-size 0.5: C = 1000 + 0.5 / s. The top row after the flip is full
    // row 2047 at y = 2047 / s, halved row 0 at 2047 - 0.5: F = 2000 + 2046.5 / s.
    struct Case {
        cv::Size full, halved;
        const char* text;
    } cases[] = {
        {{4096, 2048}, {2048, 1024}, "0.048828130\r\n0.0\r\n0.0\r\n-0.048828130\r\n1000.012\r\n2049.963"},
        // Odd counts: 4097 / 2048 and 2049 / 1024 full pixels a halved one.
        {{4097, 2049}, {2048, 1024}, "0.048840051\r\n0.0\r\n0.0\r\n-0.048851972\r\n1000.012\r\n2049.988"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        ObjModel m = BoxModel(100, 50);
        m.fullSize = MosaicSize{c.full.height, c.full.width, 40.96 * 0.9999999};
        orthoImage.create(c.halved, CV_8UC3);
        ASSERT_TRUE(m.SaveWorldFile(dir.file("w.tfw")));
        EXPECT_EQ(ReadFileBytes(dir.file("w.tfw")), c.text) << c.full;
        orthoImage.release();
    }
}

TEST(Winding, VoteCountsSignedAreasAndTiesAreCounterClockwise)
{
    ObjModel m;
    m.vertices = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    ObjFace ccw{{1, 2, 3}, {1, 1, 1}}, cw{{1, 3, 2}, {1, 1, 1}}, flat{{1, 1, 2}, {1, 1, 1}};
    EXPECT_FALSE(m.VoteWinding());  // no faces
    m.faces = {ccw, cw};
    EXPECT_FALSE(m.VoteWinding());
    m.faces = {ccw, cw, flat};  // a degenerate face counts as not counter-clockwise
    EXPECT_TRUE(m.VoteWinding());
    m.faces = {ccw, ccw, cw, flat};
    EXPECT_FALSE(m.VoteWinding());
}

TEST_P(OrthoMosaic, DrawsTheMajorityWindingAndEitherWindingComesOutNorthUp)
{
    ObjModel m;
    ASSERT_TRUE(m.LoadObj(WriteMesh(dir, std::string(kLists) + kMostlyCounterClockwise, QuadrantTexture(64))));
    ASSERT_TRUE(m.CreateOrthoMosaic(GetParam())) << m.lastError;
    EXPECT_FALSE(m.mostlyClockwise);
    ASSERT_EQ(orthoImage.size(), cv::Size(32, 32));
    EXPECT_EQ(orthoImage.at<cv::Vec3b>(25, 6), kRed);     // face A, flipped to the bottom
    EXPECT_EQ(orthoImage.at<cv::Vec3b>(6, 6), kWhite);    // where A would be unflipped
    EXPECT_EQ(orthoImage.at<cv::Vec3b>(9, 22), kWhite);   // face B: the minority winding
    EXPECT_EQ(orthoImage.at<cv::Vec3b>(1, 30), kWhite);   // no face at all

    TempDir other;
    converter_testing::ResetImages();
    ObjModel r;
    ASSERT_TRUE(r.LoadObj(WriteMesh(other, std::string(kLists) + kMostlyClockwise, QuadrantTexture(64))));
    ASSERT_TRUE(r.CreateOrthoMosaic(GetParam()));
    EXPECT_TRUE(r.mostlyClockwise);
    EXPECT_EQ(orthoImage.at<cv::Vec3b>(25, 6), kRed);     // flipped too: face A in the south
    EXPECT_EQ(orthoImage.at<cv::Vec3b>(6, 6), kWhite);
    EXPECT_EQ(orthoImage.at<cv::Vec3b>(9, 22), kWhite);
}

TEST_P(OrthoMosaic, StaleImageContentNeverShowsThrough)
{
    const std::string body = std::string(kLists) + kMostlyCounterClockwise;
    ObjModel fresh;
    ASSERT_TRUE(fresh.LoadObj(WriteMesh(dir, body, QuadrantTexture(64))));
    ASSERT_TRUE(fresh.CreateOrthoMosaic(GetParam()));
    cv::Mat expected = orthoImage.clone();

    ObjModel again;
    ASSERT_TRUE(again.LoadObj(dir.file("mesh.obj")));
    orthoImage.create(64, 64, CV_8UC3);  // full size before halving, as left by an earlier use
    orthoImage.setTo(cv::Scalar(77, 77, 77));
    ASSERT_TRUE(again.CreateOrthoMosaic(GetParam()));
    EXPECT_EQ(cv::norm(orthoImage, expected, cv::NORM_INF), 0);
}

INSTANTIATE_TEST_SUITE_P(BothPaths, OrthoMosaic, ::testing::Values(MosaicPath::Reference, MosaicPath::Parallel),
                         PathName);

// Overlapping faces of every size, both windings, texture coordinates on and past the edges,
// faces crossing many bands: the parallel path must give the reference's bytes.
TEST(OrthoMosaicPaths, ParallelTiffIsByteIdenticalToTheReference)
{
    std::mt19937 rng(7);
    std::uniform_real_distribution<double> unit(0, 1);
    cv::Mat texture(200, 300, CV_8UC3);
    cv::randu(texture, 0, 256);

    for (bool reversed : {false, true}) {
        std::ostringstream obj;
        obj.precision(17);
        obj << "v 0 0 0\nv 37 23 0\n";
        int nv = 2, nt = 0;
        for (int i = 0; i < 3000; ++i) {
            const double size = unit(rng) < 0.03 ? 20 : unit(rng) < 0.2 ? 3 : 0.4;
            const double cx = unit(rng) * 37, cy = unit(rng) * 23;
            for (int k = 0; k < 3; ++k) {
                obj << "v " << std::clamp(cx + size * (unit(rng) - 0.5), 0.0, 37.0) << " "
                    << std::clamp(cy + size * (unit(rng) - 0.5), 0.0, 23.0) << " 0\n";
                obj << "vt " << unit(rng) * 1.4 - 0.2 << " " << unit(rng) * 1.4 - 0.2 << "\n";
            }
            const bool flip = (unit(rng) < 0.3) != reversed;
            const int a = nv + 1, b = flip ? nv + 3 : nv + 2, c = flip ? nv + 2 : nv + 3;
            obj << "f " << a << "/" << a - nv + nt << " " << b << "/" << b - nv + nt << " " << c << "/"
                << c - nv + nt << "\n";
            nv += 3, nt += 3;
        }
        // Texture corners exactly on the far edges, far outside, and too far to be finite.
        obj << "vt 1 0\nvt 1 1\nvt 0 0\nvt 1e6 0.5\nvt 1e300 0\n";
        obj << "f 1/" << nt + 1 << " 2/" << nt + 2 << " 5/" << nt + 3 << "\n";
        obj << "f 4/" << nt + 4 << " 8/" << nt + 1 << " 9/" << nt + 2 << "\n";
        obj << "f 4/" << nt + 5 << " 8/" << nt + 1 << " 9/" << nt + 2 << "\n";
        obj << "f 3/1 3/2 3/3\n";

        TempDir dir;
        std::string tif[2];
        for (MosaicPath path : {MosaicPath::Reference, MosaicPath::Parallel}) {
            converter_testing::ResetImages();
            ObjModel m;
            ASSERT_TRUE(m.LoadObj(WriteMesh(dir, obj.str(), texture)));
            ASSERT_TRUE(m.CreateOrthoMosaic(path));
            EXPECT_EQ(m.mostlyClockwise, reversed);
            const std::string name = dir.file(path == MosaicPath::Reference ? "reference.tif" : "parallel.tif");
            ASSERT_TRUE(m.SaveOrthoImage(name));
            tif[path == MosaicPath::Reference ? 0 : 1] = ReadFileBytes(name);
        }
        ASSERT_FALSE(tif[0].empty());
        EXPECT_TRUE(tif[0] == tif[1]) << (reversed ? "mostly clockwise" : "mostly counter-clockwise");
    }
}
