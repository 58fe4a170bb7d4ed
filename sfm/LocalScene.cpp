#include "sfm/LocalScene.h"

#include "platform/AtomicFile.h"
#include "platform/RegularFile.h"
#include "platform/ScratchFolder.h"
#include "sfm/LocalOrigin.h"
#include "sfm/SfmConvert.h"
#include "sfm/SfmData.h"
#include "sfm/SfmSource.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <sys/stat.h>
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

bool Fail(const std::string& why, std::string* error)
{
    if (error)
        *error = why;
    return false;
}

// False with a message when path is there but is no regular file (a folder, ...); present
// tells whether it is there at all.
bool FileOrNothing(const std::string& path, bool* present, std::string* error)
{
    struct stat st;
    *present = ::stat(path.c_str(), &st) == 0;
    if (!*present)
        return errno == ENOENT || Fail(path + " を確かめられません。", error);
    const std::string notAFile = NotAFile(path, st);
    return notAFile.empty() || Fail(notAFile, error);
}

bool WriteWhole(const std::string& path, const std::string& bytes)
{
    platform::AtomicFile file(path);
    return file.ok() && file.Write(bytes) && file.Commit();
}

// A file of ours that goes again unless it is kept.
class Temporary {
public:
    explicit Temporary(std::string path) : path_(std::move(path)) {}
    ~Temporary() { Remove(); }
    Temporary(const Temporary&) = delete;
    Temporary& operator=(const Temporary&) = delete;
    const std::string& Path() const { return path_; }
    void Remove()
    {
        if (!path_.empty())
            ::unlink(path_.c_str());
    }
    void Keep() { path_.clear(); }

private:
    std::string path_;
};

}  // namespace

bool LoadScene(const std::string& input, const std::string& toolFolder, const platform::ScratchFolder& scratch,
               SfmData* scene, std::string* error)
{
    bool present = false;
    if (!FileOrNothing(input, &present, error))
        return false;
    if (!present)
        return Fail(input + " がありません。", error);
    if (IsJson(input))
        return scene->LoadFile(input, error);
    const std::string json = scratch.File("sfm_data.json");
    if (!ConvertSfmData(ConvertProgramPath(toolFolder), input, json, {}, error))
        return false;
    // Messages name the user's file, not our copy of it.
    return scene->LoadFile(json, error, input + " (JSON に変換したもの)");
}

// The scene under a temporary name beside the output, read back and compared; then the origin,
// then the scene renamed into place, the old origin put back if that fails.
bool WriteLocalScene(const SfmData& scene, const Eigen::Vector3d& origin, const std::string& output,
                     const std::string& toolFolder, const platform::ScratchFolder& scratch, std::string* error)
{
    const std::string folder = FolderOf(output);
    const std::string originPath = (fs::path(folder) / kLocalOriginFileName).string();
    bool present = false, hadOrigin = false;
    if (!FileOrNothing(output, &present, error) || !FileOrNothing(originPath, &hadOrigin, error))
        return false;
    // The origin that was there, to put back if the scene cannot take its place.
    std::string oldOrigin;
    if (hadOrigin && !platform::ReadRegularFile(originPath, 1 << 16, &oldOrigin))
        return Fail(originPath + " を読めません。", error);

    const fs::path out(output);
    Temporary temp((fs::path(folder) / ("." + out.stem().string() + "-" + std::to_string(getpid()) +
                                        out.extension().string()))
                       .string());
    SfmData written;
    std::string why;
    if (IsJson(output)) {
        if (!scene.SaveFile(temp.Path(), error))
            return false;
        if (!written.LoadFile(temp.Path(), &why))
            return Fail("書いたシーンを読み直せません: " + why, error);
    } else {
        const std::string program = ConvertProgramPath(toolFolder);
        {
            Temporary json(scratch.File("local_scene.json"));
            if (!scene.SaveFile(json.Path(), error) ||
                !ConvertSfmData(program, json.Path(), temp.Path(), {}, error))
                return false;
        }
        // The converter's word that it wrote the scene is not enough (it does not check its
        // writes): what it wrote is read back through it.
        Temporary back(scratch.File("written_scene.json"));
        if (!ConvertSfmData(program, temp.Path(), back.Path(), {}, &why))
            return Fail(why == kStopped ? why : "変換プログラムが書いたシーンを読み直せません: " + why, error);
        if (!written.LoadFile(back.Path(), &why, temp.Path() + " (JSON に変換したもの)"))
            return Fail(why == kStopped ? why : "変換プログラムが書いたシーンを読み直せません: " + why, error);
    }
    if (!scene.SameScene(written, &why))
        return Fail(std::string(IsJson(output) ? "書いた" : "変換プログラムが書いた") + "シーンが元のシーンと違います: " + why + "。",
                    error);

    if (!WriteLocalOrigin(originPath, origin))
        return Fail(originPath + " に書き込めません。", error);
    if (std::rename(temp.Path().c_str(), output.c_str()) != 0) {
        const bool restored = hadOrigin ? WriteWhole(originPath, oldOrigin) : ::unlink(originPath.c_str()) == 0;
        return Fail(output + " を置き換えられません。" + (restored ? "" : originPath + " を元に戻せませんでした。"), error);
    }
    temp.Keep();
    return true;
}

}  // namespace sfm
