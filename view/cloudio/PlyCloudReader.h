// Reading the vertices of a PLY file (ASCII or binary, float or double coordinates, lists and
// other elements anywhere) as a cloud.
#pragma once

#include "view/cloudio/CloudTypes.h"

#include <optional>
#include <string>

namespace cloudio {

// Loads the vertices with their colours (red, green, blue; black when the file has none),
// centred, with the offset. Binary rows of one length are read on every core; rows with lists
// one after the other, and then the result names the file (plySource) so that a save can copy
// its rows. A file that cannot be read, is not a PLY point file, declares more rows than it
// holds or has a value single precision cannot hold (also once the first vertex is subtracted)
// gives "点群ファイルの読み込みに失敗しました" and nullopt, so that the caller keeps the cloud it has.
std::optional<LoadedCloud> LoadPlyCloud(const std::string& path);

struct LoadProgress;
enum class PlyLoad { Loaded, Failed, Cancelled };

// The same load without the message, for a worker thread: counts the vertex rows read into
// progress (its total set first) and stops with Cancelled soon after its cancel is set.
PlyLoad ReadPlyCloud(const std::string& path, LoadedCloud& out, LoadProgress* progress);

}  // namespace cloudio
