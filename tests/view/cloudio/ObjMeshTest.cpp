// The textured OBJ reader: what the mesh writers emit becomes points with their texture
// coordinates, grouped by texture; a file that would send a renderer past its arrays is
// refused with its line.
#include "view/cloudio/LoadProgress.h"
#include "view/cloudio/ObjMesh.h"

#include "support/TempDir.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <sys/stat.h>

using testing::ElementsAre;
using testing::ElementsAreArray;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// Every refusal message starts with this line, then names the file, the line when there is one,
// and what is wrong.
const char* const kFailed = "メッシュファイルの読み込みに失敗しました\n";

// Two triangles of the unit square as the texturing step writes them: a texture coordinate for
// every corner of every face, a material library with one texture.
const char* const kSquare =
    "mtllib mesh.mtl\n"
    "v 0 0 0\nv 2 0 0\nv 0 1 0\nv 2 1 0.5\n"
    "vt 0 0\nvt 1 0\nvt 0 1\nvt 1 0\nvt 1 1\nvt 0 1\n"
    "usemtl material_00\n"
    "f 1/1 2/2 3/3\nf 2/4 4/5 3/6\n";

// In SetUp, each test gets a library whose single material names a texture file. The file only has
// to exist, since this reader does not decode it.
class ObjMeshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        WriteFileBytes(dir.file("mesh.mtl"), "newmtl material_00\nKa 1.000000 1.000000 1.000000\nKd 1 1 1\n"
                                             "map_Kd mesh_material_00_map_Kd.jpg\n");
        WriteFileBytes(dir.file("mesh_material_00_map_Kd.jpg"), "the scene decodes it");
    }

    // Read in the file's own frame: the points as the file has them.
    cloudio::TexturedMesh Read(const std::string& obj)
    {
        WriteFileBytes(dir.file("mesh.obj"), obj);
        cloudio::TexturedMesh mesh;
        std::string error;
        // A zero origin keeps the points in the file's own coordinates. Without one the reader
        // picks an origin itself, as the survey test shows.
        EXPECT_TRUE(cloudio::ReadTexturedObj(dir.file("mesh.obj"), mesh, error, nullptr, std::array<double, 3>{}))
            << error;
        return mesh;
    }

    std::string Refusal(const std::string& path)
    {
        cloudio::TexturedMesh mesh;
        std::string error;
        EXPECT_FALSE(cloudio::ReadTexturedObj(path, mesh, error));
        EXPECT_TRUE(mesh.parts.empty());
        return error;
    }

    TempDir dir;
};

TEST_F(ObjMeshTest, CornersOfTheTexturingStepBecomePointsOfTheirOwn)
{
    // The texture numbers differ from the vertex numbers, so each corner becomes a point: six
    // points, with vertices 2 and 3 repeated. faceEnds holds the running corner count at each
    // face's end, corners indexes the points, and bounds holds min and max per axis: x 0 to 2, y 0
    // to 1, z 0 to 0.5.
    const cloudio::TexturedMesh mesh = Read(kSquare);
    ASSERT_EQ(mesh.parts.size(), 1u);
    const cloudio::MeshPart& part = mesh.parts[0];
    EXPECT_EQ(part.material, "material_00");
    EXPECT_EQ(part.texturePath, dir.file("mesh_material_00_map_Kd.jpg"));
    EXPECT_EQ(part.textureNamedAt, dir.file("mesh.mtl") + " の 4 行目");
    EXPECT_THAT(part.xyz, ElementsAreArray<float>({0, 0, 0, 2, 0, 0, 0, 1, 0, 2, 0, 0, 2, 1, 0.5f, 0, 1, 0}));
    EXPECT_THAT(part.uv, ElementsAreArray<float>({0, 0, 1, 0, 0, 1, 1, 0, 1, 1, 0, 1}));
    EXPECT_THAT(part.faceEnds, ElementsAre(3u, 6u));
    EXPECT_THAT(part.corners, ElementsAre(0u, 1u, 2u, 3u, 4u, 5u));
    EXPECT_THAT(mesh.bounds, ElementsAre(0, 2, 0, 1, 0, 0.5));
}

TEST_F(ObjMeshTest, WritersVariantsGiveTheSameSquare)
{
    const cloudio::TexturedMesh reference = Read(kSquare);
    const std::string head = "mtllib mesh.mtl\nv 0 0 0\nv 2 0 0\nv 0 1 0\nv 2 1 0.5\n";
    const std::string uvs = "vt 0 0\nvt 1 0\nvt 0 1\nvt 1 0\nvt 1 1\nvt 0 1\n";
    const struct {
        const char* name;
        std::string obj;
    } cases[] = {
        {"normals in the faces", head + uvs + "vn 0 0 1\nvn 0 0 1\nusemtl material_00\nf 1/1/1 2/2/1 3/3/2\nf 2/4/2 4/5/1 3/6/1\n"},
        {"relative indices", head + uvs + "usemtl material_00\nf -4/-6 -3/-5 -2/-4\nf -3/-3 -1/-2 -2/-1\n"},
        {"CR LF line ends, blanks and comments",
         "# written elsewhere\r\nmtllib mesh.mtl\r\n\tv 0 0 0\r\nv 2 0 0 1.0\r\nv 0 1 0 255 255 255\r\nv  2  1  +0.5\r\n" + uvs +
             "g square\r\ns off\r\nusemtl material_00\r\nf 1/1 2/2 3/3\r\nf 2/4 4/5 3/6"},
        {"faces before the points they name", "mtllib mesh.mtl\nusemtl material_00\nf 1/1 2/2 3/3\nf 2/4 4/5 3/6\n" +
                                                   head.substr(16) + uvs},
    };
    // Values after a vertex's three coordinates are ignored, and so are groups, smoothing and
    // comments. Tabs, double spaces, a plus sign and a last line without a newline are accepted.
    // Relative -4 counts back from the four vertices read so far to vertex 1. head.substr(16)
    // drops the mtllib line so the faces can come first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const cloudio::TexturedMesh mesh = Read(c.obj);
        ASSERT_EQ(mesh.parts.size(), 1u);
        EXPECT_EQ(mesh.parts[0].xyz, reference.parts[0].xyz);
        EXPECT_EQ(mesh.parts[0].uv, reference.parts[0].uv);
        EXPECT_EQ(mesh.parts[0].faceEnds, reference.parts[0].faceEnds);
        EXPECT_EQ(mesh.parts[0].corners, reference.parts[0].corners);
    }
}

TEST_F(ObjMeshTest, SharedIndicesKeepTheVerticesAndMaterialsSplitTheParts)
{
    // A texture coordinate per vertex, numbered as the vertices: they serve as points as they
    // are, and index 0 in the texture place is read as 1.
    cloudio::TexturedMesh mesh = Read("mtllib mesh.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0.5 0.5\nvt 1 0\nvt 0 1\n"
                                      "vt 1 1\nusemtl material_00\nf 1/0 2/2 3/3\nf 2/2 4/4 3/3\n");
    ASSERT_EQ(mesh.parts.size(), 1u);
    // The four vertices stay four points, and the faces share them through corners. vt 1, at 0.5
    // 0.5, goes to the first point.
    EXPECT_THAT(mesh.parts[0].xyz, ElementsAreArray<float>({0, 0, 0, 1, 0, 0, 0, 1, 0, 1, 1, 0}));
    EXPECT_THAT(mesh.parts[0].corners, ElementsAre(0u, 1u, 2u, 1u, 3u, 2u));
    EXPECT_THAT(mesh.parts[0].uv, ElementsAreArray<float>({0.5f, 0.5f, 1, 0, 0, 1, 1, 1}));

    // Two textures, the second with its options and a path from Windows: a part each, in the
    // order the faces first use them, whatever order the file switches in.
    WriteFileBytes(dir.file("two.mtl"), "newmtl a\nmap_Kd mesh_material_00_map_Kd.jpg\nnewmtl b\nmap_Kd -s 1 1 1 sub\\b.png\n");
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    WriteFileBytes(dir.file("sub/b.png"), "png");
    mesh = Read("mtllib two.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvt 0 0\nvt 1 1\nusemtl unused\nusemtl b\n"
                "f 1/1 2/1 3/1\nusemtl a\nf 2/2 4/2 3/2\nf 1/2 4/2 3/2 2/2\nusemtl b\nf 4/1 3/1 2/1\n");
    // The unused material forms no part. b is used first, so it is part 0, and both its faces land
    // there, the second after the switch back. The quad under a fans into two triangles, so part a
    // ends at 3, 6 and 9 corners. Its nine points are written per corner, since vt 2 never matches
    // the vertex number.
    ASSERT_EQ(mesh.parts.size(), 2u);
    EXPECT_EQ(mesh.parts[0].texturePath, dir.file("sub/b.png"));
    EXPECT_THAT(mesh.parts[0].faceEnds, ElementsAre(3u, 6u));
    EXPECT_THAT(mesh.parts[0].uv, ElementsAreArray<float>({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(mesh.parts[1].texturePath, dir.file("mesh_material_00_map_Kd.jpg"));
    EXPECT_THAT(mesh.parts[1].faceEnds, ElementsAre(3u, 6u, 9u));
    EXPECT_THAT(mesh.parts[1].xyz, ElementsAreArray<float>({1, 0, 0, 1, 1, 0, 0, 1, 0, 0, 0, 0, 1, 1, 0, 0, 1, 0,
                                                            0, 0, 0, 0, 1, 0, 1, 0, 0}));
}

TEST_F(ObjMeshTest, ABrokenFileIsRefusedWithItsLineAndWhatIsWrong)
{
    const std::string obj = dir.file("mesh.obj");
    const std::string points = "mtllib mesh.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvn 0 0 1\nusemtl material_00\n";
    const std::string atFace = obj + " の 8 行目: ";
    const struct {
        const char* name;
        std::string body;
        std::string message;
    } cases[] = {
        {"vertex out of range", points + "f 999999/1 2/1 3/1\n", atFace + "頂点番号 999999 がありません (頂点は 3 個です)"},
        {"texture coordinate out of range", points + "f 1/999999 2/1 3/1\n",
         atFace + "テクスチャ座標番号 999999 がありません (テクスチャ座標は 1 個です)"},
        {"normal out of range", points + "f 1/1/1 2/1/1 3/1/2\n", atFace + "法線番号 2 がありません (法線は 1 個です)"},
        {"vertex 0", points + "f 0/1 2/1 3/1\n", atFace + "頂点番号 0 がありません (頂点は 3 個です)"},
        {"index beyond 64 bits", points + "f 1/1 2/1 99999999999999999999/1\n",
         atFace + "頂点番号 99999999999999999999 がありません (頂点は 3 個です)"},
        {"never defined further on", points + "f 1/1 2/1 4/1\nv 1 1 1\nf 1/1 2/1 5/1\n",
         obj + " の 10 行目: 頂点番号 5 がありません (頂点は 4 個です)"},
        {"negative beyond the start", points + "f -4/1 -3/1 -2/1\n",
         atFace + "頂点番号 -4 はファイルの先頭より前を指しています (この行までの頂点は 3 個です)"},
        {"negative texture coordinate beyond the start", points + "f 1/-2 2/1 3/1\n",
         atFace + "テクスチャ座標番号 -2 はファイルの先頭より前を指しています (この行までのテクスチャ座標は 1 個です)"},
        {"index that is no number", points + "f 1/1 2/x 3/1\n", atFace + "テクスチャ座標番号 'x' が数値ではありません"},
        {"coordinate that is no number", "v 0 0 0\nv 1 zero 0\n", obj + " の 2 行目: 頂点の座標が 3 つの数値ではありません"},
        {"coordinate that is no finite number", "v 0 0 nan\n", obj + " の 1 行目: 頂点の座標が 3 つの数値ではありません"},
        {"coordinate beyond single precision", "vt 1e39 0\n", obj + " の 1 行目: テクスチャ座標が数値ではありません"},
        {"two coordinates", "v 0 0\n", obj + " の 1 行目: 頂点の座標が 3 つの数値ではありません"},
        {"normal that is no number", "vn 0 0 one\n", obj + " の 1 行目: 法線が 3 つの数値ではありません"},
        {"two corners", points + "f 1/1 2/1\n", atFace + "面の頂点が 3 つ未満です"},
        {"a corner without texture coordinates", points + "f 1/1 2//1 3/1\n", atFace + "面の頂点 '2//1' にテクスチャ座標がありません"},
        {"a corner of four numbers", points + "f 1/1/1/1 2/1 3/1\n", atFace + "面の頂点 '1/1/1/1' が読めません"},
        {"a face before any material", "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nf 1/1 2/1 3/1\n",
         obj + " の 5 行目: 面のマテリアルが指定されていません (usemtl より前の面です)"},
        {"no faces", "mtllib mesh.mtl\nv 0 0 0\nvt 0 0\n", obj + ": 面がありません"},
        {"a missing material file", "mtllib none.mtl\n",
         obj + " の 1 行目: マテリアルファイル " + dir.file("none.mtl") + " を開けません (ファイルがありません)"},
        {"a material not in the library", "mtllib mesh.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nusemtl other\nf 1/1 2/1 3/1\n",
         obj + " の 6 行目: マテリアル other がマテリアルファイルにありません"},
        {"a material without a texture", "mtllib plain.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nusemtl m\nf 1/1 2/1 3/1\n",
         obj + " の 6 行目: マテリアル m にテクスチャ画像 (map_Kd) がありません"},
        {"a missing texture", "mtllib gone.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nusemtl m\nf 1/1 2/1 3/1\n",
         dir.file("gone.mtl") + " の 3 行目: テクスチャ画像 gone.jpg を開けません (ファイルがありません)"},
        {"a texture that is a folder", "mtllib folder.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nusemtl m\nf 1/1 2/1 3/1\n",
         dir.file("folder.mtl") + " の 2 行目: テクスチャ画像 sub を開けません (フォルダーです)"},
        {"a material without a name", "mtllib noname.mtl\n", dir.file("noname.mtl") + " の 1 行目: newmtl にマテリアル名がありません"},
        {"a texture before its material", "mtllib early.mtl\n", dir.file("early.mtl") + " の 1 行目: map_Kd が newmtl より前にあります"},
    };
    WriteFileBytes(dir.file("plain.mtl"), "newmtl m\nKd 1 1 1\n");
    WriteFileBytes(dir.file("gone.mtl"), "newmtl m\n\nmap_Kd gone.jpg\n");
    WriteFileBytes(dir.file("folder.mtl"), "newmtl m\nmap_Kd sub\n");
    WriteFileBytes(dir.file("noname.mtl"), "newmtl \nmap_Kd a.jpg\n");
    WriteFileBytes(dir.file("early.mtl"), "map_Kd a.jpg\nnewmtl m\n");
    // The sub folder is what folder.mtl names as its texture.
    ASSERT_EQ(::mkdir(dir.file("sub").c_str(), 0755), 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(obj, c.body);
        EXPECT_EQ(Refusal(obj), kFailed + c.message);
    }
}

TEST_F(ObjMeshTest, AFileCutShortAnEmptyOneAndNoFileAtAllAreRefused)
{
    // The texturing step's square cut off in its texture coordinates, and in its last face.
    const std::string square = kSquare;
    const std::string obj = dir.file("mesh.obj");
    // Cut before the fifth texture coordinate, the file keeps its vertices but loses usemtl and
    // both faces.
    WriteFileBytes(obj, square.substr(0, square.find("vt 1 1")));
    EXPECT_EQ(Refusal(obj), kFailed + obj + ": 面がありません");
    WriteFileBytes(obj, square.substr(0, square.size() - 2));
    EXPECT_EQ(Refusal(obj), kFailed + obj + " の 14 行目: 面の頂点 '3/' にテクスチャ座標がありません");
    WriteFileBytes(obj, square.substr(0, square.size() - 5));
    EXPECT_EQ(Refusal(obj), kFailed + obj + " の 14 行目: 面の頂点が 3 つ未満です");

    // The empty file, a missing path, a folder and a pipe each get their own message, with no line
    // number.
    WriteFileBytes(obj, "");
    EXPECT_EQ(Refusal(obj), kFailed + obj + ": 空のファイルです");
    EXPECT_EQ(Refusal(dir.file("none.obj")), kFailed + dir.file("none.obj") + ": ファイルがありません");
    EXPECT_EQ(Refusal(dir.path().string()), kFailed + dir.path().string() + ": フォルダーです");
    // A named pipe is refused at once instead of waiting for a writer.
    ASSERT_EQ(::mkfifo(dir.file("pipe.obj").c_str(), 0644), 0);
    EXPECT_EQ(Refusal(dir.file("pipe.obj")), kFailed + dir.file("pipe.obj") + ": 通常のファイルではありません");
}

TEST_F(ObjMeshTest, SurveyCoordinatesKeepTheirMillimetresInTheFrameAskedFor)
{
    // At 3.9 million metres a float steps by a quarter of a metre: the millimetres survive only
    // if the origin is taken off in double precision.
    const std::string obj = "mtllib mesh.mtl\n"
                            "v 387745.001 3949125.002 10.003\nv 387755.004 3949125.005 10.006\n"
                            "v 387745.007 3949135.008 12.009\nvt 0 0\nusemtl material_00\nf 1/1 2/1 3/1\n";
    WriteFileBytes(dir.file("mesh.obj"), obj);
    const double file[3][3] = {{387745.001, 3949125.002, 10.003}, {387755.004, 3949125.005, 10.006},
                               {387745.007, 3949135.008, 12.009}};
    // Without an origin the reader centres the bounding box: x (387745.001 + 387755.004) / 2 =
    // 387750.0025, y (3949125.002 + 3949135.008) / 2 = 3949130.005, z (10.003 + 12.009) / 2 =
    // 11.006.
    const struct {
        const char* name;
        std::optional<std::array<double, 3>> origin;
        std::array<double, 3> want;
    } frames[] = {
        {"a view's offset", std::array<double, 3>{387700.5, 3949100.25, 3.5}, {387700.5, 3949100.25, 3.5}},
        {"no offset yet: the box's centre", std::nullopt, {387750.0025, 3949130.005, 11.006}},
    };
    for (const auto& f : frames) {
        SCOPED_TRACE(f.name);
        cloudio::TexturedMesh mesh;
        std::string error;
        ASSERT_TRUE(cloudio::ReadTexturedObj(dir.file("mesh.obj"), mesh, error, nullptr, f.origin)) << error;
        for (int k = 0; k < 3; ++k)
            EXPECT_NEAR(mesh.origin[k], f.want[k], 1e-9);
        ASSERT_EQ(mesh.parts.size(), 1u);
        ASSERT_EQ(mesh.parts[0].xyz.size(), 9u);
        ASSERT_EQ(mesh.vertices.size(), 9u);
        for (int v = 0; v < 3; ++v)
            for (int k = 0; k < 3; ++k) {
                // The float points plus the double origin come back to the file's values within
                // 1e-5. With one part here, mesh.vertices holds the same floats as the part.
                EXPECT_NEAR(mesh.parts[0].xyz[3 * v + k] + mesh.origin[k], file[v][k], 1e-5) << v << " " << k;
                EXPECT_EQ(mesh.vertices[3 * v + k], mesh.parts[0].xyz[3 * v + k]);
            }
        // bounds run x min, x max, y min, y max, z min, z max, so index 0 is the smallest x and
        // index 3 the largest y.
        EXPECT_NEAR(mesh.bounds[0] + mesh.origin[0], 387745.001, 1e-5);
        EXPECT_NEAR(mesh.bounds[3] + mesh.origin[1], 3949135.008, 1e-5);
    }
}

TEST_F(ObjMeshTest, PolygonsAreCutIntoTrianglesAndAbsurdOnesRefused)
{
    // A pentagon and a quad, each fanned from its first corner, with their texture coordinates.
    const std::string points = "mtllib mesh.mtl\nv 0 0 0\nv 2 0 0\nv 3 1 0\nv 1 2 0\nv -1 1 0\n"
                               "vt 0 0\nvt 1 0\nvt 1 1\nvt 0.5 1\nvt 0 1\nusemtl material_00\n";
    // Fanning from the first corner gives the pentagon 1-2-3, 1-3-4, 1-4-5 and the quad 1-2-3,
    // 1-3-4: five triangles in all. The expected list reads their texture coordinates through
    // corners.
    const cloudio::TexturedMesh mesh = Read(points + "f 1/1 2/2 3/3 4/4 5/5\nf 1/1 2/2 3/3 4/4\n");
    ASSERT_EQ(mesh.parts.size(), 1u);
    const cloudio::MeshPart& part = mesh.parts[0];
    EXPECT_THAT(part.faceEnds, ElementsAre(3u, 6u, 9u, 12u, 15u));
    std::vector<float> corners;
    for (std::uint32_t c : part.corners)
        corners.insert(corners.end(), {part.uv[2 * c], part.uv[2 * c + 1]});
    EXPECT_THAT(corners, ElementsAreArray<float>({0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0.5f, 1, 0, 0, 0.5f, 1, 0, 1,
                                                  0, 0, 1, 0, 1, 1, 0, 0, 1, 1, 0.5f, 1}));

    std::string most = "f";
    for (int k = 0; k < cloudio::kMaxFaceCorners; ++k)
        most += " " + std::to_string(k % 5 + 1) + "/1";
    EXPECT_EQ(Read(points + most + "\n").parts[0].faceEnds.size(), std::size_t(cloudio::kMaxFaceCorners - 2));
    WriteFileBytes(dir.file("mesh.obj"), points + "f 1/1 2/2 3/3\n" + most + " 1/1\n");
    EXPECT_EQ(Refusal(dir.file("mesh.obj")),
              kFailed + dir.file("mesh.obj") + " の 14 行目: 面の頂点が " + std::to_string(cloudio::kMaxFaceCorners) +
                  " 個を超えています");
}

TEST_F(ObjMeshTest, AByteOrderMarkBeforeTheFirstLineIsSkipped)
{
    const cloudio::TexturedMesh reference = Read(kSquare);
    // The three bytes are the UTF-8 byte order mark; with it skipped, the mtllib line still reads
    // as before.
    const cloudio::TexturedMesh mesh = Read(std::string("\xEF\xBB\xBF") + kSquare);
    ASSERT_EQ(mesh.parts.size(), 1u);
    EXPECT_EQ(mesh.parts[0].texturePath, reference.parts[0].texturePath);
    EXPECT_EQ(mesh.parts[0].xyz, reference.parts[0].xyz);
}

TEST_F(ObjMeshTest, AMeshWithNothingToDrawIsRefused)
{
    const std::string obj = dir.file("mesh.obj");
    const std::string head = "mtllib mesh.mtl\nvt 0 0\nusemtl material_00\n";
    // Three equal vertices, and vertices on one line, give no face with area. Coordinates of ±3e38
    // are finite floats, but the span between them, 6e38, is more than a float holds; the message
    // names vertex 1's x.
    const struct {
        const char* name;
        std::string body;
        std::string message;
    } cases[] = {
        {"three identical vertices", head + "v 5 5 5\nv 5 5 5\nv 5 5 5\nf 1/1 2/1 3/1\n",
         ": 面積のある面がありません (どの面も頂点が一直線上にあります)"},
        {"faces on a line", head + "v 0 0 0\nv 1 1 1\nv 2 2 2\nv 3 3 3\nf 1/1 2/1 3/1\nf 2/1 3/1 4/1 1/1\n",
         ": 面積のある面がありません (どの面も頂点が一直線上にあります)"},
        {"extents no view can frame", head + "v -3e38 0 0\nv 3e38 0 0\nv 0 3e38 0\nf 1/1 2/1 3/1\n",
         ": 座標の範囲が広すぎて表示できません (頂点 1 の x が -3e+38)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(obj, c.body);
        EXPECT_EQ(Refusal(obj), kFailed + obj + c.message);
    }
}

TEST_F(ObjMeshTest, ACancelledReadEndsWithoutAMessage)
{
    std::string obj = "mtllib mesh.mtl\n";
    for (int i = 0; i < 200000; ++i)
        obj += "v 0 0 0\n";
    WriteFileBytes(dir.file("mesh.obj"), obj);
    cloudio::LoadProgress progress;
    // The cancel is set before the read starts, yet total still records the file's size in bytes.
    // The read fails and clears the stale error, so no message is shown.
    progress.cancel = true;
    cloudio::TexturedMesh mesh;
    std::string error = "stale";
    EXPECT_FALSE(cloudio::ReadTexturedObj(dir.file("mesh.obj"), mesh, error, &progress));
    EXPECT_EQ(error, "");
    EXPECT_EQ(progress.total.load(), obj.size());
}

}  // namespace
