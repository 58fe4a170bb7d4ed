// The reconstruction's own converter of scene files (binary <-> JSON), run directly as a
// child process: the format of each file follows its extension (".bin", ".json").
#pragma once

#include <string>
#include <vector>

namespace sfm {

extern const char* const kConvertProgram;  // "openMVG_main_ConvertSfM_DataFormat"

// The converter in toolFolder (a folder path, '/' added when missing), or its bare name,
// looked up on PATH, when toolFolder is empty.
std::string ConvertProgramPath(const std::string& toolFolder);

// Runs program -i input -o output [parts...] (parts such as "-E" for the poses only) and
// waits. False with a message when it cannot start, ends other than with 0, or leaves no
// output file.
bool ConvertSfmData(const std::string& program, const std::string& input, const std::string& output,
                    const std::vector<std::string>& parts, std::string* error);

}  // namespace sfm
