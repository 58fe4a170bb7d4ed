/*
 * Writes a synthetic textured terrain into a folder as an OBJ mesh, its MTL file and its JPEG
 * textures, and returns the OBJ's path. A fixed random seed makes equal MeshSpecs give equal
 * files. Vertices form a jittered square grid. Texture coordinates and faces are written per part,
 * one part per texture, each part under its own material.
 */
#include "MeshGenerator.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>
#include <vector>

namespace skivra_bench {

namespace {

// to_chars ignores the locale, so the decimal separator is always '.'. r.ptr marks the end of the
// written characters.
void AppendNumber(std::string& out, double value, int decimals)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    out.append(buf, r.ptr);
}

void AppendInt(std::string& out, long value)
{
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

void WriteText(const std::string& path, const std::string& text)
{
    FILE* f = std::fopen(path.c_str(), "wb");
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
}

// With one texture the name is texture.jpg; otherwise k = 2 gives texture_02.jpg. The image file
// and the MTL use the same name.
std::string TextureName(const MeshSpec& spec, int k)
{
    return spec.textures == 1 ? "texture.jpg" : "texture_0" + std::to_string(k) + ".jpg";
}

}  // namespace

std::string WriteTerrainMesh(const std::string& folder, const MeshSpec& spec)
{
    // Textures: smooth colour fields with fine noise, so JPEG has photo-like work to do.
    for (int k = 0; k < spec.textures; ++k) {
        cv::Mat coarse(64, 64, CV_8UC3);
        // Random 64x64 colours upscaled with cubic interpolation give a smooth field. The added
        // noise saturates at 255 in 8-bit addition.
        cv::randu(coarse, 0, 255);
        cv::Mat texture;
        cv::resize(coarse, texture, cv::Size(spec.textureSide, spec.textureSide), 0, 0, cv::INTER_CUBIC);
        cv::Mat noise(texture.size(), CV_8UC3);
        cv::randu(noise, 0, 24);
        texture += noise;
        cv::imwrite(folder + TextureName(spec, k), texture, {cv::IMWRITE_JPEG_QUALITY, 90});
    }
    std::string mtl;
    for (int k : spec.textures == 1 ? std::vector<int>{0} : std::vector<int>{1, 3, 0, 2})
        mtl += "newmtl material_0" + std::to_string(k) + "\nKa 1 1 1\nKd 1 1 1\nmap_Kd " + TextureName(spec, k) + "\n";
    WriteText(folder + "mesh.mtl", mtl);

    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    std::uniform_real_distribution<double> unit(0, 1);
    // n vertices per side: 4 cells give a 5 by 5 grid of 25 vertices.
    const int n = spec.cells + 1;
    const double step = 0.05, x0 = 52341.25, y0 = -12875.5;
    std::string obj;
    // The reserve is an estimate of about 64 bytes per vertex line and 48 per face line, with two
    // faces per cell.
    obj.reserve(size_t(n) * n * 64 + size_t(spec.cells) * spec.cells * 2 * 48);
    obj += "# terrain\nmtllib mesh.mtl\n";
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            // Border vertices are not jittered, so the outline stays a straight square. Interior
            // ones move by up to 0.3 of a step.
            const bool edge = i == 0 || j == 0 || i == n - 1 || j == n - 1;
            double x = x0 + step * (i + (edge ? 0 : jitter(rng)));
            double y = y0 + step * (j + (edge ? 0 : jitter(rng)));
            double z = 120 + 8 * std::sin(i * 0.01) * std::cos(j * 0.013) + 0.2 * unit(rng);
            obj += "v ";
            AppendNumber(obj, x, 6);
            obj += ' ';
            AppendNumber(obj, y, 6);
            obj += ' ';
            AppendNumber(obj, z, 6);
            obj += '\n';
        }
    // One texture spans the whole grid; split, each quarter's coordinates span its own image.
    const int parts = spec.textures == 1 ? 1 : 2;
    // q cells per part side and m = q + 1 coordinates per side: 4 cells split into four parts give
    // q = 2 and m = 3, so each block holds 9 vt lines.
    const int q = spec.cells / parts, m = q + 1;
    for (int part = 0; part < parts * parts; ++part)
        for (int j = 0; j < m; ++j)
            for (int i = 0; i < m; ++i) {
                obj += "vt ";
                AppendNumber(obj, double(i) / q, 6);
                obj += ' ';
                AppendNumber(obj, double(j) / q, 6);
                obj += '\n';
            }
    auto corner = [&](long v, long t) {
        obj += ' ';
        AppendInt(obj, v);
        obj += '/';
        AppendInt(obj, t);
    };
    for (int part = 0; part < parts * parts; ++part) {
        // With a 2 by 2 split, part 3 is column 1, row 1. Its material_03 is the one the MTL ties
        // to texture_03.jpg.
        const int pi = part % parts, pj = part / parts;
        obj += "usemtl material_0" + std::to_string(part) + "\n";
        for (int j = 0; j < q; ++j)
            for (int i = 0; i < q; ++i) {
                // These are 1-based indices into the row-major grid, with b right of a, c above it
                // and d diagonal. With n = 5, q = 2, part 1 and i = j = 0, a = 3.
                long a = long(pj * q + j) * n + (pi * q + i) + 1, b = a + 1, c = a + n, d = c + 1;
                // Each part's coordinates start after the earlier parts' blocks: part 1 with m = 3
                // gives ta = 10.
                long ta = long(part) * m * m + long(j) * m + i + 1, tb = ta + 1, tc = ta + m, td = tc + 1;
                long tri[2][3][2] = {{{a, ta}, {b, tb}, {d, td}}, {{a, ta}, {d, td}, {c, tc}}};  // counter-clockwise with y up
                for (auto& t : tri) {
                    obj += 'f';
                    // One draw is made per triangle. A draw below reversedShare swaps two corners
                    // and flips that triangle's winding.
                    if (unit(rng) < spec.reversedShare)
                        std::swap(t[1], t[2]);
                    for (const auto& k : t)
                        corner(k[0], k[1]);
                    obj += '\n';
                }
            }
    }
    WriteText(folder + "mesh.obj", obj);
    return folder + "mesh.obj";
}

}  // namespace skivra_bench
