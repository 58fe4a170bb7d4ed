// Coordinates pasted into the editor from a spreadsheet or a CSV file: rows of tab- or
// comma-separated fields, either "X Y Z" (or fewer columns) filling the table from the current
// cell, or "number X Y Z" matched to the table's rows by GCP number. X, Y and Z are in the
// editor's survey order (X north, Y east, Z height). Every field passes the same check as a
// typed coordinate.
//
// A value is never split: when the paste holds a tab, tabs alone separate (a comma inside a
// field makes it no number); without tabs, commas separate, and a row in which a comma may be
// part of a number (a decimal comma, "123,45", or a thousands separator, "-35,123.456") is
// refused unless a row without such commas fixes the number of columns, and refused for that
// comma whatever else is wrong with it. A tab at the end of a row makes no column. All rows
// have the same number of fields, a GCP number is given once, and there are no more rows than
// the table has GCPs.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gcpedit {

struct PastedCell {
    int row = 0;
    int column = 0;  // 0 X (north), 1 Y (east), 2 Z
    std::optional<double> value;
};

struct PasteResult {
    bool ok = false;
    std::vector<PastedCell> cells;
    // "number X Y Z" rows whose number is not in the table: passed over.
    std::vector<int> unknownNumbers;
    std::string error;  // why nothing was pasted (when !ok)
};

// numbers: the GCP number of each table row. startRow, startColumn: the current cell (column
// 0 to 2 as above). Blank lines are passed over.
PasteResult ParsePaste(const std::string& text, const std::vector<int>& numbers, int startRow, int startColumn);

// The warning for rows passed over for their numbers, naming the first few of them.
std::string UnknownNumbersMessage(const std::vector<int>& unknownNumbers);

}  // namespace gcpedit
