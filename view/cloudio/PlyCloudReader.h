// Reading the vertices of a PLY file (ASCII or binary, float or double coordinates) as a cloud.
#pragma once

#include "view/cloudio/CloudTypes.h"

#include <optional>
#include <string>

namespace cloudio {

// Loads the vertices with their colours (red, green, blue; black when the file has none),
// centred, with the offset. Binary files are read on every core. A file that cannot be
// read or is not a PLY point file gives "点群ファイルの読み込みに失敗しました" and nullopt,
// so that the caller keeps the cloud it has.
std::optional<LoadedCloud> LoadPlyCloud(const std::string& path);

}  // namespace cloudio
