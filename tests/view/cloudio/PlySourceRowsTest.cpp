#include "view/cloudio/PlyCloudReader.h"
#include "view/cloudio/PlySourceRows.h"

#include "support/FakeServices.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>

using testing_support::ReadFileBytes;
using testing_support::WriteFileBytes;

namespace {

// Three vertices with view lists of 0, 1 and 2 items (rows of 13, 17 and 21 bytes) after a
// camera element and before a face element, which a save leaves out.
std::string ListPly()
{
    std::string rows;
    auto put = [&rows](auto v) { rows.append(reinterpret_cast<const char*>(&v), sizeof v); };
    put(std::uint8_t(7));  // the camera row
    for (std::uint8_t i = 0; i < 3; ++i) {
        put(float(i));
        put(float(2 * i));
        put(float(3 * i));
        put(i);
        for (std::uint32_t k = 0; k < i; ++k)
            put(k);
    }
    put(std::uint8_t(3));
    return "ply\nformat binary_little_endian 1.0\ncomment kept\nelement camera 1\nproperty uchar id\n"
           "element vertex 3\nproperty float x\nproperty float y\nproperty float z\n"
           "property list uchar uint view_indices\nelement face 1\nproperty uchar n\nend_header\n" +
           rows;
}

const std::string kHeader = "ply\nformat binary_little_endian 1.0\ncomment kept\nelement vertex 2\nproperty float x\n"
                            "property float y\nproperty float z\nproperty list uchar uint view_indices\nend_header\n";

TEST(PlySourceRows, CopiesTheChosenRowsOnlyWhileTheSourceIsTheFileThatWasRead)
{
    testing_support::FakeServices fakes;
    testing_support::TempDir dir;
    const std::string ply = ListPly(), source = dir.file("dense.ply"), target = dir.file("saved.ply");
    WriteFileBytes(source, ply);
    auto loaded = cloudio::LoadPlyCloud(source);
    ASSERT_TRUE(loaded && loaded->plySource);
    const std::size_t first = ply.find("end_header\n") + 11 + 1;  // after the camera row

    const std::vector<std::uint32_t> rows = {0, 2};
    auto written = cloudio::WritePlySourceRows(*loaded->plySource, &rows, target);
    ASSERT_TRUE(written);
    EXPECT_EQ(ReadFileBytes(target), kHeader + ply.substr(first, 13) + ply.substr(first + 13 + 17, 21));
    EXPECT_EQ(written->vertexCount, 2u);
    ASSERT_TRUE(cloudio::LoadPlyCloud(target));  // and it reads back

    // Rows that are not the source's, or a source changed since it was read: nothing written.
    WriteFileBytes(target, "kept");
    const std::vector<std::vector<std::uint32_t>> bad = {{3}, {2, 0}, {1, 1}};
    for (const auto& r : bad)
        EXPECT_FALSE(cloudio::WritePlySourceRows(*loaded->plySource, &r, target));
    WriteFileBytes(source, ply + "x");
    EXPECT_FALSE(cloudio::WritePlySourceRows(*loaded->plySource, nullptr, target));
    std::filesystem::remove(source);
    EXPECT_FALSE(cloudio::WritePlySourceRows(*loaded->plySource, nullptr, target));
    EXPECT_EQ(ReadFileBytes(target), "kept");
}

}  // namespace
