// The project file ".tvp": compact JSON written by our own writer, and the older line-based
// form that begins with "[PROGRAM_NAME]", which is read but never written.
#include "project/ProjectData.h"

#include "platform/Services.h"
#include "project/FileUtil.h"
#include "project/JsonReader.h"
#include "project/JsonWriter.h"
#include "project/PathHelpers.h"
#include "project/ProjectDocument.h"
#include "project/TextHelpers.h"

#include <cfloat>
#include <cmath>
#include <filesystem>

namespace {

picojson::value Text(const std::string& s)
{
    return picojson::value(s);
}

// Flags are stored as the words TRUE and FALSE. The readers take exactly "TRUE" as 1 and any other
// text as 0.
std::string TrueFalse(int flag)
{
    return flag ? "TRUE" : "FALSE";
}

// A set is written as an array of polylines, each an array of [x, y, z] arrays, which is the shape
// ReadPolylines expects.
picojson::value PolylinesValue(const std::vector<Polyline3>& lines)
{
    picojson::array polylines;
    for (const auto& line : lines) {
        picojson::array points;
        for (const auto& p : line)
            points.push_back(picojson::value(picojson::array{JsonNumber(p.x), JsonNumber(p.y), JsonNumber(p.z)}));
        polylines.push_back(picojson::value(std::move(points)));
    }
    return picojson::value(std::move(polylines));
}

// Each annotation becomes an object with its text and its vertices as [x, y] pairs. The vertex ids
// are not written, and ReadAnnotation gives them 0 on reading.
picojson::value AnnotationsValue(const std::vector<Feature2D>& features)
{
    picojson::array list;
    for (const auto& f : features) {
        picojson::array vertices;
        for (const auto& v : f.vertex)
            vertices.push_back(picojson::value(picojson::array{JsonNumber(v.x), JsonNumber(v.y)}));
        picojson::object annotation;
        annotation["text"] = Text(f.text);
        annotation["vertex"] = picojson::value(std::move(vertices));
        list.push_back(picojson::value(std::move(annotation)));
    }
    return picojson::value(std::move(list));
}

// A line set's polylines; false when a polyline is no array or a point is not three
// numbers that fit a float.
bool ReadPolylines(const picojson::value& set, std::vector<Polyline3>& lines)
{
    if (!set.is<picojson::array>())
        return false;
    // Polylines read before a failure stay in lines; the caller returns 0 then without using them.
    for (const auto& polyline : set.get<picojson::array>()) {
        if (!polyline.is<picojson::array>())
            return false;
        Polyline3 line;
        for (const auto& point : polyline.get<picojson::array>()) {
            double xyz[3];
            if (!JsonNumbers(point, xyz, 3))
                return false;
            // The range test also fails for NaN, whose comparisons are all false, and for
            // infinities. A value such as 1e39, beyond a float's range, is refused too.
            for (double c : xyz)
                if (!(c >= -FLT_MAX && c <= FLT_MAX))
                    return false;
            line.push_back({static_cast<float>(xyz[0]), static_cast<float>(xyz[1]), static_cast<float>(xyz[2])});
        }
        lines.push_back(std::move(line));
    }
    return true;
}

// The folder that relative paths of the project file at path are taken from.
std::string ProjectFolder(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path absolute = std::filesystem::absolute(path, ec);
    // When the absolute path cannot be formed, the folder part of path as written is used.
    return ec ? FolderOfPath(path) : absolute.parent_path().string();
}

// A folder or file named by a project file. One that holds a control character is refused
// as not given: a NUL cuts it short for every system call, so the checks and the deletions
// of a run would reach another file. A relative one belongs to the project file's folder,
// so a moved project folder keeps its parts.
std::string PathFromProjectFile(const std::string& text, const std::string& projectFolder)
{
    // Example: a value holding a tab or a newline becomes empty, which the callers treat like a
    // folder that was not given.
    for (unsigned char c : text)
        if (c < 0x20 || c == 0x7F)
            return std::string();
    // An empty value stays empty, and one starting with '/' is taken as absolute. Anything else,
    // such as "images", is joined to the project file's folder.
    if (text.empty() || text.front() == '/')
        return text;
    return JoinPath(projectFolder, text);
}

bool ReadAnnotation(const picojson::value& item, Feature2D& feature)
{
    const picojson::array* vertices = JsonArray(item, "vertex");
    const std::string* text = JsonString(item, "text");
    // Both keys are required. A vertex that is not two numbers fails the whole annotation, and
    // each vertex is stored with id 0.
    if (!vertices || !text)
        return false;
    for (const auto& v : *vertices) {
        double xy[2];
        if (!JsonNumbers(v, xy, 2))
            return false;
        feature.vertex.emplace_back(xy[0], xy[1], 0);
    }
    feature.text = *text;
    return true;
}

// Appends the annotations of one list until the first malformed one; false then.
bool ReadAnnotations(const picojson::array& items, std::vector<Feature2D>* list)
{
    // With a null list every item is still checked, so a malformed file fails the same way with
    // and without a document. Annotations appended before the bad one stay in the list.
    for (const auto& item : items) {
        Feature2D feature;
        if (!ReadAnnotation(item, feature))
            return false;
        if (list)
            list->push_back(std::move(feature));
    }
    return true;
}

}  // namespace

int CProjectData::SaveProjectFile(int askAlways)
{
    // The dialog comes up when asked for or when the project has no file yet; otherwise the file
    // is rewritten where it is.
    if (askAlways || paths.projectFile.empty()) {
        std::string suggested;
        if (!paths.workspaceDir.empty()) {
            // Trailing slashes are trimmed so that the name comes from the last folder: a
            // workspace "/data/site/" suggests "site.tvp" inside that folder.
            std::string ws = paths.workspaceDir;
            while (ws.size() > 1 && ws.back() == '/')
                ws.pop_back();
            suggested = JoinPath(ws, FileNameFromPath(ws) + ".tvp");
        }
        std::string chosen;
        // A cancelled dialog or an empty choice returns 0 with nothing written and the project
        // path unchanged.
        if (!platform::Dialogs().SaveFile("名前を付けて保存", "Tovak Project Files (*.tvp);;All Files (*)",
                                          suggested, chosen) ||
            chosen.empty())
            return 0;
        // Only the file name is checked for a dot, so "notes.v2" stays as typed while "site"
        // becomes "site.tvp".
        if (FileNameFromPath(chosen).find('.') == std::string::npos)
            chosen += ".tvp";
        paths.projectFile = chosen;
    }
    // Without a workspace, one is derived from the project path and created. A creation error is
    // not reported, and the file is written anyway.
    if (paths.workspaceDir.empty()) {
        paths.workspaceDir = WorkspaceFromProjectPath(paths.projectFile);
        std::error_code ec;
        std::filesystem::create_directory(paths.workspaceDir, ec);
    }
    return WriteProjectJson();
}

int CProjectData::WriteProjectJson()
{
    // Without a project path nothing is written and 0 is returned.
    if (paths.projectFile.empty())
        return 0;
    picojson::object application;
    application["name"] = Text("Tovak");
    application["version"] = Text("155");

    picojson::object path;
    // These key names must match the ones ReadProjectJson looks up. Each path is written as it is
    // held, absolute or relative.
    path["dir_inputfiles"] = Text(paths.inputDir);
    path["dir_outpath"] = Text(paths.outputDir);
    path["dir_viewpos"] = Text(paths.viewPositionFile);
    path["dir_wrokspace"] = Text(paths.workspaceDir);

    // Numbers go out as strings because ReadProjectJson reads every CALC_SETTINGS value with
    // JsonString. resume is stored under sw_make_surface2.
    picojson::object calc;
    calc["num_density"] = Text(std::to_string(density));
    calc["num_jp_local_area"] = Text(std::to_string(coordinateSystem));
    calc["sw_make_surface"] = Text(TrueFalse(makeSurface));
    calc["sw_make_surface2"] = Text(TrueFalse(resume));
    calc["sw_use_exif_gps"] = Text(TrueFalse(useExifGps));

    picojson::object features;
    std::array<double, 3> offset{0, 0, 0};
    picojson::object features2d;
    // Without a document the offset stays zero and both annotation lists are written empty. The
    // reader accepts that and passes over a zero offset.
    if (document_) {
        offset = document_->GlobalOffset();
        for (const auto& [name, lines] : document_->LineSetsForFile())
            features[name] = PolylinesValue(lines);
        features2d["AREAS"] = AnnotationsValue(document_->Areas());
        features2d["DIMS"] = AnnotationsValue(document_->Dimensions());
    } else {
        features2d["AREAS"] = picojson::value(picojson::array());
        features2d["DIMS"] = picojson::value(picojson::array());
    }
    // The offset shares the FEATURES object with the line sets, which are keyed by name; the
    // reader tells it apart by this key.
    features["SHIFT_COORD"] =
        picojson::value(picojson::array{JsonNumber(offset[0]), JsonNumber(offset[1]), JsonNumber(offset[2])});
    picojson::object ortho;
    ortho["FEATURES2D"] = picojson::value(std::move(features2d));

    picojson::object root;
    root["APPLICATION"] = picojson::value(std::move(application));
    root["CALC_SETTINGS"] = picojson::value(std::move(calc));
    root["FEATURES"] = picojson::value(std::move(features));
    root["ORTHO_SETTINGS"] = picojson::value(std::move(ortho));
    root["PATH"] = picojson::value(std::move(path));
    // The result is 1 when WriteFileReplacing reports success, else 0.
    return WriteFileReplacing(paths.projectFile, SerializeJson(picojson::value(std::move(root)))) ? 1 : 0;
}

int CProjectData::ReadProjectFile(const std::string& path)
{
    // The legacy reader returns 0 for any file whose first line is not "[PROGRAM_NAME]", so every
    // other file goes to the JSON reader, including one that cannot be read.
    if (ReadLegacyProject(path) == 1)
        return 1;
    return ReadProjectJson(path);
}

int CProjectData::ReadLegacyProject(const std::string& path)
{
    std::vector<std::string> lines;
    if (!ReadTextLines(path, lines) || lines.empty() || lines[0] != "[PROGRAM_NAME]")
        return 0;
    // Line k (from 1); a line the file does not reach reads as empty.
    auto line = [&lines](std::size_t k) { return k <= lines.size() ? lines[k - 1] : std::string(); };
    const std::string folder = ProjectFolder(path);

    paths.workspaceDir = PathFromProjectFile(line(4), folder);
    std::error_code ec;
    if (!paths.workspaceDir.empty() && std::filesystem::is_directory(paths.workspaceDir, ec)) {
        paths.inputDir = PathFromProjectFile(line(6), folder);
        paths.outputDir = PathFromProjectFile(line(8), folder);
    } else {
        paths.workspaceDir = folder;
        paths.inputDir = JoinPath(folder, "images");
        paths.outputDir = JoinPath(folder, "outReconstruction");
    }
    makeSurface = line(10) == "TRUE" ? 1 : 0;
    useExifGps = (lines.size() >= 11 && line(12) == "TRUE") ? 1 : 0;
    coordinateSystem = lines.size() >= 13 ? AtoiSaturated(line(14)) : 0;
    // The folders named above are created as they are; only then does the file become the
    // project file (after a reset nothing is derived from an empty project path).
    PrepareDirectories();
    paths.projectFile = path;
    return 1;
}

int CProjectData::ReadProjectJson(const std::string& path)
{
    std::string text;
    // An unreadable file returns 0 with nothing changed, not even the project path.
    if (!ReadWholeFile(path, text))
        return 0;
    paths.projectFile = path;
    picojson::value root;
    if (!ParseJson(text, root))
        return 1;

    const picojson::value* application = JsonMember(root, "APPLICATION");
    // From here on, a 0 leaves every field already assigned as it is; the caller learns only that
    // the file was not read in full.
    if (!application || !JsonString(*application, "name") || !JsonString(*application, "version"))
        return 0;

    const picojson::value* pathSection = JsonMember(root, "PATH");
    if (!pathSection)
        return 0;
    // All four path keys are required and read in this order, so a missing one returns 0 after the
    // earlier ones were set. Each value goes through PathFromProjectFile, so a control character
    // gives an empty path.
    struct {
        const char* key;
        std::string* field;
    } const pathKeys[] = {{"dir_wrokspace", &paths.workspaceDir},
                          {"dir_inputfiles", &paths.inputDir},
                          {"dir_outpath", &paths.outputDir},
                          {"dir_viewpos", &paths.viewPositionFile}};
    const std::string folder = ProjectFolder(path);
    for (const auto& k : pathKeys) {
        const std::string* value = JsonString(*pathSection, k.key);
        if (!value)
            return 0;
        *k.field = PathFromProjectFile(*value, folder);
    }

    const picojson::value* calc = JsonMember(root, "CALC_SETTINGS");
    if (!calc)
        return 0;
    // sw_make_surface, sw_use_exif_gps and num_jp_local_area are required. sw_make_surface2 and
    // num_density are optional and keep their current values when absent.
    const std::string* s = JsonString(*calc, "sw_make_surface");
    if (!s)
        return 0;
    makeSurface = *s == "TRUE" ? 1 : 0;
    if ((s = JsonString(*calc, "sw_make_surface2")))
        resume = *s == "TRUE" ? 1 : 0;
    if (!(s = JsonString(*calc, "sw_use_exif_gps")))
        return 0;
    useExifGps = *s == "TRUE" ? 1 : 0;
    if (!(s = JsonString(*calc, "num_jp_local_area")))
        return 0;
    coordinateSystem = AtoiSaturated(*s);
    if ((s = JsonString(*calc, "num_density")))
        density = AtoiSaturated(*s);

    // Without a FEATURES object no lines are read. Each set is appended to what the document
    // already holds, and the first malformed set returns 0 after the earlier sets were appended.
    if (const picojson::object* features = JsonObject(root, "FEATURES")) {
        for (const auto& [name, set] : *features) {
            if (name == "SHIFT_COORD") {
                // The offset itself belongs to the cloud loaded later; the file's is the frame
                // of its line sets. One that is not three finite numbers is passed over, and so
                // is zero: a project saved while no cloud was shown holds that.
                double shift[3];
                if (JsonNumbers(set, shift, 3) && std::isfinite(shift[0]) && std::isfinite(shift[1]) &&
                    std::isfinite(shift[2]) && (shift[0] != 0 || shift[1] != 0 || shift[2] != 0) && document_)
                    document_->SetLineSetsFrame({shift[0], shift[1], shift[2]});
                continue;
            }
            std::vector<Polyline3> lines;
            if (!ReadPolylines(set, lines))
                return 0;
            // Without a document the sets are still checked, then dropped.
            if (document_)
                document_->AppendPolylines(name, lines);
        }
    }

    std::vector<Feature2D>* dims = document_ ? &document_->Dimensions() : nullptr;
    std::vector<Feature2D>* areas = document_ ? &document_->Areas() : nullptr;
    // Both lists are emptied before reading, so a file without ORTHO_SETTINGS or FEATURES2D leaves
    // no annotations from the previous project.
    if (dims)
        dims->clear();
    if (areas)
        areas->clear();
    const picojson::value* ortho = JsonMember(root, "ORTHO_SETTINGS");
    const picojson::value* features2d = ortho ? JsonMember(*ortho, "FEATURES2D") : nullptr;
    if (features2d && features2d->is<picojson::object>()) {
        // When FEATURES2D is an object, both DIMS and AREAS are required. DIMS is read first, so a
        // bad AREAS list returns 0 with the dimensions already loaded.
        const picojson::array* dimItems = JsonArray(*features2d, "DIMS");
        if (!dimItems || !ReadAnnotations(*dimItems, dims))
            return 0;
        const picojson::array* areaItems = JsonArray(*features2d, "AREAS");
        if (!areaItems || !ReadAnnotations(*areaItems, areas))
            return 0;
    }

    // This is reached only when every required part was read; the folders are prepared from the
    // paths just set.
    PrepareDirectories();
    return 1;
}
