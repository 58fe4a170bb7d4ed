// The project file readers (JSON and the line-based form) on any bytes, then a write of what
// was read and a second read of that. Reading a project creates the folders it names, which
// may be any absolute path: this target replaces mkdir for the whole process so that only
// folders inside its own scratch folder can be made.
#include "FuzzSupport.h"

#include "../project/FakeDocument.h"
#include "project/ProjectData.h"

#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <sys/syscall.h>

namespace {
std::string g_root;  // the scratch folder, trailing '/'
}

// Found before the C library's by every caller in the process, std::filesystem included.
extern "C" int mkdir(const char* path, mode_t mode)
{
    if (g_root.empty() || std::string(path).compare(0, g_root.size(), g_root) != 0 ||
        std::string(path).find("/..") != std::string::npos) {
        errno = EACCES;
        return -1;
    }
    return static_cast<int>(syscall(SYS_mkdirat, AT_FDCWD, path, mode));
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InstallQuietServices();
    g_root = fuzz::ScratchFolder();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    namespace fs = std::filesystem;
    const std::string work = g_root + "w/";
    if (::mkdir(work.c_str(), 0700) != 0)
        std::abort();
    fuzz::WriteInput(work + "p.tvp", data, size);
    {
        CProjectData project;
        FakeDocument document;
        project.SetDocument(&document);
        project.ReadProjectFile(work + "p.tvp");
        project.ReadGcpJson();
        project.paths.projectFile = work + "again.tvp";
        if (project.WriteProjectJson() == 1) {
            CProjectData again;
            FakeDocument second;
            again.SetDocument(&second);
            again.ReadProjectFile(work + "again.tvp");
        }
    }
    // Every run starts from nothing: folders made by one input never steer the next.
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
