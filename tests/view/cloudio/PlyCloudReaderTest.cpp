/*
 * Exercises the PLY loader on files written by PCL, by hand and from test data. These cover ASCII,
 * little- and big-endian binary, vertex rows with lists, other elements before and after the
 * vertices, and malformed or hostile headers. Loaded points are stored relative to an offset, so
 * each test compares absolute coordinates rebuilt from cloud and offset. LoadPlyCloud reports each
 * failure through the faked message box. ReadPlyCloud, the form a worker thread runs, instead
 * returns a PlyLoad status, updates an optional LoadProgress and shows nothing. Binary bodies are
 * assembled with Bytes.
 */
#include "view/cloudio/CloudMessages.h"
#include "view/cloudio/LoadProgress.h"
#include "view/cloudio/PlyCloudReader.h"
#include "view/cloudio/PlySourceRows.h"

#include "support/FakeServices.h"
#include "support/PeakMemory.h"
#include "support/TempDir.h"
#include "view/cloudio/CloudTestUtil.h"

#include <gtest/gtest.h>
#include <pcl/io/ply_io.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <limits>

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

namespace {

// Little-endian bytes of the values, each as its own type.
struct Bytes {
    std::string data;
    // The fold expression appends each argument's object bytes in argument order, and each
    // argument's type decides its width. Literals therefore need casts such as std::uint8_t(0) to
    // take one byte instead of four.
    template <class... T>
    Bytes& Put(T... values)
    {
        (data.append(reinterpret_cast<const char*>(&values), sizeof values), ...);
        return *this;
    }
};

std::string TestData(const std::string& name)
{
    // TOVAK_TEST_DATA overrides the data folder. Without it the path is relative to the working
    // directory.
    const char* dir = std::getenv("TOVAK_TEST_DATA");
    return std::string(dir ? dir : "tests/data") + "/" + name;
}

class PlyReader : public ::testing::Test {
protected:
    testing_support::FakeServices fakes;
    testing_support::TempDir dir;
};

TEST_F(PlyReader, ReadsWhatPclReadsFromItsOwnBinaryFile)
{
    pcl::PointCloud<pcl::PointXYZRGB> src;
    // A hundred thousand points with varied coordinates and colours. PCL's own writer and reader
    // supply the reference values.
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
        // Absolute adds the offset back to the stored relative point.
        const auto a = cloudio::Absolute(ours->cloud->points[i], ours->offset);
        const auto& t = theirs.points[i];
        // Centring in single precision may round the last bit of a small value.
        ASSERT_NEAR(a.x(), t.x, 1e-6) << i;
        ASSERT_NEAR(a.y(), t.y, 1e-6) << i;
        ASSERT_NEAR(a.z(), t.z, 1e-6) << i;
        // Only the low 24 bits, the three colour channels, are compared, so the alpha byte may
        // differ.
        ASSERT_EQ(ours->cloud->points[i].rgba & 0xFFFFFFu, t.rgba & 0xFFFFFFu) << i;
    }
}

TEST_F(PlyReader, AsciiAndBigEndianDoubleFiles)
{
    // Uses CRLF line ends, a comment line, double coordinates, an unused nx property and a face
    // element after the vertices. The second row's blue is 6.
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
    // Eight filler bytes are the two camera rows of one float each, which the reader has to skip
    // before the vertex.
    std::string body(8, 'c');
    for (double v : {-3954321.987, 3300000.456, 12.25}) {
        unsigned char b[8];
        std::memcpy(b, &v, 8);
        // Writing each double's bytes last to first gives big-endian order on a little-endian
        // host.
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
    // There are no colour properties, so a channel sum of 0 shows all three channels are zero.
    EXPECT_EQ(pts[0].r + pts[0].g + pts[0].b, 0);
    EXPECT_TRUE(fakes.messages.shown.empty());
}

TEST_F(PlyReader, UnreadableFilesAreReportedAndGiveNothing)
{
    const std::string good = "ply\nformat binary_little_endian 1.0\nelement vertex 2\nproperty float x\n"
                             "property float y\nproperty float z\nend_header\n";
    // Each file fails for a single reason. The body holds 12 of the 24 bytes two float rows need;
    // the first line is not the PLY magic; y and z are missing; two ASCII rows are declared but
    // one is given; the format is unknown.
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
    // Five bad files plus the missing one give six kLoadFailed messages, one per failed load.
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>(6, cloudio::msg::kLoadFailed));
}

TEST_F(PlyReader, ReadsTheDenseStepsFileWithItsViewLists)
{
    // As the dense step writes it: float32/uint8 names, normals, two lists per row.
    auto c = cloudio::LoadPlyCloud(TestData("reconstruction/openmvs_scene_dense_500.ply"));
    ASSERT_TRUE(c);
    auto pts = cloudtest::AbsolutePoints(*c->cloud, c->offset);
    ASSERT_EQ(pts.size(), 500u);
    EXPECT_NEAR(pts.front().x, 387781.6875, 1e-3);
    EXPECT_NEAR(pts.front().y, 3949157.75, 1e-3);
    EXPECT_NEAR(pts.front().z, 51.88193, 1e-3);
    EXPECT_EQ(pts.front().r, 153);
    EXPECT_EQ(pts.front().b, 202);
    EXPECT_NEAR(pts.back().x, 387789.21875, 1e-3);
    EXPECT_NEAR(pts.back().z, 51.85629, 1e-3);
    EXPECT_EQ(pts.back().g, 147);
    // The test data has 500 vertex rows, and plySource records that same count.
    ASSERT_TRUE(c->plySource);  // a save can copy these rows
    EXPECT_EQ(c->plySource->vertexCount, 500u);
    EXPECT_TRUE(fakes.messages.shown.empty());
}

TEST_F(PlyReader, ListsAndOtherElementsAnywhere)
{
    const std::string xyz = "property float32 x\nproperty float32 y\nproperty float32 z\n";
    // Two vertices (1,2,3) red and (4,5,6) blue in each layout.
    auto vertexRow = [](Bytes& b, float x, float y, float z, std::uint8_t r, std::uint8_t bl, std::uint8_t items) {
        b.Put(std::uint8_t(items));
        for (std::uint8_t i = 0; i < items; ++i)
            b.Put(std::int32_t(i));
        b.Put(x, y, z, r, std::uint8_t(0), bl);
    };
    Bytes listFirst;
    // The camera row is a one-byte count of 2 followed by two uint32 items.
    listFirst.Put(std::uint8_t(2), std::uint32_t(7), std::uint32_t(8));  // a camera row with a list
    vertexRow(listFirst, 1, 2, 3, 255, 0, 0);
    vertexRow(listFirst, 4, 5, 6, 0, 255, 3);
    // The face list's count is a uint32 because the header declares that count type.
    listFirst.Put(std::uint32_t(3), std::int32_t(0), std::int32_t(1), std::int32_t(1));  // a face after

    Bytes plainWithLaterList;  // plain vertices (with an unused int32) before an element with lists
    plainWithLaterList.Put(1.0f, 2.0f, 3.0f, std::uint8_t(255), std::uint8_t(0), std::uint8_t(0), std::int32_t(-1));
    plainWithLaterList.Put(4.0f, 5.0f, 6.0f, std::uint8_t(0), std::uint8_t(0), std::uint8_t(255), std::int32_t(-1));
    // A count of 200 float64 items would need 1600 more bytes than the file has. The load must
    // still succeed, so nothing after the vertex element may be required to fit.
    plainWithLaterList.Put(std::uint8_t(200));  // a list longer than the file, never read

    struct Case {
        const char* name;
        std::string bytes;
    };
    // The ASCII vertex rows hold x y z, a view list, red, a float list, green and blue. For
    // example, "1 2 3 2 0 1 255 1 0.5 0 0" gives (1, 2, 3) with red 255, green 0 and blue 0.
    const Case cases[] = {
        {"binary, lists before and after the coordinates, elements around",
         "ply\nformat binary_little_endian 1.0\nelement camera 1\nproperty list uint8 uint32 ids\n"
         "element vertex 2\nproperty list uchar int32 view_indices\n" + xyz +
             "property uint8 red\nproperty uint8 green\nproperty uint8 blue\n"
             "element face 1\nproperty list uint32 int vertex_indices\nend_header\n" + listFirst.data},
        {"binary, plain vertices before an element with lists",
         "ply\nformat binary_little_endian 1.0\nelement vertex 2\n" + xyz +
             "property uchar red\nproperty uchar green\nproperty uchar blue\nproperty uint32 flags\n"
             "element extra 1\nproperty list uint8 float64 w\nend_header\n" + plainWithLaterList.data},
        {"ASCII, lists in the vertices and around them",
         "ply\nformat ascii 1.0\nelement camera 1\nproperty list uint8 uint32 ids\nelement vertex 2\n" + xyz +
             "property list uint8 uint32 view_indices\nproperty uint8 red\nproperty list uint8 float32 w\n"
             "property uint8 green\nproperty uint8 blue\nelement face 1\nproperty list uchar int vertex_indices\n"
             "end_header\n2 7 8\n1 2 3 2 0 1 255 1 0.5 0 0\n4 5 6 0 0 3 0.5 0.25 0.125 0 255\n3 0 1 1\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir.file("c.ply"), c.bytes);
        auto loaded = cloudio::LoadPlyCloud(dir.file("c.ply"));
        ASSERT_TRUE(loaded);
        auto pts = cloudtest::AbsolutePoints(*loaded->cloud, loaded->offset);
        ASSERT_EQ(pts.size(), 2u);
        EXPECT_NEAR(pts[0].x, 1.0, 1e-6);
        EXPECT_NEAR(pts[1].y, 5.0, 1e-6);
        EXPECT_NEAR(pts[1].z, 6.0, 1e-6);
        EXPECT_EQ(pts[0].r, 255);
        EXPECT_EQ(pts[1].b, 255);
    }
    EXPECT_TRUE(fakes.messages.shown.empty());
}

TEST_F(PlyReader, HostileCountsAndValuesFailWithoutAHugeAllocation)
{
    // Ends after the element keyword so that each case appends its own vertex count.
    const std::string binaryXyz = "ply\nformat binary_little_endian 1.0\nelement vertex ";
    const std::string props = "\nproperty float x\nproperty float y\nproperty float z\n";
    const std::string lists = props + "property list uint8 uint32 view_indices\nend_header\n";
    Bytes oneRow;
    oneRow.Put(1.0f, 2.0f, 3.0f);
    Bytes longList;  // a list of 255 items in a file that ends after 2
    longList.Put(1.0f, 2.0f, 3.0f, std::uint8_t(255), std::uint32_t(1), std::uint32_t(2));
    Bytes nanRow, hugeDouble;
    nanRow.Put(1.0f, std::numeric_limits<float>::quiet_NaN(), 3.0f);
    hugeDouble.Put(1.0, 1e300, 3.0);
    // Each case declares more rows or list items than the file holds, or a coordinate a float
    // cannot carry: NaN, infinity, or 1e300 in double or ASCII form. Every case must fail before
    // it allocates for the declared size.
    const std::pair<const char*, std::string> bad[] = {
        {"a count no memory holds", binaryXyz + "1152921504606846976" + props + "end_header\n" + oneRow.data},
        {"50 million in a file of a hundred bytes", binaryXyz + "50000000" + props + "end_header\n" + oneRow.data},
        {"50 million rows with lists", binaryXyz + "50000000" + lists + longList.data},
        {"50 million ASCII rows", "ply\nformat ascii 1.0\nelement vertex 50000000" + props + "end_header\n1 2 3\n"},
        {"a list longer than the file", binaryXyz + "1" + lists + longList.data},
        {"an ASCII list longer than its row", "ply\nformat ascii 1.0\nelement vertex 1" + props +
                                                  "property list uint8 uint32 v\nend_header\n1 2 3 4 1 2\n"},
        {"binary nan", binaryXyz + "1" + props + "end_header\n" + nanRow.data},
        {"binary double 1e300", binaryXyz + "1\nproperty double x\nproperty double y\nproperty double z\n"
                                            "end_header\n" + hugeDouble.data},
        {"ASCII 1e300", "ply\nformat ascii 1.0\nelement vertex 1" + props + "end_header\n1 1e300 3\n"},
        {"ASCII inf", "ply\nformat ascii 1.0\nelement vertex 1" + props + "end_header\n1 2 inf\n"},
        {"ASCII nan", "ply\nformat ascii 1.0\nelement vertex 1" + props + "end_header\nnan 2 3\n"},
    };
    // The call before the loop sets the starting mark, so each call inside the loop measures the
    // peak of one case only.
    testing_support::PeakSinceLastMb();
    for (const auto& [name, bytes] : bad) {
        SCOPED_TRACE(name);
        WriteFileBytes(dir.file("bad.ply"), bytes);
        EXPECT_FALSE(cloudio::LoadPlyCloud(dir.file("bad.ply")));
        EXPECT_LT(testing_support::PeakSinceLastMb(), 200);
    }
    // Every hostile case gives exactly one kLoadFailed.
    EXPECT_EQ(fakes.messages.Texts(), std::vector<std::string>(std::size(bad), cloudio::msg::kLoadFailed));
}

// The load a worker thread runs: every vertex row counted once against the total, a cancel
// gives Cancelled and no cloud, and nothing is said to the user (the UI thread says it).
TEST_F(PlyReader, WorkerLoadCountsRowsAndStopsWhenCancelled)
{
    const std::size_t n = 150000;  // a few of the reader's checks apart
    Bytes fixed, lists;
    std::string ascii;
    for (std::size_t i = 0; i < n; ++i) {
        const float v = static_cast<float>(i);
        fixed.Put(v, -v, 0.5f);
        // A one-item list before x, y and z makes the rows variable in length, which takes the
        // reader's list path.
        lists.Put(std::uint8_t(1), std::int32_t(3), v, -v, 0.5f);
        // Row 5, for example, reads "5 -5 0.5".
        ascii += std::to_string(i) + " -" + std::to_string(i) + " 0.5\n";
    }
    const std::string xyz = "property float x\nproperty float y\nproperty float z\nend_header\n";
    const std::string count = "element vertex " + std::to_string(n) + "\n";
    const std::pair<const char*, std::string> files[] = {
        {"rows of one length", "ply\nformat binary_little_endian 1.0\n" + count + xyz + fixed.data},
        {"rows with lists",
         "ply\nformat binary_little_endian 1.0\n" + count + "property list uchar int views\n" + xyz + lists.data},
        {"ASCII", "ply\nformat ascii 1.0\n" + count + xyz + ascii},
    };
    for (const auto& [name, bytes] : files) {
        SCOPED_TRACE(name);
        WriteFileBytes(dir.file("p.ply"), bytes);
        cloudio::LoadProgress progress;
        cloudio::LoadedCloud out;
        // After a full load, total and done both equal the vertex count, which shows each row was
        // counted exactly once.
        ASSERT_EQ(cloudio::ReadPlyCloud(dir.file("p.ply"), out, &progress), cloudio::PlyLoad::Loaded);
        ASSERT_TRUE(out.cloud);
        EXPECT_EQ(out.cloud->size(), n);
        EXPECT_EQ(progress.total.load(), n);
        EXPECT_EQ(progress.done.load(), n);

        cloudio::LoadProgress cancelled;
        // Cancel is set before reading starts. The result is Cancelled, and out.cloud ends empty
        // even though it still held the previous load's cloud.
        cancelled.cancel = true;
        EXPECT_EQ(cloudio::ReadPlyCloud(dir.file("p.ply"), out, &cancelled), cloudio::PlyLoad::Cancelled);
        EXPECT_FALSE(out.cloud);

    }
    cloudio::LoadedCloud out;
    // Progress may be null. A missing file returns Failed, and unlike LoadPlyCloud no message is
    // shown.
    EXPECT_EQ(cloudio::ReadPlyCloud(dir.file("missing.ply"), out, nullptr), cloudio::PlyLoad::Failed);
    EXPECT_TRUE(fakes.messages.shown.empty());
}

}  // namespace
