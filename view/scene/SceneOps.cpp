// Scene helpers that need neither PCL nor VTK.
#include "view/scene/Scene.h"

#include "view/cloudio/ObjMesh.h"

#include <cstdio>

namespace scene {

// Prepares the mesh first and shows it only when preparation returns a result; otherwise nothing
// is shown and false is returned, with error handed to PrepareTextureMesh.
bool IScene::AddTextureMesh(cloudio::TexturedMesh mesh, std::string& error)
{
    PreparedMeshPtr ready = PrepareTextureMesh(std::move(mesh), error);
    if (!ready)
        return false;
    ShowTextureMesh(std::move(ready));
    return true;
}

void ShiftLineSets(LineSetMap& sets, const Vec3d& shift)
{
    for (auto& entry : sets)
        for (Polyline3& line : entry.second.lines)
            for (LinePoint3& p : line) {
                // Each coordinate is shifted in place, subtracting in double and then narrowing
                // back to float.
                p.x = static_cast<float>(p.x - shift[0]);
                p.y = static_cast<float>(p.y - shift[1]);
                p.z = static_cast<float>(p.z - shift[2]);
            }
}

std::string PointLabel(const LinePoint3& local, const Vec3d& offset)
{
    // snprintf truncates any longer output to fit this buffer.
    char text[128];
    std::snprintf(text, sizeof text, "x:%.3f y:%.3f z:%.3f", local.y + offset[1], local.x + offset[0],
                  local.z + offset[2]);
    return text;
}

std::string CameraLabel(const std::vector<std::string>& photos, int key)
{
    // Negative or too-large keys yield an empty label.
    if (key < 0 || key >= static_cast<int>(photos.size()))
        return std::string();
    const std::string& path = photos[static_cast<std::size_t>(key)];
    const std::size_t slash = path.find_last_of("/\\");
    std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    // Drops the last four characters, e.g. "dir/IMG_7.jpg" gives "IMG_7"; names of four or fewer
    // characters become empty.
    name.resize(name.size() > 4 ? name.size() - 4 : 0);
    return name;
}

}  // namespace scene
