// "local_frame_origin.txt": the origin subtracted from a scene that is kept in a local frame
// (three numbers on three lines, x, y and z), which is added back wherever coordinates are
// shown.
#pragma once

#include <Eigen/Core>

#include <string>

namespace sfm {

extern const char* const kLocalOriginFileName;  // "local_frame_origin.txt"

// False when the file is missing or does not start with three finite numbers.
bool ReadLocalOrigin(const std::string& path, Eigen::Vector3d* origin);
// Written whole or not at all, every digit kept.
bool WriteLocalOrigin(const std::string& path, const Eigen::Vector3d& origin);

}  // namespace sfm
