// "local_frame_origin.txt" in the reconstruction folder: the point that the registration
// steps subtracted from the scene so that the dense reconstruction works near the origin,
// three numbers on three lines (x, y, z). Every file the tools write after that step is in
// this local frame; the program adds the origin back wherever coordinates are shown or
// exported. Without the file the tools' frame is the user's frame.
#pragma once

#include <array>
#include <string>

inline constexpr const char* kLocalOriginFileName = "local_frame_origin.txt";

// Three finite numbers, one per line, leading and trailing blanks allowed, LF or CR LF; false
// for anything else (origin then unchanged).
bool ParseLocalOrigin(const std::string& text, std::array<double, 3>& origin);
// The file's text: each number with 8 decimals on its own line.
std::string FormatLocalOrigin(const std::array<double, 3>& origin);
