// The fourteen folder and file paths of a project and of the installation's tools.
#pragma once

#include <string>

struct ProjectPaths {
    std::string projectFile;        // the ".tvp" file
    std::string workspaceDir;
    std::string inputDir;           // the photos
    std::string outputDir;
    std::string matchesDir;         // output/matches
    std::string reconstructionDir;  // output/reconstruction_sequential
    std::string mvsDir;             // output/mvs
    std::string cameraDatabase;     // sys/sensor_width_camera_database.txt
    std::string mvgBinDir;          // openMVG tool folder, trailing '/'
    std::string mvsBinDir;          // openMVS tool folder, trailing '/'
    std::string viewPositionFile;
    std::string appDir;             // program folder, trailing '/'
    std::string kestraPath;
    std::string velmarPath;

    // Forgets the project; the tool folders and the Kestra and Velmar paths belong to the
    // installation and stay.
    void Clear()
    {
        std::string mvg = mvgBinDir, mvs = mvsBinDir, kestra = kestraPath, velmar = velmarPath;
        *this = ProjectPaths();
        mvgBinDir = mvg;
        mvsBinDir = mvs;
        kestraPath = kestra;
        velmarPath = velmar;
    }
};
