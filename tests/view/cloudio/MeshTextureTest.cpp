// A mesh's textures decoded alongside its read: texels land bottom row first with a fourth byte
// of 255, whatever the image's format; an image is decoded once however many materials name it;
// only the images the faces use decide whether the mesh can be shown; a cancel lets go of all.
#include "view/cloudio/LoadProgress.h"
#include "view/cloudio/MeshTexture.h"
#include "view/cloudio/ObjMesh.h"

#include "support/TempDir.h"

#include <QImage>

#include <gtest/gtest.h>

#include <string>

using testing_support::TempDir;
using testing_support::WriteFileBytes;

namespace {

// A triangle for each material named, its faces in that order.
std::string Obj(const std::string& mtl, std::initializer_list<const char*> materials)
{
    std::string obj = "mtllib " + mtl + "\nv 0 0 0\nv 1 0 0\nv 0 1 0\nvt 0 0\nvt 1 0\nvt 0 1\n";
    for (const char* m : materials)
        obj += std::string("usemtl ") + m + "\nf 1/1 2/2 3/3\n";
    return obj;
}

// An image of 16 x 16 pixels: the top half red, the bottom half blue (halves, not rows, so that
// JPEG's shared colour of neighbouring rows does not blur them).
void WriteTwoHalves(const std::string& path)
{
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(QColor(0, 0, 255));
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixel(x, y, qRgb(255, 0, 0));
    ASSERT_TRUE(image.save(QString::fromStdString(path), nullptr, 100));
}

class MeshTextureTest : public ::testing::Test {
protected:
    bool Read(const std::string& obj, cloudio::TexturedMesh& mesh, std::string& error, cloudio::LoadProgress* textures = nullptr)
    {
        return cloudio::ReadTexturedObjWithImages(dir.file(obj), mesh, error, nullptr, textures);
    }

    TempDir dir;
};

TEST_F(MeshTextureTest, TexelsAreBottomRowFirstWithAFourthByteOf255)
{
    for (const char* image : {"rows.jpg", "rows.png", "rows.bmp"}) {
        SCOPED_TRACE(image);
        WriteTwoHalves(dir.file(image));
        WriteFileBytes(dir.file("rows.mtl"), std::string("newmtl a\nmap_Kd ") + image + "\n");
        WriteFileBytes(dir.file("rows.obj"), Obj("rows.mtl", {"a"}));
        cloudio::TexturedMesh mesh;
        std::string error;
        ASSERT_TRUE(Read("rows.obj", mesh, error)) << error;
        ASSERT_EQ(mesh.parts.size(), 1u);
        const cloudio::MeshTexture& t = mesh.parts[0].texture;
        ASSERT_EQ(t.width, 16);
        ASSERT_EQ(t.height, 16);
        ASSERT_NE(t.rgbx, nullptr);
        // The first row in memory is the image's bottom one, the last its top one.
        for (int i : {0, 15, 16 * 15, 16 * 16 - 1}) {
            const unsigned char* texel = t.rgbx.get() + 4 * i;
            const bool bottom = i < 16 * 8;
            SCOPED_TRACE(i);
            EXPECT_NEAR(texel[0], bottom ? 0 : 255, 8);
            EXPECT_NEAR(texel[2], bottom ? 255 : 0, 8);
            EXPECT_EQ(texel[3], 255);
        }
    }
}

TEST_F(MeshTextureTest, OnlyTheImagesTheFacesUseDecideAndEachIsDecodedOnce)
{
    WriteTwoHalves(dir.file("good.jpg"));
    WriteFileBytes(dir.file("broken.jpg"), "\xFF\xD8\xFF no JPEG after its mark");
    // Listed last first, as the texturing step writes them; c names a's image again.
    WriteFileBytes(dir.file("mesh.mtl"), "newmtl unused\nmap_Kd broken.jpg\nnewmtl b\nmap_Kd broken.jpg\n"
                                         "newmtl c\nmap_Kd good.jpg\nnewmtl a\nmap_Kd good.jpg\n");
    const struct {
        const char* name;
        std::initializer_list<const char*> materials;
        std::string error;  // empty: the mesh is shown
    } cases[] = {
        {"an unused material's image is broken", {"a", "c"}, ""},
        {"a used one is broken", {"a", "b"},
         std::string("メッシュファイルの読み込みに失敗しました\n") + dir.file("mesh.mtl") +
             " の 4 行目: テクスチャ画像 broken.jpg を読み込めません ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        WriteFileBytes(dir.file("mesh.obj"), Obj("mesh.mtl", c.materials));
        cloudio::TexturedMesh mesh;
        std::string error;
        cloudio::LoadProgress textures;
        const bool shown = Read("mesh.obj", mesh, error, &textures);
        if (!c.error.empty()) {
            EXPECT_FALSE(shown);
            EXPECT_EQ(error.substr(0, c.error.size()), c.error);
            EXPECT_TRUE(mesh.parts.empty());
            continue;
        }
        ASSERT_TRUE(shown) << error;
        ASSERT_EQ(mesh.parts.size(), 2u);
        // The first part that names the image holds it; the other shares it by its path.
        EXPECT_NE(mesh.parts[0].texture.rgbx, nullptr);
        EXPECT_EQ(mesh.parts[1].texture.rgbx, nullptr);
        EXPECT_EQ(mesh.parts[1].texturePath, mesh.parts[0].texturePath);
    }
}

TEST_F(MeshTextureTest, ACancelledDecodeLetsGoOfEveryTexture)
{
    WriteTwoHalves(dir.file("good.png"));
    WriteFileBytes(dir.file("mesh.mtl"), "newmtl a\nmap_Kd good.png\n");
    WriteFileBytes(dir.file("mesh.obj"), Obj("mesh.mtl", {"a"}));
    cloudio::TexturedMesh mesh;
    std::string error;
    cloudio::LoadProgress textures;
    textures.cancel = true;
    EXPECT_FALSE(Read("mesh.obj", mesh, error, &textures));
    EXPECT_EQ(error, "");
    EXPECT_TRUE(mesh.parts.empty());
}

}  // namespace
