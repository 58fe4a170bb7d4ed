// ArUco marker detection over a survey's photos: every core against one core, the same
// photos and code in the same run, with the marks compared and the peak memory of each (the
// search's worker processes come from build/bin). The one-core figures are taken twice: with
// one worker process, and searched in the calling process itself as without workers.
//
//   ar_marker_bench [photos = 32] [megapixels = 20, at least 2] [--keep]
//
// The photos (JPEG, a textured ground with GCP markers and one marker of no GCP) are made in a
// temporary folder first. Each pass runs in a process of its own: the one-core pass may run
// on one CPU only, so OpenCV's own threads share it too.
#include "bench/ChildPass.h"
#include "platform/Progress.h"
#include "platform/Services.h"
#include "platform/Workers.h"
#include "project/ProjectData.h"

#include <opencv2/aruco.hpp>
#include <opencv2/core/utils/logger.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

std::string PhotoPath(const std::string& folder, int i)
{
    char name[32];
    std::snprintf(name, sizeof name, "/DSC%04d.JPG", i + 1);
    return folder + name;
}

// A 3:2 photo of about `megapixels`: grainy ground in blotches of colour (which gives the
// detector thousands of candidate outlines, as grass and gravel do) and four markers on white
// boards, of ids i, i + 5, i + 9 (mod 16) and 40, 60 to 200 pixels wide.
void MakePhoto(const std::string& path, int i, double megapixels)
{
    const int width = int(std::lround(std::sqrt(megapixels * 1e6 * 1.5)));
    const int height = width * 2 / 3;
    cv::RNG rng(1000 + i);
    cv::Mat coarse(height / 8, width / 8, CV_8UC3);
    rng.fill(coarse, cv::RNG::UNIFORM, 40, 220);
    cv::Mat photo;
    cv::resize(coarse, photo, cv::Size(width, height), 0, 0, cv::INTER_CUBIC);
    cv::Mat grain(height, width, CV_8UC3);
    rng.fill(grain, cv::RNG::NORMAL, 0, 12);
    photo += grain;
    const auto dictionary = cv::aruco::getPredefinedDictionary(cv::aruco::DICT_4X4_100);
    const int ids[4] = {i % 16, (i + 5) % 16, (i + 9) % 16, 40};
    for (int m = 0; m < 4; ++m) {
        const int side = 60 + 40 * ((i + m) % 4);
        const int board = side + side / 3;
        const int x = 200 + m * (width - 600) / 4 + (i * 37) % 150;
        const int y = 200 + ((i + m * 3) % 5) * (height - 400 - board) / 5;
        cv::Mat marker, colour;
        cv::aruco::drawMarker(dictionary, ids[m], side, marker, 1);
        cv::cvtColor(marker, colour, cv::COLOR_GRAY2BGR);
        photo(cv::Rect(x, y, board, board)).setTo(cv::Scalar(250, 250, 250));
        colour.copyTo(photo(cv::Rect(x + side / 6, y + side / 6, side, side)));
    }
    cv::imwrite(path, photo, {cv::IMWRITE_JPEG_QUALITY, 92});
}

int MakePhotos(const std::string& folder, int count, double megapixels)
{
    std::vector<std::thread> threads;
    const int parallel = std::max(1, int(std::thread::hardware_concurrency()));
    for (int t = 0; t < parallel; ++t)
        threads.emplace_back([&, t] {
            for (int i = t; i < count; i += parallel)
                MakePhoto(PhotoPath(folder, i), i, megapixels);
        });
    for (auto& t : threads)
        t.join();
    return 0;
}

// The search as the command runs it; prints the seconds, the peak resident size and the marks.
// Without workers (a program folder without the worker program) the photos are searched in
// this process, one after another, as before there were workers.
int Search(const std::string& folder, int count, bool withWorkers)
{
    platform::SetAppDirForTesting(platform::AppDir() + (withWorkers ? "../bin/" : "../"));
    CProjectData project;
    for (int i = 0; i < count; ++i)
        project.images.push_back(PhotoPath(folder, i));
    platform::SilentProgress progress;
    const auto start = std::chrono::steady_clock::now();
    project.DetectArMarkers(progress, {});
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    rusage self{}, workers{};
    getrusage(RUSAGE_SELF, &self);
    getrusage(RUSAGE_CHILDREN, &workers);
    std::printf("%.3f %ld %ld\n", seconds, self.ru_maxrss, workers.ru_maxrss);
    for (const auto& [number, gcp] : project.gcps)
        for (const auto& [photo, mark] : gcp.observations)
            std::printf("%d %d %.9g %.9g\n", number, photo, mark.x, mark.y);
    return 0;
}

// Runs this program again with `args`, held to one CPU when asked; its output.
std::string RunSelf(const std::vector<std::string>& args, bool oneCpu)
{
    return bench::ChildPass(
        [&](int fd) {
            dup2(fd, 1);
            std::vector<char*> argv{const_cast<char*>("ar_marker_bench")};
            for (const std::string& a : args)
                argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv("/proc/self/exe", argv.data());
            return false;
        },
        oneCpu);
}

struct Pass {
    double seconds = 0;
    long peakKb = 0, workerPeakKb = 0;
    std::string marks;
};

Pass ParsePass(const std::string& out)
{
    Pass p;
    const std::size_t eol = out.find('\n');
    std::sscanf(out.c_str(), "%lf %ld %ld", &p.seconds, &p.peakKb, &p.workerPeakKb);
    p.marks = out.substr(eol == std::string::npos ? out.size() : eol + 1);
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_ERROR);
    if (argc == 5 && std::strcmp(argv[1], "--make") == 0)
        return MakePhotos(argv[2], std::atoi(argv[3]), std::atof(argv[4]));
    if (argc == 4 && std::strcmp(argv[1], "--search") == 0)
        return Search(argv[2], std::atoi(argv[3]), true);
    if (argc == 4 && std::strcmp(argv[1], "--search-here") == 0)
        return Search(argv[2], std::atoi(argv[3]), false);

    int count = 32;
    double megapixels = 20;
    bool keep = false;
    std::vector<double> numbers;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--keep") == 0)
            keep = true;
        else
            numbers.push_back(std::atof(argv[i]));
    }
    if (!numbers.empty())
        count = std::max(1, int(numbers[0]));
    if (numbers.size() > 1)
        megapixels = std::max(2.0, numbers[1]);  // room for the markers

    char folderTemplate[] = "/tmp/ar_marker_bench_XXXXXX";
    if (!mkdtemp(folderTemplate))
        return 2;
    const std::string folder = folderTemplate;
    const std::string photos = std::to_string(count);
    std::printf("%d photos of %.0f megapixels in %s\n", count, megapixels, folder.c_str());
    RunSelf({"--make", folder, photos, std::to_string(megapixels)}, false);

    const unsigned cores = platform::WorkerCount();
    const Pass here = ParsePass(RunSelf({"--search-here", folder, photos}, true));
    std::printf("one core, searched in Tovak's process: %.1f s; peak memory %.0f MB\n", here.seconds,
                here.peakKb / 1024.0);
    const Pass one = ParsePass(RunSelf({"--search", folder, photos}, true));
    std::printf("one core, one worker: %.1f s; peak memory %.0f MB here, %.0f MB in the worker\n", one.seconds,
                one.peakKb / 1024.0, one.workerPeakKb / 1024.0);
    const Pass every = ParsePass(RunSelf({"--search", folder, photos}, false));
    std::printf("%u cores: %.1f s; peak memory %.0f MB here, %.0f MB in the largest of the workers (one "
                "per core, as free memory allows)\n",
                cores, every.seconds, every.peakKb / 1024.0, every.workerPeakKb / 1024.0);
    const bool same = one.marks == every.marks && here.marks == every.marks && !every.marks.empty();
    int marks = 0;
    for (char c : every.marks)
        marks += c == '\n';
    std::printf("%u cores are %.2f times faster than one worker on one core (goal >= 5) and %.2f times "
                "faster than the search in Tovak's process on one core; %d marks, identical: %s\n",
                cores, one.seconds / every.seconds, here.seconds / every.seconds, marks, same ? "yes" : "NO");

    if (!keep)
        std::filesystem::remove_all(folder);
    return same ? 0 : 1;
}
