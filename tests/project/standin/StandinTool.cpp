// A stand-in for the reconstruction tools of the pipeline command file. Tests link it under
// the tools' names (openMVG_main_SfM, DensifyPointCloud, GcpMarge, Skivra, ...); it answers
// to the name it was started by:
//   - appends one line to the file named by TOVAK_STANDIN_RECORD: its name and its
//     arguments, separated by tabs;
//   - leaves what the real tool leaves and the program relies on: "scene.mvs" (-o of
//     openMVG_main_openMVG2openMVS), "extrinsics.json" (-o of
//     openMVG_main_ConvertSfM_DataFormat), "scene_dense.mvs" and "scene_dense.ply" (-w of
//     DensifyPointCloud), the mesh, the textured OBJ and Skivra's TIFF with its world file.
// Options for the tests, taken from anywhere in the arguments:
//   --standin-exit=N    exit with N (default 0)
//   --standin-sleep=MS  sleep before doing anything else
//   --standin-child     start a child process first that sleeps as long (same process group)
//   --standin-pid=FILE  write "<own pid> <child pid>" into FILE at start
//   --standin-signal    die by SIGKILL instead of exiting
//   --standin-ignore-term  ignore SIGTERM (the child too), so only SIGKILL ends it
//   --standin-say=TEXT  write TEXT to standard output and standard error
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/types.h>
#include <unistd.h>
#include <vector>

namespace {

void SleepMs(long ms)
{
    timespec t{ms / 1000, (ms % 1000) * 1000000L};
    while (nanosleep(&t, &t) != 0 && errno == EINTR) {
    }
}

bool StartsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

void WriteText(const std::string& path, const std::string& text)
{
    if (path.empty())
        return;
    std::ofstream out(path, std::ios::binary);
    out << text;
}

std::string InFolder(const std::string& folder, const std::string& name)
{
    if (folder.empty())
        return name;
    return folder.back() == '/' ? folder + name : folder + "/" + name;
}

const char* kDenseCloud =
    "ply\nformat ascii 1.0\nelement vertex 4\n"
    "property float x\nproperty float y\nproperty float z\n"
    "property uchar red\nproperty uchar green\nproperty uchar blue\nend_header\n"
    "0 0 0 255 0 0\n1 0 0 0 255 0\n0 1 0 0 0 255\n0 0 1 255 255 255\n";

const char* kExtrinsics =
    "{\"extrinsics\":[{\"key\":0,\"value\":{\"rotation\":[[1,0,0],[0,1,0],[0,0,1]],"
    "\"center\":[0,0,0]}},{\"key\":1,\"value\":{\"rotation\":[[1,0,0],[0,1,0],[0,0,1]],"
    "\"center\":[1,0,0]}}]}";

void LeaveResults(const std::string& name, const std::string& out, const std::string& work,
                  const std::vector<std::string>& plain)
{
    if (name == "openMVG_main_SfMInit_ImageListing")
        WriteText(InFolder(out, "sfm_data.json"), "{}");
    else if (name == "openMVG_main_SfM")
        WriteText(InFolder(out, "sfm_data.bin"), "standin");
    else if (name == "openMVG_main_ConvertSfM_DataFormat")
        WriteText(out, kExtrinsics);
    else if (name == "openMVG_main_openMVG2openMVS" || name == "GcpMarge" ||
             name == "openMVG_main_geodesy_registration_to_gps_position")
        WriteText(out, "standin");
    else if (name == "DensifyPointCloud") {
        WriteText(InFolder(work, "scene_dense.mvs"), "standin");
        WriteText(InFolder(work, "scene_dense.ply"), kDenseCloud);
    } else if (name == "ReconstructMesh")
        WriteText(InFolder(work, "scene_dense_mesh.ply"), kDenseCloud);
    else if (name == "TextureMesh")
        WriteText(InFolder(work, "scene_mesh_texture.obj"), "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n");
    else if (name == "Skivra" && !plain.empty()) {
        std::string base = plain.front();
        std::size_t dot = base.rfind('.');
        if (dot != std::string::npos && base.find('/', dot) == std::string::npos)
            base.erase(dot);
        WriteText(base + ".tif", "standin");
        WriteText(base + ".tfw", "1\n0\n0\n-1\n0\n0\n");
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string name = argv[0];
    if (std::size_t slash = name.rfind('/'); slash != std::string::npos)
        name.erase(0, slash + 1);

    int exitCode = 0;
    long sleepMs = 0;
    bool withChild = false, dieBySignal = false;
    std::string pidFile, out, work;
    std::vector<std::string> plain;
    std::string record = name;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        record += "\t" + a;
        if (StartsWith(a, "--standin-exit="))
            exitCode = std::atoi(a.c_str() + 15);
        else if (StartsWith(a, "--standin-sleep="))
            sleepMs = std::atol(a.c_str() + 16);
        else if (a == "--standin-child")
            withChild = true;
        else if (StartsWith(a, "--standin-pid="))
            pidFile = a.substr(14);
        else if (a == "--standin-signal")
            dieBySignal = true;
        else if (StartsWith(a, "--standin-say=")) {
            std::printf("%s\n", a.c_str() + 14);
            std::fprintf(stderr, "%s\n", a.c_str() + 14);
        } else if (a == "--standin-ignore-term")
            std::signal(SIGTERM, SIG_IGN);
        else if ((a == "-o" || a == "-w") && i + 1 < argc) {
            (a == "-o" ? out : work) = argv[i + 1];
            record += "\t" + std::string(argv[++i]);
        } else if (a.empty() || a[0] != '-')
            plain.push_back(a);
    }
    if (const char* recordFile = std::getenv("TOVAK_STANDIN_RECORD")) {
        if (FILE* f = std::fopen(recordFile, "a")) {
            std::fprintf(f, "%s\n", record.c_str());
            std::fclose(f);
        }
    }

    pid_t child = 0;
    if (withChild) {
        child = fork();
        if (child == 0) {
            SleepMs(sleepMs > 0 ? sleepMs : 60000);
            _exit(0);
        }
    }
    if (!pidFile.empty())
        WriteText(pidFile, std::to_string(getpid()) + " " + std::to_string(child) + "\n");

    SleepMs(sleepMs);
    if (dieBySignal)
        kill(getpid(), SIGKILL);
    LeaveResults(name, out, work, plain);
    return exitCode;
}
