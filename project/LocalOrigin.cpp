// The project's local origin: what the registration steps subtracted from the scene
// ("local_frame_origin.txt" in the reconstruction folder). Every file the tools write after
// that step is in the local frame; the program adds the origin back wherever coordinates are
// shown or exported. Without the file the tools' frame is the user's frame.
#include "project/ProjectData.h"

#include "platform/Services.h"
#include "project/PathHelpers.h"
#include "sfm/LocalOrigin.h"

#include <filesystem>

std::string CProjectData::GetLocalOriginPath() const
{
    if (paths.reconstructionDir.empty())
        return std::string();
    return JoinPath(paths.reconstructionDir, sfm::kLocalOriginFileName);
}

int CProjectData::ReadLocalOrigin()
{
    localOrigin = {0.0, 0.0, 0.0};
    const std::string path = GetLocalOriginPath();
    std::error_code ec;
    if (path.empty() || !std::filesystem::exists(path, ec))
        return 0;
    Eigen::Vector3d origin;
    if (!sfm::ReadLocalOrigin(path, &origin)) {
        // Coordinates shifted by an unknown amount would be shown as if they were right.
        platform::Message(path + "\n座標の原点を読めません。座標はツールの座標系で表示されます。");
        return -1;
    }
    localOrigin = {origin.x(), origin.y(), origin.z()};
    return 1;
}
