// The PLY loader on any bytes, through its public load function only.
#include "FuzzSupport.h"

#include "view/cloudio/PlyCloudReader.h"

namespace {
std::string g_path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzz::InstallQuietServices();
    g_path = fuzz::ScratchFolder() + "in.ply";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz::WriteInput(g_path, data, size);
    fuzz::CheckLoadedCloud(cloudio::LoadPlyCloud(g_path));
    return 0;
}
