#include "gcp_edit/GcpPaste.h"

#include "gcp_edit/GcpExchangeFile.h"

#include <algorithm>
#include <cctype>
#include <unordered_set>

namespace gcpedit {
namespace {

std::string LineText(int line) { return std::to_string(line) + " 行目"; }

bool IsBlank(const std::string& text, std::size_t from, std::size_t to)
{
    for (std::size_t i = from; i < to; ++i)
        if (text[i] != ' ' && text[i] != '\t' && text[i] != '\r')
            return false;
    return true;
}

// A row as the message shows it: tabs as blanks, long rows cut (at a character's start).
std::string Shown(const std::string& row)
{
    std::string shown;
    for (char c : row)
        shown += c == '\t' ? std::string("  ") : std::string(1, c);
    const std::size_t most = 60;
    if (shown.size() > most) {
        std::size_t cut = most;
        while (cut > 0 && (static_cast<unsigned char>(shown[cut]) & 0xC0) == 0x80)
            --cut;
        shown = shown.substr(0, cut) + "…";
    }
    return "「" + shown + "」";
}

// Digits only, at least `least` and at most `most` of them.
bool Digits(const std::string& s, std::size_t least, std::size_t most = std::string::npos)
{
    return s.size() >= least && s.size() <= most &&
           std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)); });
}

// Whether the comma between the fields `left` and `right` may be part of one number, digits
// touching it on both sides: a decimal comma ("123,45") or a thousands separator ("1,234",
// "-35,123.456"). afterNumber: `left` is a row's GCP number, which a comma follows anyway; there
// only digits alone on both sides are doubtful.
bool CommaMayBeInANumber(const std::string& left, const std::string& right, bool afterNumber)
{
    const std::string l = !left.empty() && (left[0] == '-' || left[0] == '+') ? left.substr(1) : left;
    if (!Digits(l, 1) || right.empty() || !std::isdigit(static_cast<unsigned char>(right[0])))
        return false;
    if (Digits(right, 1))
        return true;  // 123,45 or 1,234
    return !afterNumber && l.size() <= 3 && right.find('.') == 3 && Digits(right.substr(0, 3), 3) &&
           Digits(right.substr(4), 0);  // -35,123.456
}

// Whether a comma of the row may be part of a number.
bool HasDoubtfulComma(const std::vector<std::string>& fields, bool byNumber)
{
    for (std::size_t f = 0; f + 1 < fields.size(); ++f)
        if (CommaMayBeInANumber(fields[f], fields[f + 1], byNumber && f == 0))
            return true;
    return false;
}

}  // namespace

PasteResult ParsePaste(const std::string& text, const std::vector<int>& numbers, int startRow, int startColumn)
{
    PasteResult result;
    // A paste longer than the table cannot be meant for it: refused before anything is split,
    // however long it is.
    std::size_t rowCount = 0;
    for (std::size_t start = 0; start < text.size();) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos)
            end = text.size();
        if (!IsBlank(text, start, end) && ++rowCount > numbers.size()) {
            result.error = "貼り付ける行の数が GCP の数 (" + std::to_string(numbers.size()) + ") を超えています。";
            return result;
        }
        start = end + 1;
    }

    struct Row {
        int line;
        std::string text;
        std::vector<std::string> fields;
    };
    std::vector<Row> rows;
    const char separator = text.find('\t') != std::string::npos ? '\t' : ',';
    const std::vector<std::string> lines = SplitLines(text);
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (IsBlank(lines[i], 0, lines[i].size()))
            continue;
        // A tab at the end makes no column (some programs end every copied cell with one); a
        // comma there is an empty field, as in a CSV file.
        std::string row = lines[i];
        while (!row.empty() && ((separator == '\t' && row.back() == '\t') || row.back() == ' '))
            row.pop_back();
        rows.push_back({static_cast<int>(i + 1), lines[i], SplitFields(row, separator)});
    }
    if (rows.empty()) {
        result.error = "貼り付ける座標がありません。";
        return result;
    }

    auto doubtfulComma = [&](const Row& row) {
        result = PasteResult();
        result.error = LineText(row.line) + ": カンマが数値の中の区切りか、列の区切りか分かりません。\n" + Shown(row.text) +
                       "\nカンマ区切りの座標は小数点を付けて書くか、表計算ソフトからタブ区切りでコピーしてください。";
        return result;
    };
    const std::size_t width = rows.front().fields.size();
    const bool byNumber = width == 4;
    // A row whose comma may be inside a number cannot be read for anything else: that comma is
    // what it names, whatever else is wrong with it.
    auto isDoubtful = [&](const Row& row) {
        return separator == ',' && HasDoubtfulComma(row.fields, byNumber && row.fields.size() == width);
    };
    // Such rows read one way only when a row free of such commas shows how many columns there
    // are: joining fields would leave it fewer than the others.
    if (std::all_of(rows.begin(), rows.end(), isDoubtful))
        return doubtfulComma(rows.front());
    auto refuse = [&](const Row& row, const std::string& why) {
        if (isDoubtful(row))
            return doubtfulComma(row);
        result.error = why;
        return result;
    };
    for (const Row& row : rows) {
        if (row.fields.size() != width || width > 4) {
            if (isDoubtful(row))
                return doubtfulComma(row);
            // Rows of different widths may come from commas inside numbers: that row is named.
            if (separator == ',' && row.fields.size() != width)
                for (const Row& doubtful : rows)
                    if (HasDoubtfulComma(doubtful.fields, false))
                        return doubtfulComma(doubtful);
            result.error = LineText(row.line) + ": 列の数が合いません。\n" + Shown(row.text) +
                           "\nX Y Z の 3 列か、GCP 番号 X Y Z の 4 列を貼り付けてください。";
            return result;
        }
    }
    const int columns = byNumber ? 3 : static_cast<int>(width);
    const int firstColumn = byNumber ? 0 : std::clamp(startColumn, 0, 2);
    if (!byNumber && (firstColumn + columns > 3 || startRow + static_cast<int>(rows.size()) > static_cast<int>(numbers.size()))) {
        result.error = "貼り付ける範囲が表に収まりません (" + std::to_string(rows.size()) + " 行 " +
                       std::to_string(columns) + " 列)。";
        return result;
    }

    std::unordered_set<int> seen;
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const Row& row = rows[r];
        int tableRow = startRow + static_cast<int>(r);
        std::size_t first = 0;
        int number = 0;
        if (byNumber) {
            if (!ParseInteger(row.fields[0], &number))
                return refuse(row, LineText(row.line) + ": 「" + row.fields[0] + "」は GCP 番号ではありません。");
            if (!seen.insert(number).second)
                return refuse(row, LineText(row.line) + ": GCP 番号 " + std::to_string(number) + " が 2 度あります。\n" +
                                       Shown(row.text));
            auto it = std::find(numbers.begin(), numbers.end(), number);
            tableRow = it == numbers.end() ? -1 : static_cast<int>(it - numbers.begin());
            first = 1;
        }
        std::vector<PastedCell> cells;
        for (int c = 0; c < columns; ++c) {
            const std::string& field = row.fields[first + static_cast<std::size_t>(c)];
            PastedCell cell{tableRow, firstColumn + c, std::nullopt};
            if (!ParseCoordinate(field, &cell.value))
                return refuse(row, LineText(row.line) + ": 「" + field + "」は座標の値ではありません。\n" + kCoordinateRule);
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

std::string UnknownNumbersMessage(const std::vector<int>& unknownNumbers)
{
    const std::size_t shown = 10;
    std::string list;
    for (std::size_t i = 0; i < unknownNumbers.size() && i < shown; ++i)
        list += (list.empty() ? "" : ", ") + std::to_string(unknownNumbers[i]);
    if (unknownNumbers.size() > shown)
        list += " ... 他 " + std::to_string(unknownNumbers.size() - shown) + " 件";
    return "次の GCP 番号はこの表にないため、貼り付けていません。\n" + list;
}

}  // namespace gcpedit
