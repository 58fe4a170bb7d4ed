#include "project/LocalOrigin.h"

#include "project/FileUtil.h"
#include "project/PathHelpers.h"
#include "project/ProjectData.h"
#include "platform/Services.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>

bool ParseLocalOrigin(const std::string& text, std::array<double, 3>& origin)
{
    std::array<double, 3> v{};
    std::istringstream in(text);
    std::string line;
    std::size_t n = 0;
    while (std::getline(in, line)) {
        const std::size_t first = line.find_first_not_of(" \t\r");
        if (first == std::string::npos)
            continue;  // blank lines, a trailing one among them
        if (n == 3)
            return false;
        const char* start = line.c_str() + first;
        char* end = nullptr;
        errno = 0;
        const double value = std::strtod(start, &end);
        if (end == start || errno == ERANGE || !std::isfinite(value))
            return false;
        for (; *end; ++end)
            if (*end != ' ' && *end != '\t' && *end != '\r')
                return false;
        v[n++] = value;
    }
    if (n != 3)
        return false;
    origin = v;
    return true;
}

std::string FormatLocalOrigin(const std::array<double, 3>& origin)
{
    std::string text;
    for (double value : origin) {
        char line[64];
        std::snprintf(line, sizeof line, "%.8f\n", value);
        text += line;
    }
    return text;
}

std::string CProjectData::GetLocalOriginPath() const
{
    if (paths.reconstructionDir.empty())
        return std::string();
    return JoinPath(paths.reconstructionDir, kLocalOriginFileName);
}

int CProjectData::ReadLocalOrigin()
{
    localOrigin = {0.0, 0.0, 0.0};
    const std::string path = GetLocalOriginPath();
    if (path.empty())
        return 0;
    std::error_code ec;
    if (!std::filesystem::exists(path, ec))
        return 0;
    // Three numbers take a few dozen bytes; anything large is not such a file.
    std::string text;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec || size > 4096 || !ReadWholeFile(path, text))
        text = "?";
    if (!ParseLocalOrigin(text, localOrigin)) {
        // Coordinates shifted by an unknown amount would be shown as if they were right.
        platform::Message(path + "\n座標の原点を読めません。座標はツールの座標系で表示されます。");
        return -1;
    }
    return 1;
}
