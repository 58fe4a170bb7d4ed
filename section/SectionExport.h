// What the section dialog hands out: section points and ground lines as CSV files, ground
// lines as clipboard text, the reading back of a point file, the file set for Kestra (one point
// and one line file per section plus "sec_meta.json") and the XML file for Velmar, and the
// starts of those two outside programs. Plain C++: the dialog adds the file choosers, the
// wait cursor and the progress dialog.
//
// Files are 8-bit text with CR LF line ends; numbers always use '.'. Absolute coordinates are
// local + offset summed in double precision.
#pragma once

#include "project/Point2D.h"
#include "section/SectionModel.h"
#include "section/SectionValues.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class IProgress;
}

// The parameters of a section as the dialog holds them: the remembered set's fields (separate:
// ground lines per region, line rows carrying the line's number; direction 1: "↑（下から上）",
// written as "road_type": true) and the mode.
struct SectionExportSettings : SectionValues {
    bool series = false;  // cross sections ("multisec") rather than one section ("sec")
};

// One section of "sec_meta.json".
struct SectionMetaRecord {
    double centerHeight = 0.0;  // absolute; series only
    double minHeight = 0.0;
    double maxHeight = 0.0;
    std::string name;  // the station label; series only
};

// One point-file row per section point, in list order: station, height, distance, absolute
// X, Y, Z ("%lf") and R, G, B ("%d"), each row ending CR LF.
std::string FormatSectionPoints(const std::vector<SectionPoint>& points, const SectionOffset& offset);
// 1 when the file could be written, else 0 (an existing file is then left as it was).
int WriteSectionPointsCsv(const std::string& path, const CSectionModel& model);

// Appends the rows of every ground line to out: station and height by numberFormat (one
// "%...lf"), separated by fieldSeparator, and with `separate` a third field, the line's 1-based
// number. Rows are followed by rowSeparator, the last one only when finalSeparator is set.
// 0 when there is no ground line (nothing appended), else 1.
int WriteSectionLines(std::string& out, const std::vector<std::vector<CPoint2D>>& groundLines,
                      bool separate, char fieldSeparator, const std::string& rowSeparator,
                      bool finalSeparator, const char* numberFormat = "%.5lf");
// 1 when the file was written, else 0; without a ground line nothing is written and a file
// already there stays as it was.
int WriteSectionLinesCsv(const std::string& path, const CSectionModel& model, bool separate);

// The compact "sec_meta.json" text. Series: one record per cross section; single: one record,
// the arms 0 and stationRange.
std::string FormatSectionMeta(const SectionExportSettings& settings, double stationRange,
                              const std::vector<SectionMetaRecord>& records);
int WriteSectionMeta(const std::string& path, const SectionExportSettings& settings,
                     double stationRange, const std::vector<SectionMetaRecord>& records);

// "<" tag ">" value "</" tag ">" and a line end.
std::string MakeXmlElement(const std::string& tag, const std::string& value);
// The Velmar XML of the model's longest ground line and bounds; empty without a ground line.
std::string FormatSectionXml(const CSectionModel& model);

// The workspace's "section" folder, created when missing. An empty workspace gets the message
// to save the workspace first and false.
bool MakeSectionFolder(const std::string& workspaceDir, std::string& folder);

// Writes "Tovak_Velmar.xml" into the section folder: its path, or empty (with the message for
// an unsaved workspace, a missing ground line or a file that cannot be written).
std::string WriteSectionXml(const CSectionModel& model, const std::string& workspaceDir);

// The programs given by the tool configuration, else the installation's defaults.
std::string VelmarProgram(const std::string& configured);
std::string KestraProgram(const std::string& configured);
// Start the program on the file without waiting for it; a message when it cannot start.
bool LaunchVelmar(const std::string& configured, const std::string& xmlPath);
bool LaunchKestra(const std::string& configured, const std::string& metaPath);

// Every section's point and line files, "sec_meta.json" and the start of Kestra. Series: each
// cross section is made afresh with its ground lines, under the progress that makeProgress
// gives (called once the folder stands), first all of them to check that each has points and
// a ground line, then again to write them; a cancel keeps the files written so far and ends
// without the meta file. Single: the section is collected again and written with the ground
// lines the model holds. A section without points or ground line writes nothing; the first
// file that cannot be written ends the export. Returns the meta file's path, or empty when
// nothing was handed over (a cancel, or any of these, with a message naming it).
using ProgressFactory = std::function<std::unique_ptr<platform::IProgress>()>;
std::string ExportSectionCad(CSectionModel& model, const SectionExportSettings& settings,
                             const std::string& workspaceDir, const std::string& kestraPath,
                             const ProgressFactory& makeProgress);

// The message for an export that needs the ground lines of "線を更新".
extern const char kUpdateLineFirst[];
// The message for a file that could not be written.
std::string CannotWriteText(const std::string& path);

// Pieces of text between delimiters; empty pieces are skipped. Returns their number.
int SplitString(const std::string& text, char delimiter, std::vector<std::string>& out);

// Reads a point file back: station, height, distance, then X, Y, Z minus the offset (local
// coordinates, as collected points hold) and R, G, B; cluster -1, in file order. Rows with
// fewer than nine pieces are skipped and counted in `skipped` (blank lines are not rows).
// False when the file cannot be read (points untouched).
bool ReadSectionPointsCsv(const std::string& path, const SectionOffset& offset,
                          std::vector<SectionPoint>& points, int* skipped = nullptr);
