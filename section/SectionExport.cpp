/*
 * Writes the section model to numbered point and line CSV files, a JSON header and an XML shape
 * file in a "section" folder under the workspace, then starts an external program on the result.
 * ExportSectionCad creates the folder first. It then either walks every cross section twice, once
 * to check and once to write, or writes the current single section. The JSON header names the
 * files by the same index that writeFiles used. Every failure is shown through platform::Message
 * and reported by an empty string or 0. ReadSectionPointsCsv reads a point file back by
 * subtracting the offset that FormatSectionPoints added.
 */
#include "section/SectionExport.h"

#include "platform/Progress.h"
#include "platform/Services.h"
#include "project/FileUtil.h"
#include "project/JsonWriter.h"
#include "project/TextHelpers.h"
#include "section/Geometry.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <sys/stat.h>

// Shown when there is no ground line yet, both by the XML export and by the single-section export.
const char kUpdateLineFirst[] = "先ず「線を更新」してください";

namespace {

const char kSaveWorkspaceFirst[] = "先にワークスペースのファイル保存を行ってください";
const char kNothingWritten[] = "ファイルは出力していません。";
const char kNoSection[] = "断面がありません。ファイルは出力していません。";

// Formats into a 512-byte stack buffer first and falls back to a heap string only when vsnprintf
// reports more characters than fit.
void AppendFormat(std::string& out, const char* format, ...)
{
    char buffer[512];
    va_list args;
    va_start(args, format);
    const int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    // An encoding error appends nothing rather than partial text.
    if (n < 0)
        return;
    if (static_cast<std::size_t>(n) < sizeof buffer) {
        out.append(buffer, static_cast<std::size_t>(n));
        return;
    }
    // Huge numbers in "%lf" (9e32 of an empty section) run past the buffer.
    std::string big(static_cast<std::size_t>(n) + 1, '\0');
    // The first vsnprintf consumed the va_list, so it has to be restarted before it is read again.
    va_start(args, format);
    std::vsnprintf(big.data(), big.size(), format, args);
    va_end(args);
    // The extra byte only gave vsnprintf room for its terminator; resizing to n leaves exactly the
    // formatted characters.
    big.resize(static_cast<std::size_t>(n));
    out += big;
}

bool FileExists(const std::string& path)
{
    struct stat st;
    // Only a regular file counts, so a directory at that path, or a failed stat, gives false.
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string ChooseProgram(const std::string& configured, const char* preferred, const char* fallback)
{
    // A configured path is used as given, without checking that it exists; otherwise the preferred
    // path wins if present, and the fallback is returned unchecked.
    if (!configured.empty())
        return configured;
    return FileExists(preferred) ? preferred : fallback;
}

bool Launch(const std::string& program, const char* option, const std::string& path,
            const char* failure)
{
    // The option and the path are passed as two separate arguments. On failure the user sees the
    // failure text and the caller gets false.
    if (platform::Programs().StartDetached(program, {option, path}, std::string()))
        return true;
    platform::Message(failure);
    return false;
}

void NumberName(int i, const char* pattern, char (&out)[64])
{
    // The width in the pattern is a minimum: i = 7 with "sec_pt%03d.csv" gives "sec_pt007.csv",
    // and i = 1234 gives "sec_pt1234.csv". Output is cut at 63 characters.
    std::snprintf(out, sizeof out, pattern, i);
}

}  // namespace

std::string CannotWriteText(const std::string& path)
{
    return path + "\nファイルを書き込めません。";
}

std::string FormatSectionPoints(const std::vector<SectionPoint>& points, const SectionOffset& offset)
{
    std::string out;
    // Each row holds station, height, distance, absolute x, y, z and r, g, b, ending in CRLF. The
    // offset is added in double so that absolute coordinates keep the precision a float lacks.
    out.reserve(points.size() * 96);
    for (const SectionPoint& p : points)
        AppendFormat(out, "%lf,%lf,%lf,%lf,%lf,%lf,%d,%d,%d\r\n", p.position.x, p.position.y,
                     p.distance, double(p.point.x) + offset.x, double(p.point.y) + offset.y,
                     double(p.point.z) + offset.z, int(p.point.r), int(p.point.g), int(p.point.b));
    return out;
}

int WriteSectionPointsCsv(const std::string& path, const CSectionModel& model)
{
    // Returns 1 when the whole text was written and 0 otherwise.
    return WriteFileReplacing(path, FormatSectionPoints(model.sectionPoints, model.Offset())) ? 1 : 0;
}

int WriteSectionLines(std::string& out, const std::vector<std::vector<CPoint2D>>& groundLines,
                      bool separate, char fieldSeparator, const std::string& rowSeparator,
                      bool finalSeparator, const char* numberFormat)
{
    // Returning 0 leaves out untouched; callers read 0 as "no ground line".
    if (groundLines.empty())
        return 0;
    // "%s%c%s" or "%s%c%s%c%%d" filled with the number format and the separator.
    std::string row = std::string(numberFormat) + fieldSeparator + numberFormat;
    // The 1-based line number tells which ground line each vertex belongs to.
    if (separate)
        row += std::string(1, fieldSeparator) + "%d";
    bool first = true;
    for (std::size_t n = 0; n < groundLines.size(); ++n) {
        for (const CPoint2D& v : groundLines[n]) {
            // The separator goes between rows, so the first row has none.
            if (!first)
                out += rowSeparator;
            first = false;
            if (separate)
                AppendFormat(out, row.c_str(), v.x, v.y, int(n + 1));
            else
                AppendFormat(out, row.c_str(), v.x, v.y);
        }
    }
    // The trailing separator is added only when a row was written. Lines that are all empty still
    // return 1 with empty text.
    if (finalSeparator && !first)
        out += rowSeparator;
    return 1;
}

int WriteSectionLinesCsv(const std::string& path, const CSectionModel& model, bool separate)
{
    std::string text;
    // Without a ground line the chosen file is not even opened.
    if (!WriteSectionLines(text, model.groundLines, separate, ',', "\r\n", true))
        return 0;
    return WriteFileReplacing(path, text) ? 1 : 0;
}

std::string FormatSectionMeta(const SectionExportSettings& settings, double stationRange,
                              const std::vector<SectionMetaRecord>& records)
{
    // Record i gets the file names sec_ln and sec_pt with i in three digits, matching the order in
    // which ExportSectionCad pushed its records.
    picojson::array sections;
    char name[64];
    for (std::size_t i = 0; i < records.size(); ++i) {
        const SectionMetaRecord& r = records[i];
        picojson::object s;
        // Centre height and station label exist only for a series; a single section has neither.
        if (settings.series) {
            s["centerline_hight"] = JsonNumber(r.centerHeight);
            s["name"] = picojson::value(r.name);
        }
        NumberName(int(i), "sec_ln%03d.csv", name);
        s["linerfile"] = picojson::value(std::string(name));
        NumberName(int(i), "sec_pt%03d.csv", name);
        s["pointfile"] = picojson::value(std::string(name));
        s["max_hight"] = JsonNumber(r.maxHeight);
        s["min_hight"] = JsonNumber(r.minHeight);
        sections.push_back(picojson::value(s));
    }
    picojson::object info;
    if (settings.series) {
        info["armleft"] = JsonNumber(settings.leftArm);
        info["armright"] = JsonNumber(settings.rightArm);
        info["multimode"] = picojson::value(true);
        info["pitch"] = JsonNumber(settings.pitch);
        // road_type is true only when direction equals 1.
        info["road_type"] = picojson::value(settings.direction == 1);
    } else {
        info["armleft"] = JsonNumber(0.0);
        // A single section spans from 0 to its station extent.
        info["armright"] = JsonNumber(stationRange);
        info["multimode"] = picojson::value(false);
    }
    info["sections"] = picojson::value(sections);
    picojson::object root;
    root["dataname"] = picojson::value(std::string("tovak section data header"));
    root["sectioninfo"] = picojson::value(info);
    return SerializeJson(picojson::value(root));
}

int WriteSectionMeta(const std::string& path, const SectionExportSettings& settings,
                     double stationRange, const std::vector<SectionMetaRecord>& records)
{
    return WriteFileReplacing(path, FormatSectionMeta(settings, stationRange, records)) ? 1 : 0;
}

std::string MakeXmlElement(const std::string& tag, const std::string& value)
{
    // The value is inserted as given; here the callers pass numbers and empty strings.
    return "<" + tag + ">" + value + "</" + tag + ">\r\n";
}

std::string FormatSectionXml(const CSectionModel& model)
{
    // An empty result is what WriteSectionXml takes as the cue to ask for a line update.
    const auto& lines = model.groundLines;
    if (lines.empty())
        return std::string();
    // The longest line; ties keep the earlier one.
    std::size_t longest = 0;
    double best = 0.0;
    for (std::size_t n = 0; n < lines.size(); ++n) {
        double length = 0.0;
        for (std::size_t i = 1; i < lines[n].size(); ++i)
            length += Distance2D(lines[n][i - 1], lines[n][i]);
        // The strict comparison keeps index 0 when every line has zero length, for example lines
        // of one vertex.
        if (length > best) {
            best = length;
            longest = n;
        }
    }
    std::string xml = "<?xml version=\"1.0\" encoding=\"Shift_JIS\" ?>\r\n"
                      "<VELMARDATASTRUCTURE>\r\n<HEAD>\r\n";
    xml += MakeXmlElement("SITENAME", "");
    xml += MakeXmlElement("LINE_NAME", "");
    xml += MakeXmlElement("NOTE", "");
    // Minimum and maximum station, then minimum height less 1 and maximum height, to 3 decimals:
    // bounds (10, 100) to (50, 120) give "10.000,50.000,99.000,120.000".
    xml += MakeXmlElement("AREACOORD", FormatDouble(model.boundsMin.x, 3) + "," +
                                           FormatDouble(model.boundsMax.x, 3) + "," +
                                           FormatDouble(model.boundsMin.y - 1, 3) + "," +
                                           FormatDouble(model.boundsMax.y, 3));
    xml += "</HEAD>\r\n<FEATURE>\r\n<STRATUM>\r\n<SHAPE>\r\n";
    for (const CPoint2D& v : lines[longest])
        xml += MakeXmlElement("POSITION", FormatDouble(v.x, 3) + "," + FormatDouble(v.y, 3));
    xml += "</SHAPE>\r\n</STRATUM>\r\n</FEATURE>\r\n</VELMARDATASTRUCTURE>\r\n";
    return xml;
}

bool MakeSectionFolder(const std::string& workspaceDir, std::string& folder)
{
    // An empty workspace directory means the workspace has no file yet, so no folder is made.
    if (workspaceDir.empty()) {
        platform::Message(kSaveWorkspaceFirst);
        return false;
    }
    folder = workspaceDir;
    // Calling back() is valid here because the empty case returned above.
    if (folder.back() != '/' && folder.back() != '\\')
        folder += '/';
    folder += "section";
    // An existing folder is fine; a failure shows when the files cannot be written.
    ::mkdir(folder.c_str(), 0777);
    return true;
}

std::string WriteSectionXml(const CSectionModel& model, const std::string& workspaceDir)
{
    std::string folder;
    // The folder is checked before the XML is built, so an unsaved workspace is reported before a
    // missing ground line.
    if (!MakeSectionFolder(workspaceDir, folder))
        return std::string();
    const std::string xml = FormatSectionXml(model);
    if (xml.empty()) {
        platform::Message(kUpdateLineFirst);
        return std::string();
    }
    // MakeSectionFolder leaves no trailing slash, so one is added here.
    const std::string path = folder + "/Tovak_Velmar.xml";
    // Velmar is not started on a file that is not there.
    if (!WriteFileReplacing(path, xml)) {
        platform::Message(CannotWriteText(path));
        return std::string();
    }
    // The returned path is what a caller hands to LaunchVelmar; every failure returns empty.
    return path;
}

std::string VelmarProgram(const std::string& configured)
{
    return ChooseProgram(configured, "/opt/Norvo/VelmarPROVer7/VelmarP7",
                         "/opt/Norvo/VelmarVer7/Velmar7");
}

std::string KestraProgram(const std::string& configured)
{
    return ChooseProgram(configured, "/opt/Norvo/KestraVer7基本/Kestra",
                         "/opt/Norvo/KestraVer7拡張/Kestra");
}

bool LaunchVelmar(const std::string& configured, const std::string& xmlPath)
{
    // Starts the program with the "/GIS" option followed by the XML path.
    return Launch(VelmarProgram(configured), "/GIS", xmlPath,
                  "ファイルを出力しましたが、Velmarが起動できませんでした。");
}

bool LaunchKestra(const std::string& configured, const std::string& metaPath)
{
    // Starts the program with the "/TOVAK" option followed by the header path.
    return Launch(KestraProgram(configured), "/TOVAK", metaPath,
                  "ファイルを出力しましたが、Kestraが起動できませんでした。");
}

std::string ExportSectionCad(CSectionModel& model, const SectionExportSettings& settings,
                             const std::string& workspaceDir, const std::string& kestraPath,
                             const ProgressFactory& makeProgress)
{
    std::string folder;
    if (!MakeSectionFolder(workspaceDir, folder))
        return std::string();
    // Set before any line is written, so the model's lines follow the chosen mode.
    model.SetSeparateMode(settings.separate);
    const bool separate = settings.separate != 0;
    // Closed before any message, which it would otherwise hide.
    std::unique_ptr<platform::IProgress> progress;
    // Returning the empty string lets `return fail(...)` end the export with the same result as a
    // cancel, but with a message.
    auto fail = [&progress](const std::string& text) {
        progress.reset();
        platform::Message(text);
        return std::string();
    };
    char name[64];
    // The section's two files; the first that cannot be written, or empty.
    auto writeFiles = [&](int i) -> std::string {
        NumberName(i, "/sec_pt%03d.csv", name);
        const std::string points = folder + name;
        NumberName(i, "/sec_ln%03d.csv", name);
        const std::string lines = folder + name;
        // The order differs between modes: a series writes points first, a single section writes
        // lines first. The file written before a failure stays on disk.
        if (settings.series) {
            if (!WriteSectionPointsCsv(points, model))
                return points;
            if (!WriteSectionLinesCsv(lines, model, separate))
                return lines;
        } else {
            if (!WriteSectionLinesCsv(lines, model, separate))
                return lines;
            if (!WriteSectionPointsCsv(points, model))
                return points;
        }
        return std::string();
    };

    std::vector<SectionMetaRecord> records;
    double stationRange = 0.0;
    if (settings.series) {
        const int n = model.CountCrossSections(settings.pitch);
        if (n <= 0)
            return fail(kNoSection);
        // makeProgress may be empty or may return null; SilentProgress then stands in, so the loop
        // needs no null checks.
        progress = makeProgress ? makeProgress() : nullptr;
        platform::SilentProgress silent;
        platform::IProgress& p = progress ? *progress : silent;
        // Each section is made twice, so the range is 2n. With n = 5, pass 1 and section 2 report
        // position 7.
        p.SetRange(0, 2 * n);
        p.SetPos(0);
        // Made once to check and once to write: a section without points or ground line stops
        // the export before any file of it is written.
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < n; ++i) {
                p.SetPos(pass * n + i);
                // A cancel returns empty without a message; files written earlier in pass 1 stay.
                if (p.PumpAndCheckCancel())
                    return std::string();
                model.MakeCrossSection(settings.tolerance, settings.sampling, settings.pitch,
                                       settings.leftArm, settings.rightArm, i);
                if (p.PumpAndCheckCancel())
                    return std::string();
                const std::string label = model.FormatStationLabel(settings.pitch, i);
                if (model.sectionPoints.empty())
                    return fail("断面 " + label + " に点がありません。" + kNothingWritten);
                model.UpdateGroundLines();
                if (model.groundLines.empty())
                    return fail("断面 " + label + " に線を引けません。" + kNothingWritten);
                // Pass 0 only checks that each section has points and a ground line.
                if (pass == 0)
                    continue;
                const std::string failed = writeFiles(i);
                if (!failed.empty())
                    return fail(CannotWriteText(failed));
                SectionMetaRecord r;
                // The centre height is stored as an absolute height by adding the offset's z. The
                // minimum and maximum heights are taken from the bounds as they stand.
                r.centerHeight = model.centerHeight + model.Offset().z;
                r.minHeight = model.boundsMin.y;
                r.maxHeight = model.boundsMax.y;
                r.name = label;
                records.push_back(r);
            }
        }
        // The progress window is closed before the header is written and the program is started.
        progress.reset();
    } else {
        model.CollectSectionPoints(settings.tolerance, settings.sampling, nullptr, 0.0);
        if (model.sectionPoints.empty())
            return fail(std::string("断面に点がありません。") + kNothingWritten);
        // The single section is written with the ground lines of the last "線を更新".
        if (model.groundLines.empty())
            return fail(kUpdateLineFirst);
        const std::string failed = writeFiles(0);
        if (!failed.empty())
            return fail(CannotWriteText(failed));
        SectionMetaRecord r;
        r.minHeight = model.boundsMin.y;
        r.maxHeight = model.boundsMax.y;
        records.push_back(r);
        // The station extent, e.g. bounds from 12.5 to 42.5 give 30, becomes armright in the
        // header.
        stationRange = model.boundsMax.x - model.boundsMin.x;
    }
    const std::string meta = folder + "/sec_meta.json";
    // Kestra is not started on a file set without its header.
    if (!WriteSectionMeta(meta, settings, stationRange, records))
        return fail(CannotWriteText(meta));
    // The launch result is ignored: a failure is already shown to the user, and the header path is
    // returned either way.
    LaunchKestra(kestraPath, meta);
    return meta;
}

int SplitString(const std::string& text, char delimiter, std::vector<std::string>& out)
{
    out.clear();
    // Empty pieces are dropped, so "1,,2" yields two fields and any later columns shift left.
    for (std::string& piece : SplitToVector(text, delimiter))
        if (!piece.empty())
            out.push_back(std::move(piece));
    return static_cast<int>(out.size());
}

bool ReadSectionPointsCsv(const std::string& path, const SectionOffset& offset,
                          std::vector<SectionPoint>& points, int* skipped)
{
    std::vector<std::string> lines;
    // On a read failure, points and skipped are left as they were.
    if (!ReadTextLines(path, lines))
        return false;
    points.clear();
    if (skipped)
        *skipped = 0;
    std::vector<std::string> f;
    for (const std::string& line : lines) {
        // Lines with fewer than 9 non-empty fields are skipped; only lines with visible text count
        // as skipped. Fields beyond the ninth are ignored.
        if (SplitString(line, ',', f) < 9) {
            if (skipped && line.find_first_not_of(" \t\r") != std::string::npos)
                ++*skipped;
            continue;
        }
        SectionPoint p;
        p.position = CPoint2D(std::atof(f[0].c_str()), std::atof(f[1].c_str()));
        p.distance = std::atof(f[2].c_str());
        // Subtracting the offset undoes the addition in FormatSectionPoints and narrows the value
        // back to a local float.
        p.point.x = float(std::atof(f[3].c_str()) - offset.x);
        p.point.y = float(std::atof(f[4].c_str()) - offset.y);
        p.point.z = float(std::atof(f[5].c_str()) - offset.z);
        // Converting to a byte keeps the parsed integer modulo 256.
        p.point.r = std::uint8_t(AtoiSaturated(f[6]));
        p.point.g = std::uint8_t(AtoiSaturated(f[7]));
        p.point.b = std::uint8_t(AtoiSaturated(f[8]));
        // Points read from a file carry no cluster, marked -1.
        p.cluster = -1;
        points.push_back(p);
    }
    return true;
}
