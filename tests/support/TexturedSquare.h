// Textured square meshes written as mesh writers leave them, for the tests that open a mesh:
// every colour the texture gives a place on the square is known, so a screenshot shows whether
// the texture lies where it belongs.
#pragma once

#include "support/TempDir.h"

#include <QColor>
#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace testing_support {

// The quadrants of the texture as seen from above, north up.
inline QColor QuadrantColour(bool north, bool east)
{
    if (north)
        return east ? QColor(50, 190, 30) : QColor(40, 60, 200);
    return east ? QColor(120, 120, 120) : QColor(210, 60, 20);
}

enum class ObjStyle {
    Texturing,             // as openMVS's TextureMesh: a texture coordinate for every corner, one JPEG
    TexturingWithNormals,  // the same with a normal for every vertex, named in the faces
    SharedIndices,         // a texture coordinate for every vertex, numbered as the vertices
    TwoMaterials,          // the west and the east half each with a texture of its own, as
                           // TextureMesh splits its atlas: faces grouped by texture, their
                           // texture coordinates in the order of the cells
    FourMaterials,         // the same in four strips west to east, each texture of the full
                           // size, as TextureMesh splits an atlas too large for one image
    NormalBeforeMaterial,  // shared indices and a single normal line before the material
};

struct SquareSpec {
    double west = 100.0, south = -20.0, side = 40.0, height = 12.0;
    int cells = 10;
    int texture = 64;  // pixels across, even
    int grain = 0;     // each texel off its quadrant's colour by up to this, as a photo's detail
};

// Writes dir/<name>.obj with its .mtl and texture images; returns the OBJ's path.
inline std::string WriteTexturedSquare(const TempDir& dir, const std::string& name, ObjStyle style,
                                       const SquareSpec& s = {})
{
    const int n = s.cells;
    const int strips = style == ObjStyle::TwoMaterials ? 2 : style == ObjStyle::FourMaterials ? 4 : 1;
    const bool two = strips > 1;
    // A texture in four quadrants, cut into a strip for each material: two halves of the
    // square, or four textures of the full size.
    const int t = s.texture, h = s.texture / 2;
    const int stripWidth = strips == 4 ? t : t / strips;
    QImage whole(stripWidth * strips, t, QImage::Format_RGB32);
    QPainter painter(&whole);
    for (int q = 0; q < 4; ++q)
        painter.fillRect((q % 2) * whole.width() / 2, (q / 2) * h, whole.width() / 2, h,
                         QuadrantColour(q / 2 == 0, q % 2 == 1));
    painter.end();
    for (unsigned y = 0, seed = 1; s.grain > 0 && y < unsigned(t); ++y) {
        auto* row = reinterpret_cast<QRgb*>(whole.scanLine(int(y)));
        for (int x = 0; x < whole.width(); ++x) {
            seed = seed * 1664525u + 1013904223u;
            const int d = int(seed >> 24) % (2 * s.grain + 1) - s.grain;
            const auto c = [d](int v) { return std::clamp(v + d, 0, 255); };
            row[x] = qRgb(c(qRed(row[x])), c(qGreen(row[x])), c(qBlue(row[x])));
        }
    }
    const bool jpeg = style == ObjStyle::Texturing || style == ObjStyle::TexturingWithNormals ||
                      style == ObjStyle::FourMaterials;
    const std::string ext = jpeg ? ".jpg" : ".png";
    std::string mtl;
    for (int m = 0; m < strips; ++m) {
        char material[32];
        std::snprintf(material, sizeof material, "material_%02d", m);
        const std::string image = name + "_" + material + "_map_Kd" + ext;
        const QImage texture = two ? whole.copy(m * stripWidth, 0, stripWidth, t) : whole;
        texture.save(QString::fromStdString(dir.file(image)), nullptr, 95);
        // The texturing step lists the materials last first.
        mtl = std::string("newmtl ") + material +
              "\nKa 1.000000 1.000000 1.000000\nKd 1 1 1\nKs 0.000000 0.000000 0.000000\n"
              "Tr 1.000000\nillum 1\nNs 1.000000\nmap_Kd " + image + "\n" + mtl;
    }
    WriteFileBytes(dir.file(name + ".mtl"), mtl);

    std::string obj = "mtllib " + name + ".mtl\n";
    char line[160];
    const auto vertex = [&](int i, int j) { return j * (n + 1) + i + 1; };
    for (int j = 0; j <= n; ++j)
        for (int i = 0; i <= n; ++i) {
            std::snprintf(line, sizeof line, "v %.6f %.6f %.6f\n", s.west + s.side * i / n, s.south + s.side * j / n, s.height);
            obj += line;
        }
    // The cells' corners (i, j), two triangles a cell, counter-clockwise seen from above.
    std::vector<std::string> faces(strips);
    std::string texcoords;
    int corner = 0;
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            const int strip = i * strips / n;
            const int tri[2][3][2] = {{{i, j}, {i + 1, j}, {i + 1, j + 1}}, {{i, j}, {i + 1, j + 1}, {i, j + 1}}};
            for (const auto& t : tri) {
                std::string f = "f";
                for (const auto& c : t) {
                    const int v = vertex(c[0], c[1]);
                    double u = double(c[0]) / n;
                    if (two)  // each strip of the square spans the whole of its image
                        u = strips * u - strip;
                    const double w = double(c[1]) / n;
                    switch (style) {
                    case ObjStyle::Texturing:
                    case ObjStyle::TexturingWithNormals:
                    case ObjStyle::TwoMaterials:
                    case ObjStyle::FourMaterials:
                        std::snprintf(line, sizeof line, "vt %.6f %.6f\n", u, w);
                        texcoords += line;
                        f += " " + std::to_string(v) + "/" + std::to_string(++corner);
                        if (style == ObjStyle::TexturingWithNormals)
                            f += "/" + std::to_string(v);
                        break;
                    case ObjStyle::SharedIndices:
                    case ObjStyle::NormalBeforeMaterial:
                        f += " " + std::to_string(v) + "/" + std::to_string(v);
                        break;
                    }
                }
                faces[strip] += f + "\n";
            }
        }
    if (style == ObjStyle::SharedIndices || style == ObjStyle::NormalBeforeMaterial)
        for (int j = 0; j <= n; ++j)
            for (int i = 0; i <= n; ++i) {
                std::snprintf(line, sizeof line, "vt %.6f %.6f\n", double(i) / n, double(j) / n);
                texcoords += line;
            }
    obj += texcoords;
    if (style == ObjStyle::TexturingWithNormals)
        for (int k = 0; k < (n + 1) * (n + 1); ++k)
            obj += "vn 0.000000 0.000000 1.000000\n";
    if (style == ObjStyle::NormalBeforeMaterial)
        obj += "vn 0.000000 0.000000 0.000000\n";
    for (int m = 0; m < strips; ++m) {
        std::snprintf(line, sizeof line, "usemtl material_%02d\n", m);
        obj += line + faces[m];
    }
    WriteFileBytes(dir.file(name + ".obj"), obj);
    return dir.file(name + ".obj");
}

}  // namespace testing_support
