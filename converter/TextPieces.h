// Cutting OBJ lines into pieces and reading numbers from them without copying.
#pragma once

#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace skivra {

// Calls fn(piece) for each piece of text between delimiters, until fn returns false. Two
// delimiters in a row give an empty piece, a trailing delimiter gives none.
template <class Fn>
void ForEachPiece(std::string_view text, std::string_view delimiter, Fn&& fn)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t found = text.find(delimiter, pos);
        if (found == std::string_view::npos) {
            fn(text.substr(pos));
            return;
        }
        if (!fn(text.substr(pos, found - pos)))
            return;
        pos = found + delimiter.size();
    }
}

namespace detail {
inline const char* SkipSpaceAndPlus(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    if (p < end && *p == '+' && !(p + 1 < end && *(p + 1) == '-'))
        ++p;
    return p;
}
}  // namespace detail

// Leading white space is skipped and the number ends at the first character that cannot
// belong to it. A piece without a number, or one out of range or not finite, is refused.
inline bool ReadNumber(std::string_view piece, double& value)
{
    const char* end = piece.data() + piece.size();
    const char* p = detail::SkipSpaceAndPlus(piece.data(), end);
    double v = 0;
    auto [ptr, ec] = std::from_chars(p, end, v, std::chars_format::general);
    if (ec != std::errc() || ptr == p || !std::isfinite(v))
        return false;
    value = v;
    return true;
}

inline bool ReadInteger(std::string_view piece, int32_t& value)
{
    const char* end = piece.data() + piece.size();
    const char* p = detail::SkipSpaceAndPlus(piece.data(), end);
    int32_t v = 0;
    auto [ptr, ec] = std::from_chars(p, end, v, 10);
    if (ec != std::errc() || ptr == p)
        return false;
    value = v;
    return true;
}

}  // namespace skivra
