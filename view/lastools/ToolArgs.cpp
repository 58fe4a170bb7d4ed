/*
 * Parses the converters' shared command line into ToolArgs and prints their error messages.
 * Options are read left to right, and a later -i, -o or -parse replaces an earlier one. Each
 * parsing error stops the scan at once with a message, and the input and output options are
 * checked only after every argument is read.
 */
#include "view/lastools/ToolArgs.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace las {

bool ParseToolArgs(int argc, char** argv, bool allowScale, ToolArgs& args, std::string& error)
{
    for (int i = 1; i < argc; ++i) {
        const std::string opt = argv[i];
        // value advances i past the option's argument, so that argument is never read as an option
        // itself.
        auto value = [&](std::string& out) {
            if (i + 1 >= argc) {
                error = "option " + opt + " needs a value";
                return false;
            }
            out = argv[++i];
            return true;
        };
        if (opt == "-i") {
            if (!value(args.input))
                return false;
        } else if (opt == "-o") {
            if (!value(args.output))
                return false;
        } else if (opt == "-parse") {
            if (!value(args.parse))
                return false;
            // The letters may come in any order and may repeat; an empty list is refused.
            if (args.parse.empty() || args.parse.find_first_not_of("xyzRGB") != std::string::npos) {
                error = "-parse takes the letters x, y, z, R, G and B only";
                return false;
            }
        } else if (opt == "-set_scale" && allowScale) {
            // Three more arguments, argv[i+1] to argv[i+3], must exist.
            if (i + 3 >= argc) {
                error = "-set_scale needs three values";
                return false;
            }
            for (double& s : args.scale) {
                char* end = nullptr;
                s = std::strtod(argv[++i], &end);
                // Trailing text, an empty value (parsed as 0), zero, negatives, NaN and infinity
                // are all rejected.
                if (*end != '\0' || !(s > 0.0) || !std::isfinite(s)) {
                    error = "-set_scale needs three positive numbers";
                    return false;
                }
            }
        } else {
            error = "unknown option " + opt;
            return false;
        }
    }
    if (args.input.empty() || args.output.empty()) {
        error = "usage: -i input -o output -parse xyzRGB";
        return false;
    }
    return true;
}

int Fail(const char* tool, const std::string& message, int code)
{
    std::fprintf(stderr, "%s: %s\n", tool, message.c_str());
    return code;
}

int RefuseLaz(const char* tool, const std::string& path)
{
    // Exit code 2 sets this refusal apart from the default failure code 1.
    return Fail(tool, path + ": LAZ (compressed LAS) is not supported; it needs LAStools", 2);
}

}  // namespace las
