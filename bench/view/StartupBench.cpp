// How soon a big survey is on screen: Tovak started with a project whose dense cloud has N
// points against CloudCompare (Debian's cloudcompare package) started with the same PLY, on the
// same X server. The screen is watched from outside: the time until the program's window is
// painted and until the cloud's points are on screen (the terrain's colours cover a share of
// the screen), from the start of the process. Needs an X server (run under xvfb-run -s "-screen
// 0 1280x1024x24"), and for the peer the packages cloudcompare and xdotool:
//   startup_bench [points ...]   (default 2 000 000 and 20 000 000; 100 000 000 needs ~8 GB)
//   startup_bench --prepare points folder   writes the cloud and the project only, to try by hand
// Each program runs twice per size, in turn; the table shows the better of each.
#include "platform/Services.h"
#include "project/ProjectData.h"
#include "view/cloudio/ParallelFor.h"

#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>

#include <chrono>
#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// The terrain's colour: red 90, blue 60, green from 80 to 160 with the height.
void TerrainColour(float z, std::uint8_t rgb[3])
{
    rgb[0] = 90;
    rgb[1] = static_cast<std::uint8_t>(120 + 40 * std::sin(z));
    rgb[2] = 60;
}

bool IsTerrainColour(QRgb c)
{
    return std::abs(qRed(c) - 90) <= 6 && std::abs(qBlue(c) - 60) <= 6 && qGreen(c) >= 74 && qGreen(c) <= 166;
}

// A binary PLY of count points on a 200 m square terrain, written in pieces.
bool WriteTerrainPly(const std::string& path, std::size_t count)
{
    std::ofstream out(path, std::ios::binary);
    out << "ply\nformat binary_little_endian 1.0\nelement vertex " << count
        << "\nproperty float x\nproperty float y\nproperty float z\nproperty uchar red\nproperty uchar green\n"
           "property uchar blue\nend_header\n";
    const std::size_t side = static_cast<std::size_t>(std::sqrt(static_cast<double>(count))) + 1;
    const float step = 200.0f / static_cast<float>(side);
    const std::size_t row = 15;
    std::vector<char> buffer;
    for (std::size_t first = 0; first < count; first += 1 << 22) {
        const std::size_t n = std::min<std::size_t>(1 << 22, count - first);
        buffer.resize(n * row);
        cloudio::ParallelRanges(n, 1 << 16, [&](std::size_t, std::size_t b, std::size_t e) {
            for (std::size_t j = b; j < e; ++j) {
                const std::size_t i = first + j;
                const float xyz[3] = {static_cast<float>(i % side) * step, static_cast<float>(i / side) * step, 0};
                const float z = 3.0f * std::sin(xyz[0] * 0.05f) + 2.0f * std::cos(xyz[1] * 0.07f);
                char* p = buffer.data() + j * row;
                std::memcpy(p, xyz, 8);
                std::memcpy(p + 8, &z, 4);
                TerrainColour(z, reinterpret_cast<std::uint8_t*>(p + 12));
            }
        });
        out.write(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    }
    return static_cast<bool>(out);
}

// A project in folder whose dense cloud is the PLY at cloud (a hard link or a copy).
std::string WriteProject(const std::string& folder, const std::string& cloud)
{
    fs::create_directories(folder);
    CProjectData project;
    project.paths.projectFile = folder + "/site.tvp";
    project.PrepareDirectories();
    const std::string dense = project.GetDenseCloudPath();
    std::error_code ec;
    fs::remove(dense, ec);
    fs::create_hard_link(cloud, dense, ec);
    if (ec)
        fs::copy_file(cloud, dense, ec);
    project.SaveProjectFile(0);
    return project.paths.projectFile;
}

struct Timing {
    double window = -1;  // seconds until the window was painted
    double points = -1;  // until the cloud was on screen
};

// Presses Return in the window of that title, once it is there (the peer asks how to read a
// PLY's properties before it loads one; its default answer reads x, y, z and the colours).
bool AcceptDialog(const std::string& title)
{
    const std::string find = "xdotool search --name '^" + title + "$' 2>/dev/null";
    FILE* out = popen(find.c_str(), "r");
    if (!out)
        return false;
    char id[64] = {};
    const bool found = std::fgets(id, sizeof id, out) != nullptr;
    pclose(out);
    if (!found)
        return false;
    const std::string press = "xdotool windowfocus --sync " + std::to_string(std::atol(id)) + " key Return";
    return std::system(press.c_str()) == 0;
}

// Starts the program and watches the screen until the cloud is on it (or timeout), then ends
// the program. A dialog titled accept is answered with Return when it shows.
Timing Watch(const std::vector<std::string>& command, double timeout, const std::string& accept = "")
{
    QScreen* screen = QGuiApplication::primaryScreen();
    const QImage before = screen->grabWindow(0).toImage();
    const int pixels = before.width() * before.height();
    Timing t;
    const Clock::time_point start = Clock::now();
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const std::string& a : command)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        // The programs' own chatter would fill the table.
        std::freopen("/dev/null", "w", stdout);
        std::freopen("/dev/null", "w", stderr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    bool accepted = false;
    while (Seconds(start) < timeout) {
        const QImage now = screen->grabWindow(0).toImage();
        const double at = Seconds(start);
        int changed = 0, terrain = 0;
        for (int y = 0; y < now.height(); y += 2)
            for (int x = 0; x < now.width(); x += 2) {
                const QRgb c = now.pixel(x, y);
                changed += c != before.pixel(x, y);
                terrain += IsTerrainColour(c);
            }
        // Sampled every other pixel: a quarter of the screen's pixels were looked at.
        if (t.window < 0 && changed * 4 > pixels / 10)
            t.window = at;
        if (terrain * 4 > pixels / 20) {
            t.points = at;
            break;
        }
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid)
            return t;
        if (!accepted && !accept.empty())
            accepted = AcceptDialog(accept);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    // The screen settles before the next run.
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    return t;
}

double Better(double a, double b) { return a < 0 ? b : b < 0 ? a : std::min(a, b); }

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "--prepare") == 0) {
        const std::string folder = argv[3];
        fs::create_directories(folder);
        const std::string ply = folder + "/terrain.ply";
        if (!WriteTerrainPly(ply, std::strtoull(argv[2], nullptr, 10)))
            return 1;
        std::printf("%s\n%s\n", ply.c_str(), WriteProject(folder + "/project", ply).c_str());
        return 0;
    }
    QGuiApplication app(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(std::strtoull(argv[i], nullptr, 10));
    if (sizes.empty())
        sizes = {2000000, 20000000};

    const std::string tovak = (fs::path(platform::AppDir()) / "../bin/Tovak").lexically_normal().string();
    const bool peer = std::system("command -v CloudCompare >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") == 0;
    if (!peer)
        std::printf("CloudCompare or xdotool is not installed (apt-get install cloudcompare xdotool): Tovak alone\n");
    const fs::path folder = fs::temp_directory_path() / ("startup_bench." + std::to_string(getpid()));
    fs::create_directories(folder);
    // Both start from a clean profile: no layout or recent files of earlier sessions.
    setenv("XDG_CONFIG_HOME", (folder / "config").c_str(), 1);

    std::printf("seconds from the start of the process; points: the terrain covers 5 %% of the screen\n");
    std::printf("%12s %14s %14s %14s %14s %8s\n", "points", "Tovak window", "Tovak points", "peer window",
                "peer points", "ratio");
    for (std::size_t count : sizes) {
        const std::string ply = (folder / ("terrain" + std::to_string(count) + ".ply")).string();
        if (!WriteTerrainPly(ply, count)) {
            std::printf("%12zu could not write the cloud\n", count);
            continue;
        }
        const std::string project = WriteProject((folder / ("p" + std::to_string(count))).string(), ply);
        // The file is read once before the timings, so that both find it in the page cache.
        std::system(("cat '" + ply + "' > /dev/null").c_str());
        Timing ours, theirs;
        for (int round = 0; round < 2; ++round) {
            const Timing a = Watch({tovak, project}, 300);
            ours.window = Better(ours.window, a.window);
            ours.points = Better(ours.points, a.points);
            if (peer) {
                const Timing b = Watch({"CloudCompare", ply}, 300, "Ply File Open");
                theirs.window = Better(theirs.window, b.window);
                theirs.points = Better(theirs.points, b.points);
            }
        }
        std::printf("%12zu %14.2f %14.2f %14.2f %14.2f %8.2f\n", count, ours.window, ours.points, theirs.window,
                    theirs.points, ours.points > 0 && theirs.points > 0 ? ours.points / theirs.points : 0.0);
        std::fflush(stdout);
        fs::remove_all(folder / ("p" + std::to_string(count)));
        fs::remove(ply);
    }
    fs::remove_all(folder);
    std::printf("ratio: Tovak's time to points on screen over CloudCompare's (goal: at most 1.0)\n");
    return 0;
}
