// The whole state of one photogrammetry project while the program runs: its folders, the
// calculation settings, the pipeline command lines, the photo list, the GCPs with their
// observations and the camera poses of the last reconstruction. The document holds one by
// value and resets it on New and Open.
//
// A photo is identified everywhere by its index in the photo list; every change of the list
// renumbers the observations that refer to it.
//
// The members are defined by topic: ProjectData.cpp (GCPs and photos), PipelineConfig.cpp
// (tool configuration, command file, folders), ProjectFile.cpp (".tvp"), GcpFiles.cpp (GCP
// files and camera poses), CameraSensor.cpp and ArMarkers.cpp (camera sensor lookup, ArUco
// markers) and PipelineRun.cpp (the run).
#pragma once

#include "project/CameraPose.h"
#include "project/GcpPoint.h"
#include "project/Point2D.h"
#include "project/ProjectPaths.h"

#include <array>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace platform {
class IProgress;
}
class IProjectDocument;
class ILogSink;
struct ArMarkerTally;
struct ArMarkerTimeLimit;
class CProgressDialog;

class CProjectData {
public:
    // What the pipeline does with one expanded command line.
    enum class StepRule { Run, Skip, StopHere };

    // ---- Fields -------------------------------------------------------------------------
    ProjectPaths paths;
    int makeSurface = 0;       // build and texture the mesh
    int resume = 0;            // continue a previous run from its meshing step
    int useExifGps = 0;        // georeference by the photos' GPS instead of GCPs
    int coordinateSystem = 0;  // 0 ECEF, n plane rectangular zone n (stored as read: no range test)
    int density = 1;           // 0 high, 1 middle, 2 low (stored as read: no range test)
    // Left by the camera sensor lookup. Until one has run, "%f_option%" stays empty.
    int exifUsable = 1;
    int pixelWidth = 0;
    int showConsole = 0;
    std::vector<std::string> pipelineCommands;  // placeholders unexpanded
    ILogSink* log = nullptr;                    // the last run's log, kept after it
    CProgressDialog* progress = nullptr;        // the run's dialog; null outside a run
    std::map<int, GcpPoint> gcps;               // by GCP number
    std::vector<std::string> images;            // full paths of the photos
    std::vector<CameraPose> cameraPoses;       // in the user's frame (local origin added)
    // What the registration steps subtracted from the scene ("local_frame_origin.txt"); zero
    // when the file is missing. Read by ReadLocalOrigin.
    std::array<double, 3> localOrigin{0.0, 0.0, 0.0};

    // ---- Document and reset -------------------------------------------------------------
    void SetDocument(IProjectDocument* document) { document_ = document; }
    IProjectDocument* GetDocument() const { return document_; }
    // Empties GCPs, photos, poses and the project's paths; density back to 1. The other
    // settings and the command list stay until a project file or a dialog sets them.
    void Reset();

    // ---- GCPs and photos ----------------------------------------------------------------
    void SetObservation(int photo, int gcp, const CPoint2D& point);
    void RemoveObservation(int photo, int gcp);
    // The GCP observed in photo nearest to point, strictly within radius; -1 when none.
    int FindNearestObservation(int photo, const CPoint2D& point, int radius) const;
    int CountImageGcps(int photo) const;
    // Drops GCPs with negative numbers and observations of photos outside the list.
    // 1 when an observation was removed.
    int PurgeInvalidGcps();
    // Fills the photo list from the input folder: names ending ".jpg" (any case), then, when
    // there was one, names ending ".jpeg" (any case); each group in byte order.
    void ListImages();
    // Brings the photos of the list into the input folder (after the photo selection).
    void CopyImagesToWorkspace();
    // Re-lists the input folder; the observations follow their photos to the new indexes.
    void RelistImagesKeepGcps();
    void RemoveImage(int photo);
    // output/mvs/scene_dense.ply; empty while the output folder is unknown.
    std::string GetDenseCloudPath() const;

    // ---- Tool configuration, command file, folders --------------------------------------
    // Reads program folder + "sys/config.txt". 1 when both tool folders are set afterwards.
    int ReadToolConfig();
    // Reads program folder + "sys/_sfmPipeline.txt": the number of commands, or -1 (with a
    // message) when the file cannot be opened.
    int ReadPipelineFile();
    // A placeholder of the command file and what it stands for now. An option placeholder
    // standing alone as an argument gives the words of its value (none when empty).
    struct Placeholder {
        const char* name;
        std::string value;
        bool options;
    };
    std::vector<Placeholder> Placeholders() const;
    // Command n with its placeholders replaced in one pass (a value is never expanded again),
    // as the log shows it; empty when n is out of range.
    std::string ExpandCommand(int n) const;
    // Command n as the program and arguments a step is started with: the command file's line
    // is split first and the placeholders are replaced inside each argument.
    std::vector<std::string> ExpandCommandArgs(int n) const;
    // True when the merge step runs to fit the result to the GCPs: without EXIF GPS and with
    // at least three GCPs.
    bool FitsToGcps() const { return useExifGps == 0 && gcps.size() >= 3; }
    // The rule of a command by the project's switches (not the resume rule). Given the
    // command file's line, so that no folder name decides which steps run.
    StepRule ClassifyStep(const std::string& command) const;
    // The commands that a calculation would run (re-reads the command file), each argument
    // quoted for a POSIX shell, for the batch file.
    std::vector<std::string> BuildCommandList();
    void DeriveDefaultDirectories();
    void PrepareDirectories();
    void CleanPreviousResults();
    // Deletes the regular files directly in folder except the one named keepName.
    static void DeleteFilesExcept(const std::string& folder, const std::string& keepName);
    int HasSceneMvs() const;

    // ---- Project file -------------------------------------------------------------------
    int SaveProjectFile(int askAlways);
    int WriteProjectJson();
    int ReadProjectFile(const std::string& path);
    int ReadLegacyProject(const std::string& path);
    int ReadProjectJson(const std::string& path);

    // ---- GCP files and camera poses -----------------------------------------------------
    // mode 0: "gcp_i.json" from the GCP map; mode 1: "gcp_o.json" from a renumbered copy.
    // 0 when the file could not be written; 1 otherwise (also when there was nothing to write).
    int WriteGcpJson(int mode);
    void ReadGcpJson();
    // The camera poses of "extrinsics.json", with the local origin added to their centres.
    int ReadExtrinsicsJson();

    // ---- Local origin (LocalOrigin.cpp) -----------------------------------------------------
    // reconstruction/local_frame_origin.txt; empty while the folder is unknown.
    std::string GetLocalOriginPath() const;
    // Sets localOrigin from the file: 1 when read, 0 without a file (origin zero), -1 with a
    // message when the file cannot be read as three numbers (origin zero).
    int ReadLocalOrigin();

    // ---- Camera sensor and GCP markers (CameraSensor.cpp, ArMarkers.cpp) -------------------
    // Reads the first photo's EXIF, sets exifUsable (and pixelWidth when the EXIF cannot be
    // used) and makes sure the camera sensor database names the camera, appending an entry
    // when it does not. 1 when the camera is in the database afterwards, else 0; a
    // calculation goes on whatever the result.
    int LookupCameraSensor();
    // Searches every photo for ArUco markers (4 x 4, 100 ids) and stores the centre of each
    // marker with id 0 to 15 as the observation of that GCP in that photo. The photos are
    // searched by worker processes on every core (ArMarkerSearch.h) and stored in photo order.
    // markersFound runs after each photo in which something was found; photos that cannot be
    // searched are skipped; tally, when given, counts what was stored and lists the skipped
    // photos. limit: how long a photo's search may take (nullptr: the usual limit). 1 when
    // cancelled (at once: every photo whose search has ended keeps its observations, the ones
    // still being searched are dropped), 0 when every photo was searched.
    int DetectArMarkers(platform::IProgress& progress, const std::function<void()>& markersFound,
                        ArMarkerTally* tally = nullptr, const ArMarkerTimeLimit* limit = nullptr);

    // ---- The run (PipelineRun.cpp, in the library tovak_project_ui) -----------------------
    // Runs the pipeline command file's steps with the progress dialog, the log sink and the
    // run log file; 0 when there was nothing to run (or a run is already going on) or when a
    // step's program cannot be started (then after a message naming it, with nothing
    // deleted), else 1 after the closing message.
    int RunCalculation(ILogSink* logSink);
    // The indexes of the commands a run would run, by the resume rule and the switches.
    std::vector<int> StepsToRun(bool resuming) const;
    // True when the program of every step can be started; else false after a message that
    // names the first missing program per tool folder and the sys/config.txt key to set.
    bool CheckStepPrograms(const std::vector<int>& steps) const;
    // One step to its end: its exit code, -1 when cancelled (or exit status 255), 1 when it
    // could not start or died by a signal. Its output goes to the log sink as it comes when
    // showWindow is set, else only its last lines when it fails.
    int RunCommandWait(const std::string& commandLine, bool showWindow);
    // The same with the program and its arguments already apart.
    int RunCommandWait(std::vector<std::string> args, bool showWindow);
    // One log entry per line of text, in the log sink and the run's log file.
    void AppendLog(const std::string& text);

private:
    IProjectDocument* document_ = nullptr;
};
