// The reconstruction's own converter of scene files (binary <-> JSON), run directly as a
// child process: the format of each file follows its extension (".bin", ".json").
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sfm {

extern const char* const kConvertProgram;  // "openMVG_main_ConvertSfM_DataFormat"

// The converter in toolFolder (a folder path, '/' added when missing), or its bare name,
// looked up on PATH, when toolFolder is empty.
std::string ConvertProgramPath(const std::string& toolFolder);

// When a converter that has not ended counts as hung.
struct ConvertLimits {
    // Neither it nor anything it started used processor time, nor did it write output, for
    // this long.
    int quietMs = 10000;
    std::int64_t totalMs = 0;  // ran this long; 0: ten minutes and a second per megabyte of input
};

// Runs program -i input -o output [parts...] (parts such as "-E" for the poses only) in the
// caller's process group, so that ending the caller's group ends the converter too, and waits.
// False with a message when it cannot start, ends other than with 0, leaves no output or an
// empty one, hangs, or when a stop signal arrives (platform/StopSignal.h); the converter is then
// ended at once with all it started.
bool ConvertSfmData(const std::string& program, const std::string& input, const std::string& output,
                    const std::vector<std::string>& parts, std::string* error,
                    const ConvertLimits& limits = ConvertLimits());

}  // namespace sfm
