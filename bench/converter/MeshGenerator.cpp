#include "MeshGenerator.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <random>

namespace skivra_bench {

namespace {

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

}  // namespace

std::string WriteTerrainMesh(const std::string& folder, const MeshSpec& spec)
{
    // Texture: smooth colour fields with fine noise, so JPEG has photo-like work to do.
    {
        cv::Mat coarse(64, 64, CV_8UC3);
        cv::randu(coarse, 0, 255);
        cv::Mat texture;
        cv::resize(coarse, texture, cv::Size(spec.textureSide, spec.textureSide), 0, 0, cv::INTER_CUBIC);
        cv::Mat noise(texture.size(), CV_8UC3);
        cv::randu(noise, 0, 24);
        texture += noise;
        cv::imwrite(folder + "texture.jpg", texture, {cv::IMWRITE_JPEG_QUALITY, 90});
    }
    WriteText(folder + "mesh.mtl", "newmtl material_00\nKa 1 1 1\nKd 1 1 1\nmap_Kd texture.jpg\n");

    std::mt19937 rng(12345);
    std::uniform_real_distribution<double> jitter(-0.3, 0.3);
    std::uniform_real_distribution<double> unit(0, 1);
    const int n = spec.cells + 1;
    const double step = 0.05, x0 = 52341.25, y0 = -12875.5;
    std::string obj;
    obj.reserve(size_t(n) * n * 64 + size_t(spec.cells) * spec.cells * 2 * 48);
    obj += "# terrain\nmtllib mesh.mtl\n";
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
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
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < n; ++i) {
            obj += "vt ";
            AppendNumber(obj, double(i) / (n - 1), 6);
            obj += ' ';
            AppendNumber(obj, double(j) / (n - 1), 6);
            obj += '\n';
        }
    obj += "usemtl material_00\n";
    auto corner = [&](long k) {
        obj += ' ';
        AppendInt(obj, k);
        obj += '/';
        AppendInt(obj, k);
    };
    for (int j = 0; j < spec.cells; ++j)
        for (int i = 0; i < spec.cells; ++i) {
            long a = long(j) * n + i + 1, b = a + 1, c = a + n, d = c + 1;
            long tri[2][3] = {{a, b, d}, {a, d, c}};  // counter-clockwise with y up
            for (auto& t : tri) {
                obj += 'f';
                if (unit(rng) < spec.reversedShare)
                    std::swap(t[1], t[2]);
                for (long k : t)
                    corner(k);
                obj += '\n';
            }
        }
    WriteText(folder + "mesh.obj", obj);
    return folder + "mesh.obj";
}

}  // namespace skivra_bench
