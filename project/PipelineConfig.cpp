// Tool configuration, pipeline command file, command expansion and the project's folders.
#include "project/ProjectData.h"

#include "platform/ChildProcess.h"
#include "platform/Services.h"
#include "project/FileUtil.h"
#include "project/PathHelpers.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Only spaces, tabs, vertical tabs and form feeds at the front are skipped; the rest of the line,
// trailing blanks included, is kept as it is.
std::string TrimLeadingWhite(const std::string& line)
{
    std::size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\v' || line[i] == '\f'))
        ++i;
    return line.substr(i);
}

std::string WithTrailingSlash(const std::string& folder)
{
    if (!folder.empty() && folder.back() == '/')
        return folder;
    return folder + "/";
}

// An empty path is false without asking the file system, and a file system error also counts as
// absent.
bool Exists(const std::string& path)
{
    std::error_code ec;
    return !path.empty() && fs::exists(path, ec);
}

// Makes one level only and ignores failure, so callers go on with a folder that may not exist; the
// order of calls in PrepareDirectories makes the parents first.
void CreateFolder(const std::string& folder)
{
    if (folder.empty())
        return;
    std::error_code ec;
    fs::create_directory(folder, ec);
}

// "-f <focal length in pixels>" for a photo without usable EXIF: 1.2 times its width.
std::string FocalOption(int exifUsable, int pixelWidth)
{
    if (exifUsable)
        return std::string();
    // A width of 4000 gives 4800.0 and "-f 4800"; a product outside int's range gives "-f 0"
    // instead of an undefined conversion.
    double f = pixelWidth * 1.2;
    int focal = (f > -2147483649.0 && f < 2147483648.0) ? static_cast<int>(f) : 0;
    return "-f " + std::to_string(focal);
}

// Densities 0 to 2 choose a maximum resolution; any other value gives an empty text, which
// ExpandCommandArgs turns into no argument at all.
std::string ResolutionOption(int density)
{
    switch (density) {
    case 0: return "--max-resolution 4000";
    case 1: return "--max-resolution 1280";
    case 2: return "--max-resolution 800";
    default: return std::string();
    }
}

}  // namespace

// The tool folders default to subfolders of the program folder. sys/config.txt can replace them;
// without that file the defaults stay and 0 is returned.
int CProjectData::ReadToolConfig()
{
    paths.appDir = platform::AppDir();
    paths.mvgBinDir = paths.appDir + "openMVG/";
    paths.mvsBinDir = paths.appDir + "openMVS/";
    std::vector<std::string> lines;
    if (!ReadTextLines(paths.appDir + "sys/config.txt", lines))
        return 0;
    for (const auto& raw : lines) {
        std::string line = TrimLeadingWhite(raw);
        // The key is the text before the first '=' and the value all after it, blanks included, so
        // "OPENMVG_BIN = /x" matches no key.
        std::size_t eq = line.find('=');
        if (eq == std::string::npos)
            continue;
        std::string key = line.substr(0, eq);
        std::string value = line.substr(eq + 1);
        if (key == "OPENMVG_BIN")
            paths.mvgBinDir = value;
        else if (key == "OPENMVS_BIN")
            paths.mvsBinDir = value;
        else if (key == "KESTRA_BIN")
            paths.kestraPath = value;
        else if (key == "VELMAR_BIN")
            paths.velmarPath = value;
    }
    // 1 only when both tool folders are non-empty; a line such as "OPENMVS_BIN=" empties one and
    // makes the result 0.
    return (!paths.mvgBinDir.empty() && !paths.mvsBinDir.empty()) ? 1 : 0;
}

int CProjectData::ReadPipelineFile()
{
    const std::string appDir = platform::AppDir();
    std::vector<std::string> lines;
    // On failure pipelineCommands keeps its earlier contents and -1 is returned, so the loop in
    // BuildCommandList does not run.
    if (!ReadTextLines(appDir + "sys/_sfmPipeline.txt", lines)) {
        platform::Message("コマンド設定ファイルが開けません", platform::MsgButtons::Ok, platform::MsgIcon::None);
        return -1;
    }
    std::vector<std::string> commands;
    for (const auto& raw : lines) {
        std::string line = TrimLeadingWhite(raw);
        // Everything from the first "//" is dropped, even when it is part of an argument. Lines
        // left blank are not counted, so step numbers count only real commands.
        std::size_t comment = line.find("//");
        if (comment != std::string::npos)
            line.erase(comment);
        if (!line.empty())
            commands.push_back(line);
    }
    pipelineCommands = std::move(commands);
    paths.cameraDatabase = appDir + "sys/sensor_width_camera_database.txt";
    // This count is the step count that BuildCommandList and RunCalculation loop over.
    return static_cast<int>(pipelineCommands.size());
}

std::vector<CProjectData::Placeholder> CProjectData::Placeholders() const
{
    // The options flag marks the two placeholders whose values are whole option texts;
    // ExpandCommandArgs splits those into words when they stand alone as an argument.
    return {{"%tovak_bin_dir%", paths.appDir, false},
            {"%mvg_bin_dir%", paths.mvgBinDir, false},
            {"%mvs_bin_dir%", paths.mvsBinDir, false},
            {"%input_dir%", paths.inputDir, false},
            {"%output_dir%", paths.outputDir, false},
            {"%matches_dir%", paths.matchesDir, false},
            {"%reconstruction_dir%", paths.reconstructionDir, false},
            {"%mvs_dir%", paths.mvsDir, false},
            {"%camera_file_params%", paths.cameraDatabase, false},
            {"%datum_number%", std::to_string(coordinateSystem), false},
            {"%f_option%", FocalOption(exifUsable, pixelWidth), true},
            {"%resolution%", ResolutionOption(density), true}};
}

namespace {

// One pass over text: a value that is put in is never searched again, so a folder whose name
// holds a placeholder's text arrives as it is.
std::string ExpandText(const std::string& text, const std::vector<CProjectData::Placeholder>& table)
{
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const CProjectData::Placeholder* hit = nullptr;
        // At a '%' the table is tried in order and the first name found there wins. A '%' that
        // matches no name is copied, and the scan moves on by one byte. For example,
        // "%input_dir%/a.jpg" with inputDir "/w/images" gives "/w/images/a.jpg".
        if (text[i] == '%')
            for (const auto& p : table)
                if (text.compare(i, std::strlen(p.name), p.name) == 0) {
                    hit = &p;
                    break;
                }
        if (hit) {
            out += hit->value;
            i += std::strlen(hit->name);
        } else {
            out += text[i++];
        }
    }
    return out;
}

}  // namespace

std::string CProjectData::ExpandCommand(int n) const
{
    // A step number out of range gives an empty text. The result is the single line used for
    // display; ExpandCommandArgs gives the words that actually run.
    if (n < 0 || n >= static_cast<int>(pipelineCommands.size()))
        return std::string();
    return ExpandText(pipelineCommands[n], Placeholders());
}

std::vector<std::string> CProjectData::ExpandCommandArgs(int n) const
{
    std::vector<std::string> args;
    if (n < 0 || n >= static_cast<int>(pipelineCommands.size()))
        return args;
    // Split before anything is put in: no folder name can move an argument's boundaries.
    const std::vector<Placeholder> table = Placeholders();
    for (const std::string& word : platform::SplitCommandLine(pipelineCommands[n])) {
        const Placeholder* option = nullptr;
        for (const auto& p : table)
            if (p.options && word == p.name)
                option = &p;
        if (option) {
            // The program's own option texts ("-f 4800", nothing) stand for their words.
            for (const std::string& part : platform::SplitCommandLine(option->value))
                args.push_back(part);
        } else {
            args.push_back(ExpandText(word, table));
        }
    }
    return args;
}

CProjectData::StepRule CProjectData::ClassifyStep(const std::string& cmd) const
{
    // Tests substrings of the raw command text. The GPS registration step is skipped when
    // useExifGps is 0, GcpMarge is skipped unless FitsToGcps, and the mesh step ends the list when
    // makeSurface is 0.
    auto has = [&cmd](const char* text) { return cmd.find(text) != std::string::npos; };
    if (useExifGps == 0 && has("openMVG_main_geodesy_registration_to_gps_position"))
        return StepRule::Skip;
    if (has("GcpMarge") && !FitsToGcps())
        return StepRule::Skip;
    if (makeSurface == 0 && has("ReconstructMesh scene_dense.mvs"))
        return StepRule::StopHere;
    return StepRule::Run;
}

std::vector<std::string> CProjectData::BuildCommandList()
{
    std::vector<std::string> list;
    int n = ReadPipelineFile();
    for (int i = 0; i < n; ++i) {
        // Steps are told by the command file's own text, never by the folder names put in.
        StepRule rule = ClassifyStep(pipelineCommands[i]);
        if (rule == StepRule::StopHere)
            break;
        if (rule == StepRule::Run)
            list.push_back(platform::JoinForShell(ExpandCommandArgs(i)));
    }
    return list;
}

void CProjectData::DeriveDefaultDirectories()
{
    // Without a project file there is nothing to derive from: no folder is placed at the
    // root of the file system.
    if ((paths.outputDir.empty() || !Exists(paths.outputDir)) && !paths.projectFile.empty()) {
        paths.workspaceDir = WorkspaceFromProjectPath(paths.projectFile);
        paths.outputDir = JoinPath(paths.workspaceDir, "outReconstruction");
    }
    if ((paths.inputDir.empty() || !Exists(paths.inputDir)) && !paths.workspaceDir.empty())
        paths.inputDir = JoinPath(paths.workspaceDir, "images");
}

void CProjectData::PrepareDirectories()
{
    DeriveDefaultDirectories();
    // Workspace first, then output, then its subfolders: each CreateFolder makes one level, so a
    // parent that does not exist yet would make the child fail.
    CreateFolder(paths.workspaceDir);
    CreateFolder(paths.outputDir);
    // Without an output folder the subfolders are cleared, so their placeholders expand to empty
    // and HasSceneMvs gives 0.
    if (paths.outputDir.empty()) {
        paths.matchesDir.clear();
        paths.reconstructionDir.clear();
        paths.mvsDir.clear();
    } else {
        std::string out = WithTrailingSlash(paths.outputDir);
        paths.matchesDir = out + "matches";
        paths.reconstructionDir = out + "reconstruction_sequential";
        paths.mvsDir = out + "mvs";
        CreateFolder(paths.matchesDir);
        CreateFolder(paths.reconstructionDir);
        CreateFolder(paths.mvsDir);
    }
    CreateFolder(paths.inputDir);
}

void CProjectData::CleanPreviousResults()
{
    if (paths.outputDir.empty())
        return;
    std::string out = WithTrailingSlash(paths.outputDir);
    // gcp_i.json in the matches folder survives; reconstruction_sequential and mvs lose every
    // regular file they hold.
    DeleteFilesExcept(out + "matches/", "gcp_i.json");
    DeleteFilesExcept(out + "reconstruction_sequential/", "");
    DeleteFilesExcept(out + "mvs/", "");
}

void CProjectData::DeleteFilesExcept(const std::string& folder, const std::string& keepName)
{
    DeleteRegularFilesIn(folder, [&keepName](const std::string& name) { return name == keepName; });
}

int CProjectData::HasSceneMvs() const
{
    // RunCalculation resumes at the mesh step only when this gives 1, that is, when mvs/scene.mvs
    // exists.
    if (paths.mvsDir.empty())
        return 0;
    return Exists(JoinPath(paths.mvsDir, "scene.mvs")) ? 1 : 0;
}
