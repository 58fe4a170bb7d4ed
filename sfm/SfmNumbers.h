// The numbers of the scene's text, read as its reader and its write-back both need them.
#pragma once

#include <charconv>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>

namespace sfm {

// A number of the file's text; false for anything a double cannot hold.
inline bool ParseDouble(const char* text, std::size_t length, double* out)
{
    const auto r = std::from_chars(text, text + length, *out);
    return r.ec == std::errc() && r.ptr == text + length && std::isfinite(*out);
}

inline bool IsIndex(double d)
{
    return d >= 0 && d <= std::numeric_limits<std::uint32_t>::max() && std::trunc(d) == d;
}

}  // namespace sfm
