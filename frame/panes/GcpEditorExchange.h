// The exchange of GCP coordinates with the outside GCP coordinate editor "gcp_edit" of the
// program folder. The project's GCPs go out as "~gcp_tmp.csv", the editor changes their
// coordinates, and what comes back is applied to the GCPs the project holds. Headless: the
// editor is started through platform::Programs().
#pragma once

#include "project/GcpPoint.h"

#include <cstdint>
#include <map>
#include <vector>
#include <string>

class CProjectData;

// The exchange file, named to the editor as its one argument, and the editor's program name.
extern const char* const kGcpExchangeFileName;  // "~gcp_tmp.csv"
extern const char* const kGcpEditorProgram;     // "gcp_edit"

// One CR LF line per GCP in ascending number: "%d,%.4lf,%.4lf,%.4lf,%d" with the number, X,
// Y, Z and the count of photos that observe it.
std::string FormatGcpExchange(const std::map<int, GcpPoint>& gcps);

// Applies the lines the editor returned: a line of exactly five fields sets X, Y and Z of the
// GCP of its number when the map holds one (the fifth field is not read), a line with more
// fields is passed over, and a line with fewer stops the reading. A coordinate whose field is
// empty or not a number stays as it was; one whose text is that of the value sent keeps its
// full precision. Returns the index of the line that
// stopped the reading, or -1 when every line was read.
int ApplyGcpExchange(const std::vector<std::string>& lines, std::map<int, GcpPoint>& gcps);

// The whole exchange: drops invalid GCPs, writes the exchange file into a fresh private
// folder (the editor's working folder, so a file of that name elsewhere is never touched),
// runs the editor and waits for it without limit, applies what it left and removes the
// folder. mainWindow: the waiting main window's X window id, named to the editor so that it
// stays above that window (0: none). True when the GCP map changed.
bool RunGcpEditor(CProjectData& project, std::uint64_t mainWindow = 0);
