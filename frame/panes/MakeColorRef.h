// A colour as one number, red in the low byte: r + 256 g + 65536 b. The project tree's
// transparent icon colour and the orthophoto image control's colours are kept this way.
#pragma once

#include <QColor>
#include <cstdint>

constexpr std::uint32_t MakeColorRef(int r, int g, int b)
{
    return static_cast<std::uint32_t>(r & 0xff) | (static_cast<std::uint32_t>(g & 0xff) << 8) |
           (static_cast<std::uint32_t>(b & 0xff) << 16);
}

// The colour of such a number, for painting.
inline QColor ColorFromRef(std::uint32_t c) { return QColor(c & 0xff, (c >> 8) & 0xff, (c >> 16) & 0xff); }
