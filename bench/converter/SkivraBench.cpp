// Times the converter on a generated pipeline-sized mesh: reading, mosaic and writing, against
// what merely reading the OBJ's bytes, decoding the texture and encoding the TIFF take, and
// the run's peak memory. Then the same mesh with its atlas split into four textures, as the
// texturing step splits one over its size limit, against the one-texture run per texel. Each
// measured step runs in a child process of its own, so that its peak resident size is its own.
//   skivra_bench [--small] [--reference] [--keep]
#include "MeshGenerator.h"
#include "converter/ObjModel.h"

#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since)
{
    return std::chrono::duration<double>(Clock::now() - since).count();
}

// Figures a child sends back to the parent through a pipe.
struct Figures {
    double t[4] = {0, 0, 0, 0};
    double bytes[2] = {0, 0};
    long faces = 0;
    bool ok = false;
};

// Runs work in a child process; returns its figures and its peak resident size in bytes.
Figures InChild(const std::function<Figures()>& work, double& peakBytes)
{
    int fds[2];
    if (pipe(fds) != 0)
        std::exit(2);
    std::cout.flush();
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        Figures f = work();
        std::cout.flush();
        ssize_t written = write(fds[1], &f, sizeof f);
        _exit(written == ssize_t(sizeof f) ? 0 : 1);
    }
    close(fds[1]);
    Figures f;
    ssize_t got = read(fds[0], &f, sizeof f);
    close(fds[0]);
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    peakBytes = double(usage.ru_maxrss) * 1024;
    if (got != ssize_t(sizeof f))
        f.ok = false;
    return f;
}

std::string ReadAll(const std::string& path)
{
    std::string bytes(std::filesystem::file_size(path), '\0');
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return std::string();
    size_t got = std::fread(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
    bytes.resize(got);
    return bytes;
}

// The least that reading a file's bytes costs: one buffer, reused.
size_t ReadThrough(const std::string& path)
{
    std::vector<char> block(size_t(8) << 20);
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f)
        return 0;
    size_t total = 0, got = 0;
    while ((got = std::fread(block.data(), 1, block.size(), f)) > 0)
        total += got;
    std::fclose(f);
    return total;
}

Figures RunConverterPhases(const std::string& obj, const std::string& tif, skivra::MosaicPath path)
{
    Figures f;
    skivra::ObjModel model;
    auto t0 = Clock::now();
    if (!model.LoadObj(obj))
        return f;
    f.t[0] = Seconds(t0);
    for (const skivra::ObjTexture& t : model.textures)
        f.bytes[0] += double(t.image.total() * t.image.elemSize());
    f.faces = long(model.faces.size());
    t0 = Clock::now();
    if (!model.CreateOrthoMosaic(path))
        return f;
    f.t[1] = Seconds(t0);
    f.bytes[1] = double(skivra::orthoImage.total() * skivra::orthoImage.elemSize() * 4);  // before halving
    t0 = Clock::now();
    f.ok = model.SaveOrthoImage(tif);
    f.t[2] = Seconds(t0);
    return f;
}

}  // namespace

int main(int argc, char* argv[])
{
    bool small = false, reference = false, keep = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--small"))
            small = true;
        else if (!std::strcmp(argv[i], "--reference"))
            reference = true;
        else if (!std::strcmp(argv[i], "--keep"))
            keep = true;
    }
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    std::string tmpl = (std::filesystem::temp_directory_path() / "skivra-bench-XXXXXX").string();
    const std::string folder = std::string(mkdtemp(tmpl.data())) + "/";

    skivra_bench::MeshSpec spec;
    if (small) {
        spec.cells = 200;
        spec.textureSide = 2048;
    }
    std::cout << "mesh: " << 2L * spec.cells * spec.cells << " triangles, texture " << spec.textureSide << " x "
              << spec.textureSide << ", " << std::thread::hardware_concurrency() << " cores, folder " << folder
              << std::endl;
    double peak = 0;
    auto t0 = Clock::now();
    InChild([&] {
        skivra_bench::WriteTerrainMesh(folder, spec);
        return Figures{};
    }, peak);
    const std::string obj = folder + "mesh.obj";
    std::cout << "generated in " << Seconds(t0) << " s, OBJ " << std::filesystem::file_size(obj) / 1e6 << " MB"
              << std::endl;

    // The converter's run, as the program does it.
    Figures run = InChild([&] { return RunConverterPhases(obj, folder + "mesh.tif", skivra::MosaicPath::Parallel); },
                          peak);
    if (!run.ok) {
        std::cerr << "the converter run failed" << std::endl;
        return 1;
    }
    const double runTotal = run.t[0] + run.t[1] + run.t[2];

    // What the bare input and output take: the OBJ's bytes, the texture's decoding, the TIFF's encoding.
    double refPeak = 0;
    Figures base = InChild([&] {
        Figures f;
        auto t = Clock::now();
        const size_t bytes = ReadThrough(obj);
        f.t[0] = Seconds(t);
        t = Clock::now();
        cv::Mat texture = cv::imread(folder + "texture.jpg", cv::IMREAD_COLOR);
        f.t[1] = Seconds(t);
        texture.release();
        cv::Mat out = cv::imread(folder + "mesh.tif", cv::IMREAD_UNCHANGED);
        t = Clock::now();
        f.ok = bytes > 0 && cv::imwrite(folder + "encode.tif", out);
        f.t[2] = Seconds(t);
        return f;
    }, refPeak);
    const double baseTotal = base.t[0] + base.t[1] + base.t[2];

    std::printf("faces kept          %ld\n", run.faces);
    std::printf("read (OBJ+texture)  %8.3f s\n", run.t[0]);
    std::printf("mosaic              %8.3f s\n", run.t[1]);
    std::printf("write (TIFF+tfw)    %8.3f s\n", run.t[2]);
    std::printf("whole run           %8.3f s\n", runTotal);
    std::printf("reference: OBJ bytes %.3f s + texture decode %.3f s + TIFF encode %.3f s = %.3f s\n", base.t[0],
                base.t[1], base.t[2], baseTotal);
    std::printf("run / reference     %8.2f   (goal <= 3)\n", runTotal / baseTotal);
    const double budget = run.bytes[0] + run.bytes[1];
    std::printf("peak memory         %8.1f MB (texture %.1f MB + full-size orthophoto %.1f MB = %.1f MB)\n",
                peak / 1e6, run.bytes[0] / 1e6, run.bytes[1] / 1e6, budget / 1e6);
    std::printf("peak / (texture + orthophoto) %.2f   (goal <= 2)\n", peak / budget);

    if (reference) {
        double refRunPeak = 0;
        Figures one = InChild(
            [&] { return RunConverterPhases(obj, folder + "reference.tif", skivra::MosaicPath::Reference); },
            refRunPeak);
        bool same = one.ok && ReadAll(folder + "mesh.tif") == ReadAll(folder + "reference.tif");
        std::printf("one-thread reference mosaic %8.3f s (%.1fx the parallel one), TIFF %s\n", one.t[1],
                    one.t[1] / run.t[1], same ? "byte-identical" : "DIFFERENT");
        if (!same)
            return 1;
    }
    // The atlas split into four textures of the same side: four times the texels, drawn into an
    // orthophoto of four times the pixels.
    skivra_bench::MeshSpec split = spec;
    split.textures = 4;
    const std::string splitFolder = folder + "split/";
    std::filesystem::create_directory(splitFolder);
    InChild([&] {
        skivra_bench::WriteTerrainMesh(splitFolder, split);
        return Figures{};
    }, peak);
    double splitPeak = 0;
    Figures four = InChild(
        [&] { return RunConverterPhases(splitFolder + "mesh.obj", splitFolder + "mesh.tif", skivra::MosaicPath::Parallel); },
        splitPeak);
    if (!four.ok) {
        std::cerr << "the converter run over four textures failed" << std::endl;
        return 1;
    }
    const double fourTotal = four.t[0] + four.t[1] + four.t[2];
    const double oneTexels = double(spec.textureSide) * spec.textureSide, fourTexels = 4 * oneTexels;
    const double onePerTexel = runTotal / oneTexels * 1e9, fourPerTexel = fourTotal / fourTexels * 1e9;
    std::printf("four textures %d x %d: faces kept %ld\n", split.textureSide, split.textureSide, four.faces);
    std::printf("read (OBJ+textures) %8.3f s\n", four.t[0]);
    std::printf("mosaic              %8.3f s\n", four.t[1]);
    std::printf("write (TIFF+tfw)    %8.3f s\n", four.t[2]);
    std::printf("whole run           %8.3f s, peak memory %.1f MB (textures %.1f MB + full-size orthophoto %.1f MB)\n",
                fourTotal, splitPeak / 1e6, four.bytes[0] / 1e6, four.bytes[1] / 1e6);
    std::printf("per texel: one texture %.2f ns, four textures %.2f ns, ratio %.2f   (goal <= 1.5)\n", onePerTexel,
                fourPerTexel, fourPerTexel / onePerTexel);
    if (reference) {
        Figures one = InChild([&] {
            return RunConverterPhases(splitFolder + "mesh.obj", splitFolder + "reference.tif", skivra::MosaicPath::Reference);
        }, peak);
        const bool same = one.ok && ReadAll(splitFolder + "mesh.tif") == ReadAll(splitFolder + "reference.tif");
        std::printf("four textures: one-thread reference mosaic %8.3f s, TIFF %s\n", one.t[1],
                    same ? "byte-identical" : "DIFFERENT");
        if (!same)
            return 1;
    }

    if (!keep)
        std::filesystem::remove_all(folder);
    return 0;
}
