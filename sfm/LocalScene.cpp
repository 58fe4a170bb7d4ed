#include "sfm/LocalScene.h"

#include "platform/ScratchFolder.h"
#include "sfm/LocalOrigin.h"
#include "sfm/SfmConvert.h"
#include "sfm/SfmData.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace sfm {
namespace {

namespace fs = std::filesystem;

bool IsJson(const std::string& path)
{
    return path.size() >= 5 && path.compare(path.size() - 5, 5, ".json") == 0;
}

std::string FolderOf(const std::string& path)
{
    const fs::path parent = fs::path(path).parent_path();
    return parent.empty() ? std::string(".") : parent.string();
}

}  // namespace

bool LoadScene(const std::string& input, const std::string& toolFolder, const platform::ScratchFolder& scratch,
               SfmData* scene, std::string* error)
{
    std::string json = input;
    if (!IsJson(input)) {
        json = scratch.File("sfm_data.json");
        if (!ConvertSfmData(ConvertProgramPath(toolFolder), input, json, {}, error))
            return false;
    }
    return scene->LoadFile(json, error);
}

// The scene under a temporary name beside the output, then the origin, then the scene renamed
// into place.
bool WriteLocalScene(const SfmData& scene, const Eigen::Vector3d& origin, const std::string& output,
                     const std::string& toolFolder, const platform::ScratchFolder& scratch, std::string* error)
{
    const std::string folder = FolderOf(output);
    const std::string originPath = (fs::path(folder) / kLocalOriginFileName).string();
    if (IsJson(output)) {
        if (!scene.SaveFile(output, error))
            return false;
        if (!WriteLocalOrigin(originPath, origin)) {
            *error = "cannot write " + originPath;
            return false;
        }
        return true;
    }
    const std::string json = scratch.File("local_scene.json");
    if (!scene.SaveFile(json, error))
        return false;
    const std::string temp = (fs::path(folder) / (".scene-" + std::to_string(getpid()) + ".bin")).string();
    if (!ConvertSfmData(ConvertProgramPath(toolFolder), json, temp, {}, error)) {
        std::error_code ec;
        fs::remove(temp, ec);
        return false;
    }
    // The origin that was there, to put back if the scene cannot take its place.
    std::string oldOrigin;
    const bool hadOrigin = [&] {
        std::ifstream in(originPath, std::ios::binary);
        if (!in)
            return false;
        oldOrigin.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        return true;
    }();
    std::error_code ec;
    if (!WriteLocalOrigin(originPath, origin)) {
        fs::remove(temp, ec);
        *error = "cannot write " + originPath;
        return false;
    }
    fs::rename(temp, output, ec);
    if (ec) {
        fs::remove(temp, ec);
        if (hadOrigin)
            std::ofstream(originPath, std::ios::binary) << oldOrigin;
        else
            fs::remove(originPath, ec);
        *error = "cannot replace " + output;
        return false;
    }
    return true;
}

}  // namespace sfm
