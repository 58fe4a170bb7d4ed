/*
 * Serializes picojson values to compact text with no whitespace. Object keys come out in std::map
 * order, numbers equal to a 32-bit int print without a fraction, other numbers print with six
 * decimals, and non-finite numbers become null. JsonNumber applies the same null rule when values
 * are built.
 */
#include "project/JsonWriter.h"

#include <cmath>
#include <cstdio>

namespace {

// x + 1e-15 truncated toward zero to a 32-bit int; out of range (or NaN) gives INT_MIN, as
// the processor's own conversion does, without the undefined behaviour of a C++ cast.
int TruncateForNumberRule(double x)
{
    // The nudge is below one unit in the last place for most values: 3.0 plus 1e-15 still
    // truncates to 3.
    double s = x + 1e-15;
    if (!(s > -2147483649.0 && s < 2147483648.0))
        return -2147483647 - 1;
    return static_cast<int>(s);
}

// printf follows LC_NUMERIC; the file always uses '.'.
std::string WithDecimalPoint(std::string text)
{
    // Every character that is neither a digit nor '-' is replaced, so a locale's decimal comma
    // becomes '.'.
    for (char& c : text)
        if (!(c >= '0' && c <= '9') && c != '-')
            c = '.';
    return text;
}

void Write(const picojson::value& v, std::string& out)
{
    if (v.is<picojson::null>()) {
        out += "null";
    } else if (v.is<bool>()) {
        out += v.get<bool>() ? "true" : "false";
    } else if (v.is<double>()) {
        out += FormatJsonNumber(v.get<double>());
    } else if (v.is<std::string>()) {
        out += FormatJsonString(v.get<std::string>());
    } else if (v.is<picojson::array>()) {
        out += '[';
        bool first = true;
        for (const auto& e : v.get<picojson::array>()) {
            if (!first)
                out += ',';
            first = false;
            Write(e, out);
        }
        out += ']';
    } else if (v.is<picojson::object>()) {
        out += '{';
        bool first = true;
        // Key order is std::map byte order, not insertion order.
        for (const auto& [key, member] : v.get<picojson::object>()) {  // std::map: byte order
            if (!first)
                out += ',';
            first = false;
            out += FormatJsonString(key);
            out += ':';
            Write(member, out);
        }
        out += '}';
    } else {
        out += "null";
    }
}

}  // namespace

std::string FormatJsonNumber(double x)
{
    if (!std::isfinite(x))
        return "null";
    // The widest %f output, that of the largest double, is about 317 characters, so 512 holds it.
    char buf[512];
    int t = TruncateForNumberRule(x);
    // Only exact equality prints as an integer: 5.0 gives "5", -0.0 gives "0", 2.5 gives
    // "2.500000", and 1e10 (t=INT_MIN) gives "10000000000.000000".
    if (static_cast<double>(t) == x)
        std::snprintf(buf, sizeof buf, "%d", t);
    else
        std::snprintf(buf, sizeof buf, "%f", x);
    return WithDecimalPoint(buf);
}

std::string FormatJsonString(const std::string& text)
{
    std::string out;
    out.reserve(text.size() + 2);
    out += '"';
    for (char ch : text) {
        unsigned char c = static_cast<unsigned char>(ch);
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        // Escaping '/' is valid JSON. Bytes of 0x80 and above are copied unchanged, so UTF-8
        // passes through.
        case '/': out += "\\/"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20 || c == 0x7f) {
                char buf[8];
                std::snprintf(buf, sizeof buf, "\\u%04x", c);
                out += buf;
            } else {
                out += ch;
            }
        }
    }
    out += '"';
    return out;
}

std::string SerializeJson(const picojson::value& value)
{
    std::string out;
    Write(value, out);
    return out;
}

picojson::value JsonNumber(double x)
{
    // A non-finite number becomes null here, just as FormatJsonNumber writes it.
    return std::isfinite(x) ? picojson::value(x) : picojson::value();
}
