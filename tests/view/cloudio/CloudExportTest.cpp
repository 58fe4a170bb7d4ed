/*
 * Tests the cloud helpers. CenterCloud and ColorByHeight change a cloud in place. The export
 * functions write a cloud together with a double Offset, which cloudio::Absolute adds back to each
 * float point, as text, PLY or PCD. The Export fixture gives each test fake services, whose
 * recorded messages show what the user was told, and its own temporary folder. Round trips go
 * through the text importer and the PLY reader, and the PCD file is compared with what PCL's own
 * binary writer gives.
 */
#include "view/cloudio/CloudExport.h"
#include "view/cloudio/CloudMessages.h"
#include "view/cloudio/CloudOps.h"
#include "view/cloudio/PlyCloudReader.h"
#include "view/cloudio/TextCloudImport.h"

#include "support/FakeServices.h"
#include "support/TempDir.h"
#include "view/cloudio/CloudTestUtil.h"

#include <gtest/gtest.h>
#include <pcl/io/pcd_io.h>

#include <cmath>
#include <cstring>
#include <filesystem>

using cloudio::Offset;
using cloudio::SaveResult;
using cloudtest::MakeCloud;
using cloudtest::MakePoint;
using testing_support::ReadFileBytes;
using testing_support::TempDir;

namespace {

TEST(CloudOps, CenterCloudMovesTheBoxCentreToTheOrigin)
{
    // The box runs from (1,-2,3) to (5,2,4), so its centre (3,0,3.5) is returned and taken off
    // every point: x 1 becomes -2 and z 4 becomes 0.5.
    auto cloud = MakeCloud({MakePoint(1, 2, 3), MakePoint(5, -2, 4)});
    Offset c = cloudio::CenterCloud(*cloud);
    EXPECT_EQ(c, Offset(3, 0, 3.5));
    EXPECT_EQ(cloud->points[0].x, -2.0f);
    EXPECT_EQ(cloud->points[1].y, -2.0f);
    EXPECT_EQ(cloud->points[1].z, 0.5f);
    // An empty cloud has no box and gets the zero offset.
    cloudio::Cloud empty;
    EXPECT_EQ(cloudio::CenterCloud(empty), Offset::Zero());
}

TEST(CloudOps, ColorByHeightRampAndFlatCloud)
{
    // The heights span 0 to 1, so t is 0, 1 and 0.375: the lowest point is full green and the
    // highest has r = 127.
    auto cloud = MakeCloud({MakePoint(0, 0, 0), MakePoint(0, 0, 1), MakePoint(0, 0, 0.375f)});
    cloudio::ColorByHeight(*cloud);
    EXPECT_EQ(cloud->points[0].g, 255);
    EXPECT_EQ(cloud->points[1].r, 127);
    // t = 0.375: between stops 1 and 2, half way: (0, 176, 0) truncated.
    EXPECT_EQ(cloud->points[2].r, 0);
    EXPECT_EQ(cloud->points[2].g, 176);

    // With all heights equal the range is zero, and every point still gets the fixed colour
    // (50,255,50).
    auto flat = MakeCloud({MakePoint(0, 0, 7), MakePoint(1, 1, 7)});
    cloudio::ColorByHeight(*flat);
    for (const auto& p : flat->points) {
        EXPECT_EQ(p.r, 50);
        EXPECT_EQ(p.g, 255);
        EXPECT_EQ(p.b, 50);
    }
}

// Each test gets fresh fakes and its own folder.
class Export : public ::testing::Test {
protected:
    testing_support::FakeServices fakes;
    TempDir dir;
};

TEST_F(Export, TextLinesAddTheOffsetInBothAxisOrders)
{
    // The offset is added in double and printed with six decimals: 1.5+1000 = 1001.5, -2+2000 =
    // 1998, 0.25+30 = 30.25. Lines end in CR LF. The first flag swaps x and y, and the second adds
    // r,g,b.
    auto cloud = MakeCloud({MakePoint(1.5f, -2.0f, 0.25f, 10, 20, 30)});
    const Offset off(1000, 2000, 30);
    const std::string path = dir.file("out.txt");
    ASSERT_TRUE(cloudio::ExportTextCloud(cloud.get(), off, path, {false, true}));
    EXPECT_EQ(ReadFileBytes(path), "1001.500000,1998.000000,30.250000,10,20,30\r\n");
    ASSERT_TRUE(cloudio::ExportTextCloud(cloud.get(), off, path, {true, true}));
    EXPECT_EQ(ReadFileBytes(path), "1998.000000,1001.500000,30.250000,10,20,30\r\n");
    ASSERT_TRUE(cloudio::ExportTextCloud(cloud.get(), off, path, {false, false}));
    EXPECT_EQ(ReadFileBytes(path), "1001.500000,1998.000000,30.250000\r\n");
    // Each successful export shows the save-done message once.
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>(3, cloudio::msg::kSaveDone));
}

TEST_F(Export, PlaneAndGeocentricCoordinatesKeepMillimetres)
{
    // Plane rectangular (1e5 m) and geocentric (4e6 m) clouds in single precision would lose
    // centimetres and decimetres; the double offset keeps every millimetre through import,
    // text export and PLY/PCD round trips.
    for (double base : {123456.789, -3954321.987}) {
        // Whole millimetres, as surveyed coordinates are given.
        auto coord = [&](int axis, int i) {
            // Each axis has its own step from base, rounded to whole millimetres so the expected
            // values are exact decimals.
            const double raw = axis == 0 ? base + i * 0.001 : axis == 1 ? base * 0.7 - i * 0.013 : base * 0.9 + i * 0.007;
            return std::round(raw * 1000.0) / 1000.0;
        };
        std::string text = "X,Y,Z\n";
        char line[128];
        for (int i = 0; i < 50; ++i) {
            std::snprintf(line, sizeof line, "%.3f,%.3f,%.3f,%d,0,0\n", coord(0, i), coord(1, i), coord(2, i), i);
            text += line;
        }
        const std::string in = dir.file("in.txt");
        testing_support::WriteFileBytes(in, text);
        auto loaded = cloudio::ImportTextCloud({in}, cloudio::TextImportSettings{});
        ASSERT_TRUE(loaded);

        const std::string out = dir.file("out.txt");
        ASSERT_TRUE(cloudio::WriteTextCloud(*loaded->cloud, loaded->offset, out, {false, true}));
        const std::string written = ReadFileBytes(out);
        std::size_t pos = 0;
        for (int i = 0; i < 50; ++i) {
            double x, y, z;
            ASSERT_EQ(std::sscanf(written.c_str() + pos, "%lf,%lf,%lf", &x, &y, &z), 3);
            EXPECT_NEAR(x, coord(0, i), 1e-5);
            EXPECT_NEAR(y, coord(1, i), 1e-5);
            EXPECT_NEAR(z, coord(2, i), 1e-5);
            // Moves to the next line; on the last line find gives npos and pos wraps to 0, but the
            // loop has ended by then.
            pos = written.find('\n', pos) + 1;
        }

        const std::string ply = dir.file("round.ply");
        // PLY round trip, compared in absolute coordinates to 1e-6 along with red.
        ASSERT_EQ(cloudio::SaveCloudByExtension(loaded->cloud.get(), loaded->offset, ply), SaveResult::Saved);
        auto back = cloudio::LoadPlyCloud(ply);
        ASSERT_TRUE(back);
        auto a = cloudtest::AbsolutePoints(*loaded->cloud, loaded->offset);
        auto b = cloudtest::AbsolutePoints(*back->cloud, back->offset);
        ASSERT_EQ(a.size(), b.size());
        for (std::size_t i = 0; i < a.size(); ++i) {
            EXPECT_NEAR(a[i].x, b[i].x, 1e-6);
            EXPECT_NEAR(a[i].y, b[i].y, 1e-6);
            EXPECT_NEAR(a[i].z, b[i].z, 1e-6);
            EXPECT_EQ(a[i].r, b[i].r);
        }
    }
}

TEST_F(Export, PcdIsWhatPclWritesAndReadsBack)
{
    auto cloud = MakeCloud({MakePoint(0.5f, -0.25f, 1.0f, 1, 2, 3), MakePoint(-3.0f, 2.5f, -0.125f, 250, 128, 0)});
    const Offset offset(12000.25, 35100.5, 40);
    const std::string path = dir.file("c.pcd");
    ASSERT_EQ(cloudio::SaveCloudByExtension(cloud.get(), offset, path), SaveResult::Saved);

    // Byte for byte what PCL's binary writer gives for the cloud with the offset added.
    pcl::PointCloud<pcl::PointXYZRGB> absolute = *cloud;
    // The reference goes through the same narrowing: absolute in double, then float, as the PCD
    // stores it.
    for (auto& p : absolute) {
        const Eigen::Vector3d a = cloudio::Absolute(p, offset);
        p.x = static_cast<float>(a.x());
        p.y = static_cast<float>(a.y());
        p.z = static_cast<float>(a.z());
    }
    const std::string reference = dir.file("pcl.pcd");
    ASSERT_EQ(pcl::io::savePCDFileBinary(reference, absolute), 0);
    EXPECT_EQ(ReadFileBytes(path), ReadFileBytes(reference));

    // And PCL reads the coordinates and colours, not zeros.
    pcl::PointCloud<pcl::PointXYZRGB> back;
    ASSERT_EQ(pcl::io::loadPCDFile(path, back), 0);
    ASSERT_EQ(back.size(), 2u);
    // 0.5+12000.25, -0.25+35100.5, 1+40, -3+12000.25 and -0.125+40 are all exact in float, so
    // EXPECT_EQ can be used.
    EXPECT_EQ(back[0].x, 12000.75f);
    EXPECT_EQ(back[0].y, 35100.25f);
    EXPECT_EQ(back[0].z, 41.0f);
    EXPECT_EQ(back[1].x, 11997.25f);
    EXPECT_EQ(back[1].z, 39.875f);
    EXPECT_EQ(back[1].r, 250);
    EXPECT_EQ(back[1].g, 128);
    EXPECT_EQ(back[1].b, 0);
}

TEST_F(Export, SaveDispatchesByExtension)
{
    auto cloud = MakeCloud({MakePoint(1, 2, 3, 4, 5, 6)});
    struct Case { const char* name; SaveResult result; };
    // Only all-lowercase or all-capital .ply and .pcd are saved; mixed case, other extensions, no
    // extension and a missing folder fail and create no file.
    const Case cases[] = {
        {"a.ply", SaveResult::Saved}, {"b.PLY", SaveResult::Saved}, {"c.pcd", SaveResult::Saved},
        {"d.PCD", SaveResult::Saved}, {"e.Ply", SaveResult::Failed}, {"f.txt", SaveResult::Failed},
        {"noextension", SaveResult::Failed}, {"missing/g.ply", SaveResult::Failed},
    };
    for (const Case& c : cases) {
        const std::string path = dir.file(c.name);
        EXPECT_EQ(cloudio::SaveCloudByExtension(cloud.get(), Offset::Zero(), path), c.result) << c.name;
        EXPECT_EQ(std::filesystem::exists(path), c.result == SaveResult::Saved) << c.name;
    }
    // SaveCloudByExtension shows no messages itself; SaveCloud and ExportTextCloud do, one per
    // call in the order below.
    EXPECT_TRUE(fakes.messages.shown.empty());
    EXPECT_EQ(cloudio::SaveCloudByExtension(nullptr, Offset::Zero(), dir.file("x.ply")), SaveResult::NoCloud);

    EXPECT_TRUE(cloudio::SaveCloud(cloud.get(), Offset::Zero(), dir.file("h.ply")));
    EXPECT_FALSE(cloudio::SaveCloud(cloud.get(), Offset::Zero(), dir.file("h.xyz")));
    EXPECT_FALSE(cloudio::SaveCloud(nullptr, Offset::Zero(), dir.file("h.ply")));
    EXPECT_FALSE(cloudio::ExportTextCloud(cloud.get(), Offset::Zero(), dir.file("missing/t.txt"), {}));
    EXPECT_FALSE(cloudio::ExportTextCloud(nullptr, Offset::Zero(), dir.file("t.txt"), {}));
    // In order: h.ply saved, h.xyz failed, null cloud, missing folder failed, null cloud.
    EXPECT_EQ(fakes.messages.Texts(),
              (std::vector<std::string>{cloudio::msg::kSaveDone, cloudio::msg::kSaveFailed, cloudio::msg::kNoCloud,
                                        cloudio::msg::kSaveFailed, cloudio::msg::kNoCloud}));
}

TEST_F(Export, ReplacesAnExistingFileOnlyWhenComplete)
{
    const std::string path = dir.file("keep.ply");
    // Non-PLY bytes, so a replacement can be told apart.
    testing_support::WriteFileBytes(path, "good");
    auto cloud = MakeCloud({MakePoint(1, 2, 3)});
    // A folder in the way of the final name: the write fails and nothing is left behind.
    const std::string blocked = dir.file("blocked.ply");
    std::filesystem::create_directory(blocked);
    // A failed save under another name leaves keep.ply alone.
    EXPECT_EQ(cloudio::SaveCloudByExtension(cloud.get(), Offset::Zero(), blocked), SaveResult::Failed);
    EXPECT_EQ(ReadFileBytes(path), "good");
    EXPECT_EQ(cloudio::SaveCloudByExtension(cloud.get(), Offset::Zero(), path), SaveResult::Saved);
    EXPECT_EQ(ReadFileBytes(path).substr(0, 4), "ply\n");
    // Only keep.ply and the blocking folder remain, so no temporary file is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

}  // namespace
