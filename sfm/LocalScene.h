// Reading a pipeline step's scene and writing it back in a local frame: the scene file in any
// form the converter knows (".json" read as it is), and the scene with the origin it was moved
// by, put in place together so that a failure leaves both files as they were.
#pragma once

#include <Eigen/Core>

#include <string>

namespace platform {
class ScratchFolder;
}

namespace sfm {

class SfmData;

// input read through the converter of toolFolder (see ConvertProgramPath) unless it is ".json",
// whole: the check of what the converter writes back compares the observations too.
bool LoadScene(const std::string& input, const std::string& toolFolder, const platform::ScratchFolder& scratch,
               SfmData* scene, std::string* error);

// The scene to output (through the converter unless ".json") and origin to
// "local_frame_origin.txt" in output's folder. What was written is read back and compared with
// the scene before it takes the old one's place; on any failure both files stay as they were.
bool WriteLocalScene(const SfmData& scene, const Eigen::Vector3d& origin, const std::string& output,
                     const std::string& toolFolder, const platform::ScratchFolder& scratch, std::string* error);

}  // namespace sfm
