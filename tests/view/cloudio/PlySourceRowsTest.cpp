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

TEST(PlySourceRows, CopiesTheChosenRowsOnlyWhileTheSourceHoldsTheRowsThatWereRead)
{
    testing_support::FakeServices fakes;
    testing_support::TempDir dir;
    const std::string ply = ListPly(), source = dir.file("dense.ply"), target = dir.file("saved.ply");
    WriteFileBytes(source, ply);
    auto loaded = cloudio::LoadPlyCloud(source);
    ASSERT_TRUE(loaded && loaded->plySource);
    const std::size_t first = ply.find("end_header\n") + 11 + 1;  // after the camera row

    const std::vector<std::uint32_t> rows = {0, 2};
    auto copy = cloudio::WritePlySourceRows(*loaded->plySource, &rows, target);
    ASSERT_TRUE(copy.written);
    EXPECT_EQ(ReadFileBytes(target), kHeader + ply.substr(first, 13) + ply.substr(first + 13 + 17, 21));
    EXPECT_EQ(copy.written->vertexCount, 2u);
    ASSERT_TRUE(cloudio::LoadPlyCloud(target));  // and it reads back

    // Rows that are not the source's: nothing written.
    WriteFileBytes(target, "kept");
    const std::vector<std::vector<std::uint32_t>> bad = {{3}, {2, 0}, {1, 1}};
    for (const auto& r : bad) {
        copy = cloudio::WritePlySourceRows(*loaded->plySource, &r, target);
        EXPECT_FALSE(copy.written);
        EXPECT_TRUE(copy.sourceChanged);
    }

    // The source compared by its content: the same bytes written anew (a copy put in its place,
    // a new time) still give the rows; a changed row, a changed header or no file do not.
    std::string changedRow = ply, changedHeader = ply;
    changedRow[first + 13 + 17 + 20] ^= 1;  // the last byte of the last vertex row
    changedHeader.replace(changedHeader.find("kept"), 4, "KEPT");
    struct Case {
        const char* what;
        const std::string* bytes;  // null: the file is removed
        bool copied;
    };
    const Case cases[] = {
        {"a changed row", &changedRow, false},
        {"a changed header", &changedHeader, false},
        {"no file", nullptr, false},
        {"the same bytes anew", &ply, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(source);
        if (c.bytes)
            WriteFileBytes(source, *c.bytes);
        copy = cloudio::WritePlySourceRows(*loaded->plySource, nullptr, target);
        EXPECT_EQ(copy.written != nullptr, c.copied);
        EXPECT_EQ(copy.sourceChanged, !c.copied);
        EXPECT_EQ(ReadFileBytes(target).size() > 4, c.copied);
    }
}

}  // namespace
