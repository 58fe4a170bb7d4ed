#include "view/cloudio/CloudMessages.h"
#include "view/cloudio/PlyCloudReader.h"

#include "support/FakeServices.h"
#include "support/TempDir.h"
#include "view/cloudio/CloudTestUtil.h"

#include <gtest/gtest.h>
#include <pcl/io/ply_io.h>

#include <cstring>

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

namespace {

class PlyReader : public ::testing::Test {
protected:
    testing_support::FakeServices fakes;
    testing_support::TempDir dir;
};

TEST_F(PlyReader, ReadsWhatPclReadsFromItsOwnBinaryFile)
{
    pcl::PointCloud<pcl::PointXYZRGB> src;
    for (int i = 0; i < 100000; ++i)
        src.push_back(cloudtest::MakePoint(i * 0.5f, -i * 0.25f, (i % 97) * 0.01f, i % 256, (i * 7) % 256, 3));
    const std::string path = dir.file("pcl.ply");
    ASSERT_EQ(pcl::io::savePLYFileBinary(path, src), 0);
    pcl::PointCloud<pcl::PointXYZRGB> theirs;
    ASSERT_EQ(pcl::io::loadPLYFile(path, theirs), 0);

    auto ours = cloudio::LoadPlyCloud(path);
    ASSERT_TRUE(ours);
    ASSERT_EQ(ours->cloud->size(), theirs.size());
    for (std::size_t i = 0; i < theirs.size(); ++i) {
        const auto a = cloudio::Absolute(ours->cloud->points[i], ours->offset);
        const auto& t = theirs.points[i];
        // Centring in single precision may round the last bit of a small value.
        ASSERT_NEAR(a.x(), t.x, 1e-6) << i;
        ASSERT_NEAR(a.y(), t.y, 1e-6) << i;
        ASSERT_NEAR(a.z(), t.z, 1e-6) << i;
        ASSERT_EQ(ours->cloud->points[i].rgba & 0xFFFFFFu, t.rgba & 0xFFFFFFu) << i;
    }
}

TEST_F(PlyReader, AsciiAndBigEndianDoubleFiles)
{
    WriteFileBytes(dir.file("a.ply"),
                   "ply\r\nformat ascii 1.0\r\ncomment made by hand\r\nelement vertex 2\r\nproperty double x\r\n"
                   "property double y\r\nproperty double z\r\nproperty float nx\r\nproperty uchar red\r\n"
                   "property uchar green\r\nproperty uchar blue\r\nelement face 1\r\n"
                   "property list uchar int vertex_indices\r\nend_header\r\n"
                   "4000000.001 100000.002 10.5 0 1 2 3\r\n4000000.003 100000.004 11.5 0 4 5 6\r\n3 0 1 1\r\n");
    auto a = cloudio::LoadPlyCloud(dir.file("a.ply"));
    ASSERT_TRUE(a);
    auto pts = cloudtest::AbsolutePoints(*a->cloud, a->offset);
    ASSERT_EQ(pts.size(), 2u);
    EXPECT_NEAR(pts[1].x, 4000000.003, 1e-6);
    EXPECT_NEAR(pts[1].y, 100000.004, 1e-6);
    EXPECT_EQ(pts[1].b, 6);

    // Big-endian doubles after an element of fixed-size rows; colours missing: black.
    std::string header = "ply\nformat binary_big_endian 1.0\nelement camera 2\nproperty float f\n"
                         "element vertex 1\nproperty double x\nproperty double y\nproperty double z\nend_header\n";
    std::string body(8, 'c');
    for (double v : {-3954321.987, 3300000.456, 12.25}) {
        unsigned char b[8];
        std::memcpy(b, &v, 8);
        for (int i = 7; i >= 0; --i)
            body += static_cast<char>(b[i]);
    }
    WriteFileBytes(dir.file("b.ply"), header + body);
    auto b = cloudio::LoadPlyCloud(dir.file("b.ply"));
    ASSERT_TRUE(b);
    pts = cloudtest::AbsolutePoints(*b->cloud, b->offset);
    ASSERT_EQ(pts.size(), 1u);
    EXPECT_DOUBLE_EQ(pts[0].x, -3954321.987);
    EXPECT_DOUBLE_EQ(pts[0].y, 3300000.456);
    EXPECT_EQ(pts[0].r + pts[0].g + pts[0].b, 0);
    EXPECT_TRUE(fakes.messages.shown.empty());
}

TEST_F(PlyReader, UnreadableFilesAreReportedAndGiveNothing)
{
    const std::string good = "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\n"
                             "property float y\nproperty float z\nend_header\n";
    const std::pair<const char*, std::string> bad[] = {
        {"truncated.ply", good + std::string(12, '\0')},
        {"notply.ply", "solid x\n"},
        {"noxyz.ply", "ply\nformat ascii 1.0\nelement vertex 1\nproperty float x\nend_header\n1\n"},
        {"shortascii.ply", "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\n"
                           "property float z\nend_header\n1 2 3\n"},
        {"badformat.ply", "ply\nformat binary_middle_endian 1.0\nend_header\n"},
    };
    for (const auto& [name, bytes] : bad) {
        WriteFileBytes(dir.file(name), bytes);
        EXPECT_FALSE(cloudio::LoadPlyCloud(dir.file(name))) << name;
    }
    EXPECT_FALSE(cloudio::LoadPlyCloud(dir.file("missing.ply")));
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>(6, cloudio::msg::kLoadFailed));
}

}  // namespace
