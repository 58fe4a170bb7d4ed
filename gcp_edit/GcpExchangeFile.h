// The GCP exchange file as the editor reads and writes it: one line per GCP, five
// comma-separated fields (number, X, Y, Z, number of photos), X, Y and Z with four decimals
// and -9e32 for a coordinate that is not set.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gcpedit {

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

// A coordinate typed by the user: a plain decimal number, blanks around it allowed; empty
// text is "not set" (true with an empty value); anything else is false.
bool ParseCoordinate(const std::string& text, std::optional<double>* value);
// How a coordinate is shown: empty when not set, else with four decimals.
std::string FormatCoordinate(const std::optional<double>& value);

}  // namespace gcpedit
