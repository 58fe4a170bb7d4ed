// Meshes whose texture atlas the texturing step split into several images: each face is drawn
// from the texture of its material, a texture that cannot be read or does not fit in memory
// stops the run, and a mesh of one texture comes out exactly as it always did.
#include "MeshFixture.h"
#include "support/ProgramRun.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <sstream>
#include <thread>

using namespace skivra;
using converter_testing::FilesIn;
using converter_testing::QuadrantTexture;
using converter_testing::WriteMesh;
using testing_support::ReadFileBytes;
using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// A texture of four flat quadrants in colours of its own, so that every texture of a mesh and
// each of its corners can be told apart.
cv::Mat OwnQuadrants(cv::Size size, int k)
{
    cv::Mat t(size, CV_8UC3);
    const int w = size.width / 2, h = size.height / 2;
    const cv::Rect quadrants[] = {{0, 0, w, h}, {w, 0, size.width - w, h}, {0, h, w, size.height - h},
                                  {w, h, size.width - w, size.height - h}};
    for (int q = 0; q < 4; ++q)
        t(quadrants[q]).setTo(cv::Scalar(30 + 50 * k, 20 + 60 * q, 240 - 40 * k - 15 * q));
    return t;
}

// A 20 x 20 box in four quarters of 10 x 10, one material each: material_00 south-west,
// material_01 south-east, material_02 north-west, material_03 north-east. Each quarter's texture
// coordinates span its whole image, as the texturing step writes one image per material. The MTL
// lists them out of order, material_01 first, with textures of different sizes.
struct SplitMesh {
    static constexpr int kCount = 4;
    const cv::Size sizes[kCount] = {{128, 96}, {64, 64}, {96, 160}, {160, 128}};
    cv::Mat textures[kCount];

    static std::string TextureName(int k) { return "mesh_material_0" + std::to_string(k) + "_map_Kd.png"; }

    std::string Write(const TempDir& dir)
    {
        std::string obj = "mtllib mesh.mtl\n";
        for (int j = 0; j <= 2; ++j)
            for (int i = 0; i <= 2; ++i)
                obj += "v " + std::to_string(10 * i) + " " + std::to_string(10 * j) + " 3\n";
        for (int k = 0; k < kCount; ++k)
            obj += "vt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n";
        for (int k = 0; k < kCount; ++k) {
            const int a = 1 + (k % 2) + 3 * (k / 2), b = a + 1, c = a + 4, d = a + 3;  // SW, SE, NE, NW
            const int t = 4 * k + 1;
            std::ostringstream faces;
            faces << "usemtl material_0" << k << "\n"
                  << "f " << a << "/" << t << " " << b << "/" << t + 1 << " " << c << "/" << t + 2 << "\n"
                  << "f " << a << "/" << t << " " << c << "/" << t + 2 << " " << d << "/" << t + 3 << "\n";
            obj += faces.str();
        }
        WriteFileBytes(dir.file("mesh.obj"), obj);
        std::string mtl;
        for (int k : {1, 3, 0, 2})
            mtl += "newmtl material_0" + std::to_string(k) + "\nKa 1 1 1\nKd 1 1 1\nmap_Kd " + TextureName(k) + "\n";
        WriteFileBytes(dir.file("mesh.mtl"), mtl);
        for (int k = 0; k < kCount; ++k) {
            textures[k] = OwnQuadrants(sizes[k], k);
            cv::imwrite(dir.file(TextureName(k)), textures[k]);
        }
        return dir.file("mesh.obj");
    }
};

std::string FileName(const std::string& path) { return std::filesystem::path(path).filename().string(); }

}  // namespace

TEST(MaterialTextures, EachQuarterShowsItsOwnTextureRightWayUp)
{
    TempDir dir;
    SplitMesh mesh;
    const std::string obj = mesh.Write(dir);
    const testing_support::ProgramRun run = testing_support::RunOurProgram("Skivra", {obj});
    ASSERT_EQ(run.exitCode, 0) << run.printed;
    EXPECT_EQ(run.printed, "Loading obj...\nCreating Ortho Mosaic...\nSave Ortho Tiff...\nend.\n");
    const cv::Mat tif = cv::imread(dir.file("mesh.tif"), cv::IMREAD_UNCHANGED);
    // The four images hold 52224 texels, the square of side 228 as one atlas: the square box is
    // drawn 228 x 228 and halved.
    ASSERT_EQ(tif.size(), cv::Size(114, 114));
    for (int k = 0; k < SplitMesh::kCount; ++k)
        for (double u : {0.25, 0.75})
            for (double v : {0.25, 0.75}) {
                // The ground point of (u, v) in quarter k, and the output pixel over it (north up).
                const double x = 10 * (k % 2) + 10 * u, y = 10 * (k / 2) + 10 * v;
                const int col = int(std::lround(x / 20 * tif.cols - 0.5));
                const int row = int(std::lround((20 - y) / 20 * tif.rows - 0.5));
                // v = 0 is the image's bottom row.
                const cv::Mat& t = mesh.textures[k];
                const cv::Vec3b expected = t.at<cv::Vec3b>(int((1 - v) * t.rows), int(u * t.cols));
                EXPECT_EQ(tif.at<cv::Vec3b>(row, col), expected)
                    << "material_0" << k << " at u " << u << ", v " << v << " (row " << row << ", col " << col << ")";
            }
}

TEST(MaterialTextures, AMaterialsUnreadableTextureStopsTheRunNamingBoth)
{
    struct Case {
        const char* name;
        int material;
        std::function<void(const std::string&)> spoil;
    } cases[] = {
        {"the MTL's first texture is missing", 1, [](const std::string& p) { std::filesystem::remove(p); }},
        {"a later texture is no image", 3, [](const std::string& p) { WriteFileBytes(p, "not an image"); }},
        {"a texture is a folder", 2,
         [](const std::string& p) {
             std::filesystem::remove(p);
             std::filesystem::create_directory(p);
         }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        SplitMesh mesh;
        const std::string obj = mesh.Write(dir);
        const std::string texture = dir.file(SplitMesh::TextureName(c.material));
        c.spoil(texture);
        const std::vector<std::string> before = FilesIn(dir);
        const testing_support::ProgramRun run = testing_support::RunOurProgram("Skivra", {obj});
        EXPECT_EQ(run.exitCode, 1) << c.name;
        EXPECT_EQ(run.printed, "Loading obj...\nerror: cannot read texture: " + texture + " (material material_0" +
                                   std::to_string(c.material) + ")\n")
            << c.name;
        EXPECT_EQ(FilesIn(dir), before) << c.name;
    }
}

TEST(MaterialTextures, TheTexturesAreWeighedTogetherAgainstTheFreeMemoryBeforeDecoding)
{
    TempDir dir;
    SplitMesh mesh;
    const std::string obj = mesh.Write(dir);
    const std::uint64_t needed = 52224 * 3;  // 8-bit BGR texels of the four images
    for (std::uint64_t free : {needed - 1, needed}) {
        converter_testing::ResetImages();
        ObjModel m;
        m.availableMemory = [free] { return free; };
        const bool loaded = m.LoadObj(obj);
        EXPECT_EQ(loaded, free >= needed) << free;
        if (loaded)
            continue;
        EXPECT_EQ(m.lastError.rfind("error: the textures need 1 MB of memory, but 0 MB is free: ", 0), 0u)
            << m.lastError;
        for (int k = 0; k < SplitMesh::kCount; ++k) {
            const std::string sized = dir.file(SplitMesh::TextureName(k)) + " " + std::to_string(mesh.sizes[k].width) +
                                      " x " + std::to_string(mesh.sizes[k].height);
            EXPECT_NE(m.lastError.find(sized), std::string::npos) << m.lastError;
        }
        EXPECT_TRUE(m.textures.empty());
    }
}

TEST(MaterialTextures, FacesTakeTheTextureOfTheLastUsemtlOrElseTheFirstMapKd)
{
    struct Case {
        const char* name;
        std::string mtl, more;  // more: a second library, mtllib'd after the first
        std::string faces;      // "f" lines stand for one face each, "u name" for usemtl
        std::vector<std::string> textures;  // of each face
    } cases[] = {
        {"before any usemtl", "newmtl m1\nmap_Kd b.png\nnewmtl m0\nmap_Kd a.png\n", "", "f\nu m0\nf\n", {"b.png", "a.png"}},
        {"the last usemtl counts", "newmtl m0\nmap_Kd a.png\nnewmtl m1\nmap_Kd b.png\n", "", "u m1\nu m0\nf\nu m1\nf\nu m0\nf\n",
         {"a.png", "b.png", "a.png"}},
        {"a material without map_Kd", "newmtl m1\nmap_Kd b.png\nnewmtl plain\nKd 1 0 0\n", "", "u plain\nf\n", {"b.png"}},
        {"a material no library defines", "newmtl m1\nmap_Kd b.png\n", "", "u ghost\nf\n", {"b.png"}},
        {"a later definition in the same file", "newmtl m0\nmap_Kd a.png\nnewmtl m0\nmap_Kd c.png\n", "",
         "u m0\nf\n", {"c.png"}},
        {"a later library: its definitions and first map_Kd replace", "newmtl m0\nmap_Kd a.png\nnewmtl m1\nmap_Kd b.png\n",
         "newmtl m1\nmap_Kd c.png\n", "f\nu m0\nf\nu m1\nf\n", {"c.png", "a.png", "c.png"}},
        {"names with blanks, CR LF", "newmtl my m\r\nmap_Kd  b.png \r\n", "", "u my m \r\nf\n", {"b.png"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        for (const char* name : {"a.png", "b.png", "c.png"})
            cv::imwrite(dir.file(name), QuadrantTexture(4));
        WriteFileBytes(dir.file("one.mtl"), c.mtl);
        std::string obj = "mtllib one.mtl\n";
        if (!c.more.empty()) {
            WriteFileBytes(dir.file("two.mtl"), c.more);
            obj += "mtllib two.mtl\n";
        }
        obj += "v 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";
        std::istringstream lines(c.faces);
        for (std::string line; std::getline(lines, line);)
            obj += line == "f" ? "f 1/1 2/2 3/3\n" : "usemtl " + line.substr(2) + "\n";
        WriteFileBytes(dir.file("mesh.obj"), obj);

        converter_testing::ResetImages();
        ObjModel m;
        ASSERT_TRUE(m.LoadObj(dir.file("mesh.obj"))) << c.name << ": " << m.lastError;
        std::vector<std::string> got;
        for (const ObjFace& f : m.faces) {
            const ObjTexture& t = m.textures.at(size_t(f.texture));
            got.push_back(FileName(t.path));
            EXPECT_EQ(t.image.size(), cv::Size(4, 4)) << c.name;
        }
        EXPECT_EQ(got, c.textures) << c.name;
    }
}

TEST(MaterialTextures, MaterialsSharingAnImageDecodeItOnce)
{
    TempDir dir;
    cv::imwrite(dir.file("a.png"), QuadrantTexture(4));
    WriteFileBytes(dir.file("one.mtl"), "newmtl m0\nmap_Kd a.png\nnewmtl m1\nmap_Kd a.png\n");
    WriteFileBytes(dir.file("mesh.obj"), "mtllib one.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n"
                                         "usemtl m1\nf 1/1 2/2 3/3\nusemtl m0\nf 1/1 2/2 3/3\nf 1/1 2/2 3/3\n");
    ObjModel m;
    ASSERT_TRUE(m.LoadObj(dir.file("mesh.obj"))) << m.lastError;
    ASSERT_EQ(m.textures.size(), 1u);
    for (const ObjFace& f : m.faces)
        EXPECT_EQ(f.texture, 0);
    EXPECT_EQ(m.textures[0].image.data, textureImage.data);
}

namespace {

// FNV-1a, 64 bits: a fingerprint of an output file.
std::uint64_t Fingerprint(const std::string& bytes)
{
    std::uint64_t h = 14695981039346656037ull;
    for (unsigned char c : bytes)
        h = (h ^ c) * 1099511628211ull;
    return h;
}

// A texture whose every texel differs from its neighbours, not square.
cv::Mat PatternTexture()
{
    cv::Mat t(80, 48, CV_8UC3);
    for (int y = 0; y < t.rows; ++y)
        for (int x = 0; x < t.cols; ++x)
            t.at<cv::Vec3b>(y, x) = cv::Vec3b(uchar(x * 5), uchar(y * 3), uchar((x * y) % 256));
    return t;
}

// Overlapping triangles over a 9.3 x 6.1 box with texture coordinates inside and past the image,
// most of them counter-clockwise with y up, or all reversed.
std::string PatternBody(bool reversed)
{
    std::string body = "v 0 0 1\nv 9.3 0 1\nv 9.3 6.1 1\nv 0 6.1 1\nv 4.2 3.05 2\nv 1.7 5.2 1\nv 7.9 0.4 1\n"
                       "vt 0.1 0.05\nvt 0.93 0.11\nvt 0.88 0.97\nvt 0.02 0.9\nvt 0.5 0.5\nvt -0.1 1.2\nvt 1.05 0.3\n";
    const int faces[][3] = {{1, 2, 5}, {2, 3, 5}, {3, 4, 5}, {4, 1, 5}, {1, 7, 6}, {6, 5, 2}, {4, 6, 3}};
    for (const auto& f : faces) {
        const int a = f[0], b = reversed ? f[2] : f[1], c = reversed ? f[1] : f[2];
        body += "f " + std::to_string(a) + "/" + std::to_string(a) + " " + std::to_string(b) + "/" +
                std::to_string(b) + " " + std::to_string(c) + "/" + std::to_string(c) + "\n";
    }
    return body;
}

}  // namespace

// The fingerprints are those of the program's output before meshes could have several textures.
TEST(MaterialTextures, AMeshOfOneTextureComesOutByteForByteAsBefore)
{
    const std::string square = "v 0 0 0\nv 10 0 0\nv 10 5 0\nv 0 5 0\nvt 0 0\nvt 1 0\nvt 1 1\nvt 0 1\n"
                               "f 1/1 2/2 3/3\nf 1/1 3/3 4/4\n";
    const std::string squareTfw = "0.312500031\r\n0.0\r\n0.0\r\n-0.312500031\r\n0.078\r\n4.766";
    const std::string patternTfw = "0.393548426\r\n0.0\r\n0.0\r\n-0.406666707\r\n0.098\r\n5.798";
    struct Case {
        const char* name;
        std::string body;
        cv::Mat texture;
        std::uint64_t tif;
        std::string tfw;
    } cases[] = {
        {"quadrants, no usemtl", square, QuadrantTexture(64), 13918910592078727006ull, squareTfw},
        {"quadrants under the one material", "usemtl m\n" + square, QuadrantTexture(64), 13918910592078727006ull,
         squareTfw},
        // Either winding is drawn north up: the same image.
        {"pattern, mostly counter-clockwise", PatternBody(false), PatternTexture(), 10906411233911095008ull, patternTfw},
        {"pattern under the one material, mostly clockwise", "usemtl m\n" + PatternBody(true), PatternTexture(),
         10906411233911095008ull, patternTfw},
    };
    for (const Case& c : cases) {
        TempDir dir;
        const std::string obj = WriteMesh(dir, c.body, c.texture);
        const testing_support::ProgramRun run = testing_support::RunOurProgram("Skivra", {obj});
        ASSERT_EQ(run.exitCode, 0) << c.name << ": " << run.printed;
        EXPECT_EQ(Fingerprint(ReadFileBytes(dir.file("mesh.tif"))), c.tif) << c.name;
        EXPECT_EQ(ReadFileBytes(dir.file("mesh.tfw")), c.tfw) << c.name;
    }
}

TEST(MaterialTextures, BothDrawingPathsPaintASplitMeshAlike)
{
    TempDir dir;
    SplitMesh mesh;
    const std::string obj = mesh.Write(dir);
    cv::Mat drawn[2];
    for (MosaicPath path : {MosaicPath::Reference, MosaicPath::Parallel}) {
        converter_testing::ResetImages();
        ObjModel m;
        ASSERT_TRUE(m.LoadObj(obj)) << m.lastError;
        ASSERT_TRUE(m.CreateOrthoMosaic(path)) << m.lastError;
        drawn[path == MosaicPath::Reference ? 0 : 1] = orthoImage.clone();
    }
    ASSERT_EQ(drawn[0].size(), cv::Size(114, 114));
    EXPECT_EQ(cv::norm(drawn[0], drawn[1], cv::NORM_INF), 0);
}

// Textures beyond the decoding threads are decoded when a face needs them.
TEST(MaterialTextures, MoreTexturesThanCoresAreAllRead)
{
    TempDir dir;
    const int count = 3 * int(std::max(4u, std::thread::hardware_concurrency())) + 1;
    std::string mtl, obj = "mtllib many.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";
    for (int k = 0; k < count; ++k) {
        const std::string name = "t" + std::to_string(k);
        cv::imwrite(dir.file(name + ".png"), cv::Mat(2, 3, CV_8UC3, cv::Scalar(k, 255 - k, 7)));
        mtl += "newmtl " + name + "\nmap_Kd " + name + ".png\n";
        obj += "usemtl " + name + "\nf 1/1 2/2 3/3\n";
    }
    WriteFileBytes(dir.file("many.mtl"), mtl);
    WriteFileBytes(dir.file("mesh.obj"), obj);
    ObjModel m;
    ASSERT_TRUE(m.LoadObj(dir.file("mesh.obj"))) << m.lastError;
    ASSERT_EQ(m.faces.size(), size_t(count));
    for (int k = 0; k < count; ++k) {
        const cv::Mat& image = m.textures.at(size_t(m.faces[size_t(k)].texture)).image;
        ASSERT_EQ(image.size(), cv::Size(3, 2)) << k;
        EXPECT_EQ(image.at<cv::Vec3b>(1, 2), cv::Vec3b(uchar(k), uchar(255 - k), 7)) << k;
    }
}
