// Coordinates pasted into the editor from a spreadsheet or a CSV file: rows of tab- or
// comma-separated fields, either "X Y Z" (or fewer columns) filling the table from the current
// cell, or "number X Y Z" matched to the table's rows by GCP number. X, Y and Z are in the
// editor's survey order (X north, Y east, Z height). Every field passes the same check as a
// typed coordinate.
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

}  // namespace gcpedit
