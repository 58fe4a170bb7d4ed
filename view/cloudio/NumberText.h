// Fast fixed-point number text in the "C" format: the same digits as printf's "%.*f".
#pragma once

#include <charconv>
#include <cstdio>
#include <string>

namespace cloudio {

inline void AppendFixed(std::string& out, double value, int decimals)
{
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (r.ec == std::errc()) {
        out.append(buf, r.ptr);
        return;
    }
    // Only numbers beyond any coordinate (above 1e50 or so) take this path.
    int n = std::snprintf(nullptr, 0, "%.*f", decimals, value);
    std::string big(static_cast<std::size_t>(n), '\0');
    std::snprintf(big.data(), big.size() + 1, "%.*f", decimals, value);
    out += big;
}

inline void AppendInt(std::string& out, long long value)
{
    char buf[24];
    auto r = std::to_chars(buf, buf + sizeof buf, value);
    out.append(buf, r.ptr);
}

}  // namespace cloudio
