// A program folder for tests of the calculation: sys/config.txt points both tool folders at
// a folder of stand-in tools (tovak_standin_tool linked under the tools' names), GcpMarge
// and Skivra lie in the program folder itself beside the real GpsRegistration, and the
// stand-ins record each step they run.
// In force (AppDir and the record file) for the object's lifetime.
#pragma once

#include "platform/Services.h"
#include "support/TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

class StandinInstall {
public:
    // root: an existing folder with a trailing '/'.
    explicit StandinInstall(const std::string& root)
        : appDir(root + "app/"), toolDir(root + "tools/"), recordFile(root + "steps.txt")
    {
        namespace fs = std::filesystem;
        fs::create_directories(appDir + "sys");
        fs::create_directories(toolDir);
        for (const char* name : {"openMVG_main_SfMInit_ImageListing", "openMVG_main_ComputeFeatures",
                                 "openMVG_main_PairGenerator", "openMVG_main_ComputeMatches",
                                 "openMVG_main_GeometricFilter", "openMVG_main_SfM",
                                 "openMVG_main_geodesy_registration_to_gps_position",
                                 "openMVG_main_ConvertSfM_DataFormat", "openMVG_main_openMVG2openMVS",
                                 "DensifyPointCloud", "ReconstructMesh", "TextureMesh"})
            fs::create_symlink(ToolBinary(), toolDir + name);
        fs::create_symlink(ToolBinary(), appDir + "GcpMarge");
        fs::create_symlink(ToolBinary(), appDir + "Skivra");
        // Our own GPS registration step runs for real, over the stand-ins' scene files.
        fs::create_symlink(InProgramFolder("GpsRegistration"), appDir + "GpsRegistration");
        WriteFileBytes(appDir + "sys/config.txt", "OPENMVG_BIN=" + toolDir + "\nOPENMVS_BIN=" + toolDir + "\n");
        platform::SetAppDirForTesting(appDir);
        setenv("TOVAK_STANDIN_RECORD", recordFile.c_str(), 1);
    }
    ~StandinInstall()
    {
        unsetenv("TOVAK_STANDIN_RECORD");
        platform::SetAppDirForTesting("");
    }
    StandinInstall(const StandinInstall&) = delete;
    StandinInstall& operator=(const StandinInstall&) = delete;

    static std::string ToolBinary()
    {
        const char* dir = std::getenv("TOVAK_TEST_BIN_DIR");
        return std::string(dir ? dir : ".") + "/tovak_standin_tool";
    }

    // A file of the build's program folder.
    static std::string InProgramFolder(const std::string& name)
    {
        const char* dir = std::getenv("TOVAK_BIN_DIR");
        return std::string(dir ? dir : ".") + "/" + name;
    }

    void WritePipeline(const std::string& text) const { WriteFileBytes(appDir + "sys/_sfmPipeline.txt", text); }
    // The pipeline command file the program ships with.
    void UseShippedPipeline() const { WritePipeline(ReadFileBytes(InProgramFolder("sys/_sfmPipeline.txt"))); }

    // Forgets the steps recorded so far.
    void ClearSteps() const { std::filesystem::remove(recordFile); }

    // One entry per step that ran: the tool's name, then its arguments.
    std::vector<std::vector<std::string>> Steps() const
    {
        std::vector<std::vector<std::string>> steps;
        std::istringstream in(ReadFileBytes(recordFile));
        for (std::string line; std::getline(in, line);) {
            std::vector<std::string> fields;
            std::istringstream parts(line);
            for (std::string field; std::getline(parts, field, '\t');)
                fields.push_back(field);
            steps.push_back(fields);
        }
        return steps;
    }
    std::vector<std::string> StepNames() const
    {
        std::vector<std::string> names;
        for (const auto& step : Steps())
            names.push_back(step.empty() ? std::string() : step.front());
        return names;
    }

    const std::string appDir;      // trailing '/'
    const std::string toolDir;     // trailing '/'
    const std::string recordFile;
};

}  // namespace testing_support
