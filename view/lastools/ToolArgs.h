// Command-line options shared by the two converters.
#pragma once

#include <string>

namespace las {

struct ToolArgs {
    std::string input;           // -i
    std::string output;          // -o
    std::string parse = "xyz";   // -parse: letters x y z R G B, one column each
    double scale[3] = {0.01, 0.01, 0.01};  // -set_scale (txt2las64 only)
};

// False with a message for an unknown option, a missing value or a bad -parse letter.
bool ParseToolArgs(int argc, char** argv, bool allowScale, ToolArgs& args, std::string& error);

// Message on standard error; returns the exit code.
int Fail(const char* tool, const std::string& message, int code = 1);

// Exit code and message for compressed input or output, which needs LAStools itself.
int RefuseLaz(const char* tool, const std::string& path);

}  // namespace las
