// The registration steps (GcpMarge, GpsRegistration) on a large scene: a survey of 50 photos
// with a million landmarks by default, written as the converter writes the scene's JSON. Each
// step runs as the pipeline runs it, over a stand-in converter that only copies (the stand-ins'
// binary scene holds the JSON text); printed per step are its peak memory against the scene
// file's size, and its processor time less the converter's.
//
//   registration_bench [LANDMARKS] [--bin FOLDER]
//
// FOLDER holds the GcpMarge and GpsRegistration to measure (default: this build's programs).
#include "support/Geodesy.h"

#include <Eigen/Geometry>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Passed to posix_spawn so each measured program inherits this process's environment.
extern char** environ;

namespace {

namespace fs = std::filesystem;

// A pinhole camera of 4000 × 3000 pixels with a 3000-pixel focal length and its principal point at
// the image centre, written into the scene and used by Site::Project.
constexpr int kPhotos = 50;
constexpr double kFocal = 3000, kWidth = 4000, kHeight = 3000;
// The site in survey coordinates (x east, y north, z up, metres about a corner), and the
// arbitrary frame the reconstruction found it in.
const Eigen::Vector3d kSurveyCorner(-35000.0, 12000.0, 50.0);
// The geographic origin around which WriteScene places each photo's GPS prior.
constexpr double kLat = 35.68, kLon = 139.76;

// The known truth of the survey: 50 photo centres and a similarity (scale 0.05, a rotation, a
// shift) that maps survey coordinates into the scene's frame.
struct Site {
    // Photo i sits at (10 × (i % 10), 10 × (i / 10), 50), e.g. photo 23 at (30, 20, 50): a 10 × 5
    // grid at 10 m spacing, 50 m up.
    std::vector<Eigen::Vector3d> centers;  // survey frame, less the corner
    // Flips y and z so a camera looks down: a ground point below a photo at height 50 gets camera
    // z = 50, which is positive.
    Eigen::Matrix3d down = Eigen::Vector3d(1, -1, -1).asDiagonal();
    double sceneScale = 0.05;
    Eigen::Matrix3d sceneRotation = Eigen::AngleAxisd(0.7, Eigen::Vector3d(1, 2, 3).normalized()).toRotationMatrix();
    Eigen::Vector3d sceneShift{3.0, -2.0, 1.0};

    Site()
    {
        for (int i = 0; i < kPhotos; ++i)
            centers.emplace_back(10.0 * (i % 10), 10.0 * (i / 10), 50.0);
    }
    Eigen::Vector3d ToScene(const Eigen::Vector3d& x) const { return sceneScale * (sceneRotation * x) + sceneShift; }
    // Pinhole projection; px is filled even when false is returned, and true means in front of the
    // camera and inside the frame, e.g. a point 5 m east at height 0 under photo 0 gives (2000 +
    // 3000 × 5 / 50, 1500) = (2300, 1500).
    bool Project(int photo, const Eigen::Vector3d& x, Eigen::Vector2d* px) const
    {
        const Eigen::Vector3d c = down * (x - centers[static_cast<std::size_t>(photo)]);
        *px = kFocal * c.head<2>() / c.z() + Eigen::Vector2d(kWidth / 2, kHeight / 2);
        return c.z() > 0 && px->x() >= 0 && px->y() >= 0 && px->x() < kWidth && px->y() < kHeight;
    }
};

// JSON in the converter's layout: one blank a level, a value a line.
class Json {
public:
    // Each value goes on its own line, indented one space per open container; first_ decides
    // whether a comma goes before the next item.
    explicit Json(std::FILE* f) : f_(f) {}
    // A null key is for array elements and the outermost object; each Open must be matched by a
    // Close with the matching bracket, since nothing checks the pairing.
    void Open(const char* key, char bracket)
    {
        Item(key);
        std::fputc(bracket, f_);
        first_ = true;
        ++depth_;
    }
    void Close(char bracket)
    {
        --depth_;
        std::fputc('\n', f_);
        Indent();
        std::fputc(bracket, f_);
        first_ = false;
    }
    void Number(const char* key, double v)
    {
        // %.17g is enough digits for a double to be read back to the same value.
        Item(key);
        std::fprintf(f_, "%.17g", v);
    }
    void Integer(const char* key, long long v)
    {
        Item(key);
        std::fprintf(f_, "%lld", v);
    }
    void Text(const char* key, const std::string& v)
    {
        // Written without escaping, so values must not contain quotes or backslashes.
        Item(key);
        std::fprintf(f_, "\"%s\"", v.c_str());
    }
    void Raw(const char* key, const char* v)
    {
        // For literals written as they stand, such as true or 1.0.
        Item(key);
        std::fputs(v, f_);
    }
    void Numbers(const char* key, std::initializer_list<double> values)
    {
        Open(key, '[');
        for (double v : values)
            Number(nullptr, v);
        Close(']');
    }
    // A landmark's or GCP's mark in a photo.
    void Observation(int photo, long long feature, const Eigen::Vector2d& px)
    {
        // A key/value pair whose value holds the feature id and its pixel pair x.
        Open(nullptr, '{');
        Integer("key", photo);
        Open("value", '{');
        Integer("id_feat", feature);
        Numbers("x", {px.x(), px.y()});
        Close('}');
        Close('}');
    }

private:
    void Item(const char* key)
    {
        // Every item but the first in its container is preceded by a comma.
        if (!first_)
            std::fputc(',', f_);
        // Newline and indent only inside a container, so the file starts with its opening brace on
        // the first line.
        if (depth_ > 0) {
            std::fputc('\n', f_);
            Indent();
        }
        first_ = false;
        if (key)
            std::fprintf(f_, "\"%s\": ", key);
    }
    void Indent()
    {
        for (int i = 0; i < depth_; ++i)
            std::fputc(' ', f_);
    }

    // Not owned: the caller opens and closes the file.
    std::FILE* f_;
    int depth_ = 0;
    bool first_ = true;
};

// The scene; with no landmarks and no poses, the photo listing it was made from.
void WriteScene(const Site& site, long long landmarks, bool posed, const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A 1 MiB buffer, as the file is written in many small fputc and fprintf calls.
    std::setvbuf(f, nullptr, _IOFBF, 1 << 20);
    Json j(f);
    j.Open(nullptr, '{');
    j.Text("sfm_data_version", "0.3");
    j.Text("root_path", "/survey/images");
    j.Open("views", '[');
    for (int i = 0; i < kPhotos; ++i) {
        const Eigen::Vector3d& c = site.centers[static_cast<std::size_t>(i)];
        // The prior is the ECEF of the photo's survey offset added to the origin in degrees (y
        // over 111000, x over 90300), with the height 40 m above its survey z.
        const Eigen::Vector3d gps =
            testing_support::EcefOf(kLat + c.y() / 111000.0, kLon + c.x() / 90300.0, c.z() + 40.0);
        char name[32];
        std::snprintf(name, sizeof name, "DSC%05d.jpg", i);
        j.Open(nullptr, '{');
        j.Integer("key", i);
        j.Open("value", '{');
        j.Integer("polymorphic_id", i == 0 ? 2147483649LL : 1);
        if (i == 0)
            j.Text("polymorphic_name", "view_priors");
        j.Open("ptr_wrapper", '{');
        j.Integer("id", 2147483649LL + i);
        j.Open("data", '{');
        j.Text("local_path", "");
        j.Text("filename", name);
        j.Integer("width", static_cast<long long>(kWidth));
        j.Integer("height", static_cast<long long>(kHeight));
        j.Integer("id_view", i);
        j.Integer("id_intrinsic", 0);
        j.Integer("id_pose", i);
        j.Raw("use_pose_center_prior", "true");
        j.Open("center_weight", '[');
        for (int k = 0; k < 3; ++k)
            j.Raw(nullptr, "1.0");
        j.Close(']');
        j.Numbers("center", {gps.x(), gps.y(), gps.z()});
        j.Close('}');
        j.Close('}');
        j.Close('}');
        j.Close('}');
    }
    j.Close(']');
    j.Open("intrinsics", '[');
    j.Open(nullptr, '{');
    j.Integer("key", 0);
    j.Open("value", '{');
    j.Integer("polymorphic_id", 2147483650LL);
    j.Text("polymorphic_name", "pinhole_radial_k3");
    j.Open("ptr_wrapper", '{');
    j.Integer("id", 2147483649LL + kPhotos);
    j.Open("data", '{');
    j.Integer("width", static_cast<long long>(kWidth));
    j.Integer("height", static_cast<long long>(kHeight));
    j.Number("focal_length", kFocal);
    j.Numbers("principal_point", {kWidth / 2, kHeight / 2});
    j.Numbers("disto_k3", {0.0, 0.0, 0.0});
    // Closes data, ptr_wrapper, value and the element object opened at the start of the
    // intrinsics.
    for (int k = 0; k < 4; ++k)
        j.Close('}');
    j.Close(']');
    j.Open("extrinsics", '[');
    // Without poses the extrinsics stay empty, giving the photo listing.
    for (int i = 0; i < (posed ? kPhotos : 0); ++i) {
        // The same for every photo: down times the transpose of the scene rotation maps a scene
        // offset to camera axes, up to the 0.05 scale, as down × (x − centre) does in survey
        // terms.
        const Eigen::Matrix3d r = site.down * site.sceneRotation.transpose();
        const Eigen::Vector3d c = site.ToScene(site.centers[static_cast<std::size_t>(i)]);
        j.Open(nullptr, '{');
        j.Integer("key", i);
        j.Open("value", '{');
        j.Open("rotation", '[');
        for (int row = 0; row < 3; ++row)
            j.Numbers(nullptr, {r(row, 0), r(row, 1), r(row, 2)});
        j.Close(']');
        j.Numbers("center", {c.x(), c.y(), c.z()});
        j.Close('}');
        j.Close('}');
    }
    j.Close(']');
    // Landmarks on the ground, each seen by two or three of the nearest photos.
    std::mt19937_64 rng(7);
    // Landmarks cover the photo grid (0–90 × 0–40 m) plus a 5 m margin, within ±1 m of height 0.
    std::uniform_real_distribution<double> ux(-5, 95), uy(-5, 45), uz(-1, 1);
    j.Open("structure", '[');
    for (long long n = 0; n < landmarks; ++n) {
        const Eigen::Vector3d x(ux(rng), uy(rng), uz(rng));
        const Eigen::Vector3d s = site.ToScene(x);
        j.Open(nullptr, '{');
        j.Integer("key", n);
        j.Open("value", '{');
        j.Numbers("X", {s.x(), s.y(), s.z()});
        j.Open("observations", '[');
        // The photo whose centre is nearest, clamped to the grid, e.g. x = (37, 12) gives column 4
        // and row 1, so photo 14.
        const int nearest = std::clamp(static_cast<int>(std::lround(x.x() / 10)), 0, 9) +
                            10 * std::clamp(static_cast<int>(std::lround(x.y() / 10)), 0, 4);
        // Even landmarks get two observations and odd ones three: the nearest photo, the next in
        // its row (+1) and the next row (+10), taken mod 50, e.g. nearest 49 gives photos 49, 0
        // and 9.
        for (int k = 0; k < 2 + static_cast<int>(n % 2); ++k) {
            const int photo = (nearest + (k == 0 ? 0 : k == 1 ? 1 : 10)) % kPhotos;
            Eigen::Vector2d px;
            site.Project(photo, x, &px);
            // Feature positions are single precision in the tools.
            j.Observation(photo, n % 40000, px.cast<float>().cast<double>());
        }
        j.Close(']');
        j.Close('}');
        j.Close('}');
    }
    j.Close(']');
    // Left empty here; the GCPs go in their own file.
    j.Open("control_points", '[');
    j.Close(']');
    j.Close('}');
    std::fputc('\n', f);
    std::fclose(f);
}

// gcp_o.json: five GCPs over the site, marked in every photo that shows them.
void WriteGcps(const Site& site, const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    Json j(f);
    j.Open(nullptr, '{');
    j.Open("control_points", '[');
    // GCP positions relative to the corner, as Project expects; X is written with the corner
    // added, in full survey coordinates.
    const Eigen::Vector3d gcps[] = {{5, 5, 0.3}, {85, 5, -0.2}, {85, 35, 0.1}, {5, 35, 0.4}, {45, 20, 0}};
    for (int g = 0; g < 5; ++g) {
        const Eigen::Vector3d q = gcps[g] + kSurveyCorner;
        j.Open(nullptr, '{');
        j.Integer("key", g);
        j.Open("value", '{');
        j.Numbers("X", {q.x(), q.y(), q.z()});
        j.Open("observations", '[');
        for (int photo = 0; photo < kPhotos; ++photo) {
            Eigen::Vector2d px;
            // Only photos where the GCP lies in front and inside the frame, e.g. (5, 5, 0.3) seen
            // from photo 0 gives c = (5, −5, 49.7), about (2301.8, 1198.2).
            if (site.Project(photo, gcps[g], &px))
                j.Observation(photo, 0, px);
        }
        j.Close(']');
        j.Close('}');
        j.Close('}');
    }
    j.Close(']');
    j.Text("root_path", "/no/photos/here");
    j.Close('}');
    std::fclose(f);
}

struct Usage {
    // Stays −1 when the spawn fails or the program does not exit normally.
    int exitCode = -1;
    double cpu = 0;   // user and system seconds, the program's and its children's
    double wall = 0;  // seconds
    double peakMb = 0;
};

// Starts the program with stdout and stderr both sent to the log file, truncated first, then waits
// with wait4 to take its resource use.
Usage RunProgram(const std::vector<std::string>& args, const std::string& log)
{
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Must come after the open so that descriptor 2 copies the log already open on 1.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    Usage u;
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = -1;
    if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0)
        return u;
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    rusage ru{};
    wait4(pid, &status, 0, &ru);
    u.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    u.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    u.cpu = ru.ru_utime.tv_sec + ru.ru_utime.tv_usec * 1e-6 + ru.ru_stime.tv_sec + ru.ru_stime.tv_usec * 1e-6;
    u.peakMb = ru.ru_maxrss / 1024.0;  // the largest of the program and its children
    return u;
}

}  // namespace

int main(int argc, char** argv)
{
    long long landmarks = 1000000;
    // The build's program folder, a compile-time definition, unless --bin gives another.
    std::string bin = TOVAK_BIN_DIR;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // --bin takes the next argument; any other argument is read by atoll as the landmark
        // count, so a non-numeric one gives 0 landmarks.
        if (a == "--bin" && i + 1 < argc)
            bin = argv[++i];
        else
            landmarks = std::atoll(a.c_str());
    }
    // Named by process id so runs at the same time use separate folders.
    const fs::path dir = fs::temp_directory_path() / ("registration_bench-" + std::to_string(getpid()));
    const fs::path tools = dir / "mvg", recon = dir / "reconstruction_sequential", matches = dir / "matches";
    for (const fs::path& folder : {tools, recon, matches})
        fs::create_directories(folder);
    const std::string converter = (tools / "openMVG_main_ConvertSfM_DataFormat").string();
    std::FILE* script = std::fopen(converter.c_str(), "w");
    // Copies the file given after -i ($2) to the one after -o ($4), matching the argument order
    // used below.
    std::fputs("#!/bin/sh\nexec cp \"$2\" \"$4\"\n", script);
    std::fclose(script);
    // owner_all includes execute, which the script needs in order to be run.
    fs::permissions(converter, fs::perms::owner_all);

    const Site site;
    const std::string original = (dir / "sfm_data.json").string(), scene = (recon / "sfm_data.bin").string();
    const std::string gcps = (matches / "gcp_o.json").string(), log = (dir / "printed.txt").string();
    // The posed scene with landmarks; each step gets a fresh copy of it, as each step is given the
    // same file as input and output.
    WriteScene(site, landmarks, true, original);
    WriteScene(site, 0, false, (matches / "sfm_data.json").string());  // the listing both steps check against
    WriteGcps(site, gcps);
    // The scene's size in MiB, the base for each step's peak/file ratio.
    const double fileMb = fs::file_size(original) / 1048576.0;
    std::printf("scene: %d photos, %lld landmarks with 2 or 3 observations: %.1f MB of JSON\n", kPhotos, landmarks,
                fileMb);
    std::printf("programs: %s\n\n", bin.c_str());

    // What the stand-in converter costs: a step converts three times (the scene read, the
    // scene written, and that read back).
    double converterCpu = 0, converterWall = 0;
    // Three runs summed, so the total can be subtracted from each step's processor time.
    for (int i = 0; i < 3; ++i) {
        const Usage u = RunProgram({converter, "-i", original, "-o", (dir / "copy.json").string()}, log);
        converterCpu += u.cpu;
        converterWall += u.wall;
    }
    fs::remove(dir / "copy.json");

    std::printf("%-16s %9s %10s %8s %10s %8s %8s %8s\n", "step", "peak MB", "peak/file", "CPU s", "conv. s", "ours s",
                "wall s", "exit");
    const std::vector<std::pair<std::string, std::vector<std::string>>> steps = {
        {"GcpMarge", {bin + "/GcpMarge", "-i", scene, "-g", gcps, "-o", scene, "-m", tools.string()}},
        {"GpsRegistration",
         {bin + "/GpsRegistration", "-i", scene, "-o", scene, "-z", "9", "-r",
          (tools / "openMVG_main_geodesy_registration_to_gps_position").string()}},
    };
    int failures = 0;
    for (const auto& [name, args] : steps) {
        // A fresh scene and no origin file before each step, so a step cannot build on the last
        // one's output.
        fs::copy_file(original, scene, fs::copy_options::overwrite_existing);
        fs::remove(recon / "local_frame_origin.txt");
        const Usage u = RunProgram(args, log);
        // A step counts as done only if it exits 0 and the origin file exists afterwards.
        const bool changed = fs::exists(recon / "local_frame_origin.txt");
        std::printf("%-16s %9.0f %10.2f %8.2f %10.2f %8.2f %8.2f %8d%s\n", name.c_str(), u.peakMb, u.peakMb / fileMb,
                    u.cpu, converterCpu, u.cpu - converterCpu, u.wall, u.exitCode, changed ? "" : " (nothing written)");
        // On failure, the step's log is reprinted, indented under its row.
        if (u.exitCode != 0 || !changed) {
            ++failures;
            std::FILE* printed = std::fopen(log.c_str(), "r");
            char line[512];
            while (printed && std::fgets(line, sizeof line, printed))
                std::printf("    %s", line);
            if (printed)
                std::fclose(printed);
        }
    }
    std::printf("\n(the stand-in converter's three copies took %.2f s of processor time, %.2f s in all)\n",
                converterCpu, converterWall);
    // Removes the scenes, the script and the log together.
    fs::remove_all(dir);
    return failures ? 1 : 0;
}
