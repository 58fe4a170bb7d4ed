/*
 * Tests ObjModel's reading of an OBJ and its MTL: Split's pieces, the shift of vertices to the box
 * corner, which face and value lines are kept, CR LF input, the choice of the first map_Kd, the
 * failures that name the file, and the output name from ReplaceExtension. Each fixture test writes
 * into its own temporary folder and starts from released program-wide images, because LoadObj
 * leaves its texture in textureImage.
 */
#include "MeshFixture.h"

#include <gtest/gtest.h>

using namespace skivra;
using converter_testing::QuadrantTexture;
using converter_testing::WriteMesh;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

using Pieces = std::vector<std::string>;

// Checks of textureImage made after a load see only what this test loaded.
class ObjRead : public ::testing::Test {
protected:
    void SetUp() override { converter_testing::ResetImages(); }
    TempDir dir;
};

}  // namespace

// Only a trailing delimiter gives no empty piece. Leading and doubled delimiters give one, and
// empty text gives none. A delimiter of several characters is matched whole, and a tab is not a
// blank.
TEST(Split, KeepsInnerAndLeadingEmptyPiecesButNoTrailingOne)
{
    struct Case {
        std::string text, delimiter;
        Pieces pieces;
    } cases[] = {
        {"", " ", {}},
        {"a b", " ", {"a", "b"}},
        {"a  b", " ", {"a", "", "b"}},
        {" a", " ", {"", "a"}},
        {"a b ", " ", {"a", "b"}},
        {"1//3", "/", {"1", "", "3"}},
        {"v\t1", " ", {"v\t1"}},
        {"a--b", "--", {"a", "b"}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(Split(c.text, c.delimiter), c.pieces) << "'" << c.text << "'";
}

// Vertices keep file coordinates in the box but are stored less (minX, minY): (12, 25, 7) becomes
// (2, 5, 7), while z is never shifted. The texture path is the MTL's name joined to the OBJ's
// folder.
TEST_F(ObjRead, ShiftsVerticesToTheBoxAndKeepsTheBoxInFileCoordinates)
{
    std::string obj = WriteMesh(dir,
                                "v 10 20 5\nv 12 25 7\nv 11 21 6\n"
                                "vt 0 0\nvt 1 0\nvt 0.25 1.5\n"
                                "f 1/1 2/2 3/3\n",
                                QuadrantTexture(8));
    ObjModel m;
    ASSERT_TRUE(m.LoadObj(obj));
    EXPECT_EQ(m.minX, 10);
    EXPECT_EQ(m.maxX, 12);
    EXPECT_EQ(m.minY, 20);
    EXPECT_EQ(m.maxY, 25);
    ASSERT_EQ(m.vertices.size(), 3u);
    EXPECT_EQ(m.vertices[0].x, 0);
    EXPECT_EQ(m.vertices[0].y, 0);
    EXPECT_EQ(m.vertices[0].z, 5);
    EXPECT_EQ(m.vertices[1].x, 2);
    EXPECT_EQ(m.vertices[1].y, 5);
    EXPECT_EQ(m.vertices[1].z, 7);
    ASSERT_EQ(m.texCoords.size(), 3u);
    EXPECT_EQ(m.texCoords[2].u, 0.25);
    EXPECT_EQ(m.texCoords[2].v, 1.5);  // as written: no clamping
    EXPECT_EQ(m.objPath, obj);
    EXPECT_EQ(m.texturePath, dir.dir() + "texture.png");
    EXPECT_EQ(textureImage.size(), cv::Size(8, 8));
    EXPECT_EQ(textureImage.type(), CV_8UC3);
}

// A face keeps its first three corners and needs a 1-based vertex index and texture index within
// the lists read so far. A third index, such as a normal, is allowed. A doubled blank makes an
// empty first piece, which fails the face, and an index too large to read also fails it.
TEST_F(ObjRead, FaceLinesKeepTheFirstTriangleAndSkipWhatTheyCannotRead)
{
    const std::string lists = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
    struct Case {
        std::string line;
        bool kept;
    } cases[] = {
        {"f 1/1 2/2 3/3", true},
        {"f 1/1/4 2/2/5 3/3/6", true},
        {"f 1/1 2/2 3/3 4/4", true},  // corner 4 dropped
        {"f 1/1x 2/2 3/3", true},     // the number ends at the letter
        {"f 1 2 3", false},           // no texture index
        {"f 1//1 2//2 3//3", false},  // empty texture index
        {"f 1/1 2/2", false},
        {"f -1/1 2/2 3/3", false},
        {"f 0/1 2/2 3/3", false},
        {"f 1/1 2/2 5/3", false},      // past the vertex list
        {"f 1/1 2/2 3/5", false},      // past the texture list
        {"f  1/1 2/2 3/3", false},     // the empty piece is not a corner
        {"f 1/1 2/2 99999999999/3", false},
    };
    // Every case rewrites mesh.obj in the same folder, and each load starts from a new ObjModel.
    for (const Case& c : cases) {
        std::string obj = WriteMesh(dir, lists + c.line + "\n", QuadrantTexture(4));
        ObjModel m;
        ASSERT_TRUE(m.LoadObj(obj));
        ASSERT_EQ(m.faces.size(), c.kept ? 1u : 0u) << c.line;
        if (c.kept) {
            for (int i = 0; i < 3; ++i) {
                EXPECT_EQ(m.faces[0].vertexIndex[i], i + 1) << c.line;
                EXPECT_EQ(m.faces[0].texCoordIndex[i], i + 1) << c.line;
            }
        }
    }
}

// Only the last two v lines and the last vt line count. Extra values after the first three (or
// two) are ignored, and 1e999 and nan are refused. "+1.5e1" gives maxX 15, ".5" gives z 0.5, and
// refused lines leave min and max untouched, so minX is 3.
TEST_F(ObjRead, OtherLinesAndUnreadableNumbersChangeNothing)
{
    std::string obj = WriteMesh(dir,
                                "# comment\n\nvn 0 0 1\no mesh\ng group\ns 1\nusemtl m\n"
                                "v\t5\t5\t5\n"   // tabs do not separate: one unknown key
                                "v 1 2\nv a 1 2\nv  1 2 3\nv 1e999 0 0\nv nan 1 1\n"
                                "vt 0.5\nvt x 1\n"
                                "v 3 4 5 0.1 0.2 0.3\nv +1.5e1 -2 .5\nvt 0.5 0.25 9\n",
                                QuadrantTexture(4));
    ObjModel m;
    ASSERT_TRUE(m.LoadObj(obj));
    ASSERT_EQ(m.vertices.size(), 2u);
    EXPECT_EQ(m.minX, 3);
    EXPECT_EQ(m.maxX, 15);
    EXPECT_EQ(m.minY, -2);
    EXPECT_EQ(m.vertices[1].z, 0.5);
    ASSERT_EQ(m.texCoords.size(), 1u);
    EXPECT_EQ(m.texCoords[0].v, 0.25);
}

// The LF texture is cloned and textureImage released before the second load, so the final
// comparison checks the image that the CR LF load decoded. A stray CR in the map_Kd name would
// change texturePath.
TEST_F(ObjRead, CrLfFilesReadExactlyLikeLfFiles)
{
    const std::string body = "v 1 2 3\nv 4 6 3\nv 4 2 3\nvt 0 0\nvt 1 1\nvt 1 0\nf 1/1 2/2 3/3\n";
    TempDir crlfDir;
    ObjModel lf, crlf;
    ASSERT_TRUE(lf.LoadObj(WriteMesh(dir, body, QuadrantTexture(4))));
    cv::Mat lfTexture = textureImage.clone();
    textureImage.release();
    ASSERT_TRUE(crlf.LoadObj(WriteMesh(crlfDir, body, QuadrantTexture(4), "\r\n")));
    EXPECT_EQ(crlf.texturePath, crlfDir.dir() + "texture.png");
    ASSERT_EQ(crlf.vertices.size(), lf.vertices.size());
    ASSERT_EQ(crlf.faces.size(), 1u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(crlf.faces[0].texCoordIndex[i], lf.faces[0].texCoordIndex[i]);
    EXPECT_EQ(crlf.maxY, lf.maxY);
    EXPECT_EQ(cv::norm(textureImage, lfTexture, cv::NORM_INF), 0);
}

// LoadMtlTexture resolves names against the folder of objPath, so objPath is set first, even
// though no OBJ exists there. The width of 6 proves first.png was decoded, not second.png.
TEST_F(ObjRead, OnlyTheFirstMapKdOfTheMtlCounts)
{
    WriteFileBytes(dir.file("a.mtl"), "newmtl x\nKd 1 1 1\nmap_Kd first.png\nnewmtl y\nmap_Kd second.png\n");
    cv::imwrite(dir.file("first.png"), QuadrantTexture(6));
    cv::imwrite(dir.file("second.png"), QuadrantTexture(10));
    ObjModel m;
    m.objPath = dir.file("mesh.obj");
    ASSERT_TRUE(m.LoadMtlTexture("a.mtl"));
    EXPECT_EQ(m.texturePath, dir.dir() + "first.png");
    EXPECT_EQ(textureImage.cols, 6);
}

// Reading stops at the mtllib line: the vertex before it is kept and the one after it is not. Both
// an MTL without texture and a missing MTL fail with an error naming the library.
TEST_F(ObjRead, AMtlWithoutTextureStopsReadingAtItsLine)
{
    WriteFileBytes(dir.file("plain.mtl"), "newmtl x\nKd 1 1 1\n");
    WriteFileBytes(dir.file("mesh.obj"), "v 0 0 0\nmtllib plain.mtl\nv 1 1 1\n");
    ObjModel m;
    EXPECT_FALSE(m.LoadObj(dir.file("mesh.obj")));
    EXPECT_EQ(m.vertices.size(), 1u);
    EXPECT_NE(m.lastError.find("plain.mtl"), std::string::npos);

    WriteFileBytes(dir.file("gone.obj"), "mtllib missing.mtl\nv 1 1 1\n");
    ObjModel gone;
    EXPECT_FALSE(gone.LoadObj(dir.file("gone.obj")));
    EXPECT_NE(gone.lastError.find("missing.mtl"), std::string::npos);
}

// A missing file fails at opening, while a folder opens but fails at reading, and each message
// names the path.
TEST_F(ObjRead, AFileThatCannotBeOpenedOrReadIsAFailure)
{
    ObjModel m;
    EXPECT_FALSE(m.LoadObj(dir.file("absent.obj")));
    EXPECT_EQ(m.lastError, "error: cannot open obj file: " + dir.file("absent.obj"));
    ObjModel folder;
    EXPECT_FALSE(folder.LoadObj(dir.path().string()));
    EXPECT_EQ(folder.lastError, "error: cannot read obj file: " + dir.path().string());
}

// The cut starts at the last dot even when it lies in a folder name: "/data/mesh.old/model" loses
// "old/model". Without any dot, the extension is appended.
TEST(ReplaceExtension, ReplacesFromTheLastDotAnywhereInThePath)
{
    struct Case {
        std::string obj, tif;
    } cases[] = {
        {"/work/mvs/scene_mesh_texture.obj", "/work/mvs/scene_mesh_texture.tif"},
        {"/data/mesh.old/model", "/data/mesh.tif"},
        {"model", "model.tif"},
    };
    for (const Case& c : cases) {
        ObjModel m;
        m.objPath = c.obj;
        EXPECT_EQ(m.ReplaceExtension(".tif"), c.tif);
    }
}
