// Reading point clouds from text files (one point per line) and from LAS files, which the
// LAS tool beside the program converts to text first.
#pragma once

#include "view/cloudio/CloudTypes.h"
#include "platform/Progress.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace cloudio {

// When colour values count as 16-bit (and are shifted down by 8 bits).
enum class ColourDepthRule {
    RedAtLeast256,     // text files: the red value decides for the point
    AnyAbove255,       // any of the three channels above 255 decides for the point
    SixteenBit,        // every point: the LAS import decides once for the whole file
};

struct TextImportSettings {
    int fields = 6;                    // 6: x, y, z, r, g, b; 3: x, y, z, then coloured by height
    unsigned skipLines = 0;            // lines dropped after the first line of a file
    unsigned skipColumnFrom = 0;       // 1-based columns removed, both ends included; 0: none
    unsigned skipColumnTo = 0;
    bool survey = false;               // the first column is y (north), the second x
    // The first line of a file is dropped as a header unless its fields read as a point's
    // numbers; false for the LAS tool's output, which has no header.
    bool firstLineMayBeHeader = true;
    ColourDepthRule colourDepth = ColourDepthRule::RedAtLeast256;
    std::size_t blockBytes = 0;        // bytes parsed per step between progress reports; 0: default
};

// One progress per file; a cancelled progress ends only the file being read.
using ProgressFactory = std::function<std::unique_ptr<platform::IProgress>(const std::string& path)>;

// Reads the files in order into one cloud, centred, with its offset. Lines are parsed in
// large blocks on every core; the points keep the order of the files and lines.
// A file that cannot be opened is reported and skipped; nullopt when none could be read.
// A line with too few fields (a blank line too) or a field that holds no number ends the
// whole import with a message and nullopt. Cancel keeps the points read so far.
std::optional<LoadedCloud> ImportTextCloud(const std::vector<std::string>& paths,
                                           const TextImportSettings& settings,
                                           const ProgressFactory& progress = {});

// Converts with AppDir() + "lastools/las2txt64" in a private scratch folder, reads every
// converted point (the tool writes no header) and removes the exchange file. A tool that
// cannot start or fails gives "点群ファイルの読み込みに失敗しました" and nullopt.
std::optional<LoadedCloud> ImportLasCloud(const std::string& lasPath, const ProgressFactory& progress = {});

}  // namespace cloudio
