/*
 * Reads and writes the lines of the exchange file and checks coordinate text. ParseGcpExchange
 * splits the text with SplitLines and SplitFields, parses the fields with ParseInteger and
 * ParseNumber, and fails on the first bad line. FormatGcpExchange and FormatCoordinate both print
 * through AppendFixed, so the file and the table show four decimals. A stored kUnsetCoordinate
 * becomes an empty optional on reading, and an empty optional is written back as kUnsetCoordinate.
 */
#include "gcp_edit/GcpExchangeFile.h"

#include "project/GcpPoint.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace gcpedit {

const char* const kCoordinateRule = "座標は絶対値が 10000000 以下の数値で入力してください。";

namespace {

std::string Trim(const std::string& s)
{
    // A cell copied alone from a spreadsheet comes with its line end.
    const std::size_t b = s.find_first_not_of(" \t\r\n");
    // All-blank text gives an empty string; otherwise " 12.5\r\n" becomes "12.5".
    if (b == std::string::npos)
        return std::string();
    return s.substr(b, s.find_last_not_of(" \t\r\n") - b + 1);
}

bool ParseNumber(const std::string& text, double* value)
{
    std::string t = Trim(text);
    // from_chars does not accept a leading '+', so one is removed first: "+12.5" reads as 12.5.
    if (!t.empty() && t[0] == '+')
        t.erase(0, 1);
    // Only plain decimals: from_chars alone would also take "inf", "nan" and hex digits.
    if (t.empty() || t.find_first_not_of("0123456789.-eE+") != std::string::npos)
        return false;
    auto r = std::from_chars(t.data(), t.data() + t.size(), *value);
    // The whole text must be consumed, so "1.2.3" fails at its second point. A value out of range,
    // such as "1e400", fails through ec.
    return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(*value);
}

void AppendFixed(double value, std::string& out)
{
    // The largest finite double needs 309 integer digits plus sign, point and four decimals in
    // fixed form, so 400 characters hold any finite value.
    char buf[400];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 4);
    out.append(buf, r.ptr);
}

}  // namespace

bool ParseInteger(const std::string& text, int* value)
{
    const std::string t = Trim(text);
    auto r = std::from_chars(t.data(), t.data() + t.size(), *value);
    // Blanks around the number are allowed through Trim. A '+' sign, trailing text or a value
    // beyond int fails.
    return !t.empty() && r.ec == std::errc() && r.ptr == t.data() + t.size();
}

std::vector<std::string> SplitLines(const std::string& text)
{
    std::vector<std::string> lines;
    std::size_t start = 0;
    // An empty text gives no lines, and a final '\n' adds no empty last line. "a\nb\n" gives two
    // lines, while "a\n\nb" keeps the empty middle line.
    while (start < text.size()) {
        const std::size_t end = text.find('\n', start);
        std::string line = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        start = end == std::string::npos ? text.size() : end + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        lines.push_back(std::move(line));
    }
    return lines;
}

std::vector<std::string> SplitFields(const std::string& line, char separator)
{
    std::vector<std::string> fields;
    std::size_t from = 0;
    // n separators give n+1 fields, so "a,,b" gives "a", "" and "b", and an empty line gives one
    // empty field.
    for (std::size_t at; (at = line.find(separator, from)) != std::string::npos; from = at + 1)
        fields.push_back(line.substr(from, at - from));
    fields.push_back(line.substr(from));
    return fields;
}

bool ParseGcpExchange(const std::string& text, std::vector<GcpRow>* rows, std::string* error)
{
    rows->clear();
    const std::vector<std::string> lines = SplitLines(text);
    // An empty line fails the whole parse, since it has one field, not five.
    for (std::size_t n = 0; n < lines.size(); ++n) {
        const std::string& line = lines[n];
        const std::vector<std::string> fields = SplitFields(line, ',');

        GcpRow row;
        double xyz[3];
        // The photo count must be a non-negative integer.
        bool ok = fields.size() == 5 && ParseInteger(fields[0], &row.number) && ParseInteger(fields[4], &row.photos) &&
                  row.photos >= 0;
        for (int i = 0; ok && i < 3; ++i) {
            ok = ParseNumber(fields[static_cast<std::size_t>(i) + 1], &xyz[i]);
            // The unset marker is compared exactly: that value read from the file leaves the
            // coordinate empty, and any other value, zero included, is set.
            if (ok && xyz[i] != kUnsetCoordinate)
                row.xyz[i] = xyz[i];
        }
        if (!ok) {
            // The rows are cleared so a failure returns nothing partial. error gets the 1-based
            // line number and the line's text.
            rows->clear();
            if (error)
                *error = std::to_string(n + 1) + " 行目: " + line;
            return false;
        }
        rows->push_back(row);
    }
    return true;
}

std::string FormatGcpExchange(const std::vector<GcpRow>& rows)
{
    std::string out;
    for (const GcpRow& row : rows) {
        out += std::to_string(row.number);
        for (const auto& c : row.xyz) {
            out += ',';
            AppendFixed(c ? *c : kUnsetCoordinate, out);
        }
        // Every row ends with CR LF, the last one included.
        out += ',' + std::to_string(row.photos) + "\r\n";
    }
    return out;
}

bool ParseCoordinate(const std::string& text, std::optional<double>* value)
{
    // Blank-only text means not set and is accepted.
    if (Trim(text).empty()) {
        value->reset();
        return true;
    }
    double v = 0;
    // The limit itself is allowed: 10000000 passes and 10000000.5 is refused.
    if (!ParseNumber(text, &v) || std::fabs(v) > kCoordinateLimit)
        return false;
    *value = v;
    return true;
}

std::string FormatCoordinate(const std::optional<double>& value)
{
    std::string out;
    if (value)
        AppendFixed(*value, out);
    return out;
}

}  // namespace gcpedit
