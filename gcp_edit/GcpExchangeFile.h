// The GCP exchange file as the editor reads and writes it: one line per GCP, five
// comma-separated fields (number, X, Y, Z, number of photos), X, Y and Z with four decimals
// and -9e32 for a coordinate that is not set.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gcpedit {

// The environment variable by which Tovak names its main window (an X window id) to the
// editor, which then stays above that window while it is open.
constexpr const char* kMainWindowVariable = "TOVAK_MAIN_WINDOW";

struct GcpRow {
    int number = 0;
    std::optional<double> xyz[3];  // empty: not set
    int photos = 0;
};

// False with a message naming the first line that is not in the form. Lines end with CR LF
// or LF; an empty file holds no GCPs.
bool ParseGcpExchange(const std::string& text, std::vector<GcpRow>* rows, std::string* error);

// CR LF lines, "%d,%.4f,%.4f,%.4f,%d" whatever the locale.
std::string FormatGcpExchange(const std::vector<GcpRow>& rows);

// The pieces of the file's form that a paste of rows shares: lines ending with LF or CR LF,
// without their ends (the last may have none; an empty text has no lines), the fields between
// separators, and an integer field with blanks around it allowed.
std::vector<std::string> SplitLines(const std::string& text);
std::vector<std::string> SplitFields(const std::string& line, char separator);
bool ParseInteger(const std::string& text, int* value);

// The largest magnitude a coordinate may have: beyond every plane rectangular zone and the
// earth's geocentric extent, so a larger value is a slip (digits typed twice, a wrong column).
constexpr double kCoordinateLimit = 1e7;
// What a coordinate must be, for the messages that refuse one.
extern const char* const kCoordinateRule;

// A coordinate typed or pasted by the user: a plain decimal number of magnitude at most
// kCoordinateLimit, blanks around it allowed; empty text is "not set" (true with an empty
// value); anything else is false.
bool ParseCoordinate(const std::string& text, std::optional<double>* value);
// How a coordinate is shown: empty when not set, else with four decimals.
std::string FormatCoordinate(const std::optional<double>& value);

}  // namespace gcpedit
