#include "gcp_edit/GcpPaste.h"

#include "gcp_edit/GcpExchangeFile.h"

#include <algorithm>

namespace gcpedit {
namespace {

std::vector<std::string> SplitRow(const std::string& line)
{
    // A spreadsheet copies cells with tabs; a CSV file has commas.
    return SplitFields(line, line.find('\t') != std::string::npos ? '\t' : ',');
}

std::string LineText(int line) { return std::to_string(line) + " 行目"; }

}  // namespace

PasteResult ParsePaste(const std::string& text, const std::vector<int>& numbers, int startRow, int startColumn)
{
    PasteResult result;
    struct Row {
        int line;
        std::vector<std::string> fields;
    };
    std::vector<Row> rows;
    const std::vector<std::string> lines = SplitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i)
        if (lines[i].find_first_not_of(" \t") != std::string::npos)
            rows.push_back({static_cast<int>(i + 1), SplitRow(lines[i])});
    if (rows.empty()) {
        result.error = "貼り付ける座標がありません。";
        return result;
    }

    const std::size_t width = rows.front().fields.size();
    const bool byNumber = width == 4;
    for (const Row& row : rows)
        if (row.fields.size() != width || width > 4) {
            result.error = LineText(row.line) + ": 列の数が合いません。\n"
                           "X Y Z の 3 列か、GCP 番号 X Y Z の 4 列を貼り付けてください。";
            return result;
        }
    const int columns = byNumber ? 3 : static_cast<int>(width);
    const int firstColumn = byNumber ? 0 : std::clamp(startColumn, 0, 2);
    if (!byNumber && (firstColumn + columns > 3 || startRow + static_cast<int>(rows.size()) > static_cast<int>(numbers.size()))) {
        result.error = "貼り付ける範囲が表に収まりません (" + std::to_string(rows.size()) + " 行 " +
                       std::to_string(columns) + " 列)。";
        return result;
    }

    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        int tableRow = startRow + static_cast<int>(r);
        std::size_t first = 0;
        int number = 0;
        if (byNumber) {
            if (!ParseInteger(row.fields[0], &number)) {
                result.error = LineText(row.line) + ": 「" + row.fields[0] + "」は GCP 番号ではありません。";
                return result;
            }
            auto it = std::find(numbers.begin(), numbers.end(), number);
            tableRow = it == numbers.end() ? -1 : static_cast<int>(it - numbers.begin());
            first = 1;
        }
        std::vector<PastedCell> cells;
        for (int c = 0; c < columns; ++c) {
            const std::string& field = row.fields[first + static_cast<std::size_t>(c)];
            PastedCell cell{tableRow, firstColumn + c, std::nullopt};
            if (!ParseCoordinate(field, &cell.value)) {
                result.error = LineText(row.line) + ": 「" + field + "」は座標の値ではありません。\n" +
                               kCoordinateRule;
                return result;
            }
            cells.push_back(cell);
        }
        if (tableRow < 0) {
            result.unknownNumbers.push_back(number);
            continue;
        }
        result.cells.insert(result.cells.end(), cells.begin(), cells.end());
    }
    result.ok = true;
    return result;
}

}  // namespace gcpedit
