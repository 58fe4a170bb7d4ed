#include "sfm/SfmConvert.h"

#include "platform/ChildProcess.h"

#include <filesystem>

namespace sfm {

const char* const kConvertProgram = "openMVG_main_ConvertSfM_DataFormat";

std::string ConvertProgramPath(const std::string& toolFolder)
{
    if (toolFolder.empty())
        return kConvertProgram;
    return toolFolder.back() == '/' ? toolFolder + kConvertProgram : toolFolder + "/" + kConvertProgram;
}

bool ConvertSfmData(const std::string& program, const std::string& input, const std::string& output,
                    const std::vector<std::string>& parts, std::string* error)
{
    auto fail = [&](const std::string& why) {
        if (error)
            *error = why;
        return false;
    };
    std::error_code ec;
    // A stale output would pass for the converter's own when it fails without a word.
    std::filesystem::remove(output, ec);
    std::vector<std::string> args = {"-i", input, "-o", output};
    args.insert(args.end(), parts.begin(), parts.end());
    platform::ChildProcess child;
    if (!child.Start(program, args))
        return fail(program + " could not be started");
    child.WaitFor(-1);
    if (!child.Exited())
        return fail(program + " was ended by a signal");
    if (child.ExitCode() != 0)
        return fail(program + " ended with code " + std::to_string(child.ExitCode()));
    if (!std::filesystem::is_regular_file(output, ec))
        return fail(program + " wrote no " + output);
    return true;
}

}  // namespace sfm
