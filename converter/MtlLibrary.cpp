/*
 * Reads an MTL line by line: the blank-trimming and word-splitting helpers feed
 * FileNameAfterKeyword, and MtlReader::Line uses them to record each newmtl with its first map_Kd,
 * plus the file's first map_Kd. Line keeps its state across calls (line counter, current material,
 * first texture), so lines must be given in file order.
 */
#include "converter/MtlLibrary.h"

#include <algorithm>

namespace mtl {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v'; }

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

std::string_view Trim(std::string_view s)
{
    while (!s.empty() && IsBlank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && IsBlank(s.back()))
        s.remove_suffix(1);
    return s;
}

std::string_view NextWord(std::string_view& s)
{
    std::size_t b = 0;
    while (b < s.size() && IsBlank(s[b]))
        ++b;
    std::size_t e = b;
    while (e < s.size() && !IsBlank(s[e]))
        ++e;
    const std::string_view word = s.substr(b, e - b);
    s.remove_prefix(e);
    return word;
}

std::string FileNameAfterKeyword(std::string_view rest)
{
    rest = Trim(rest);
    // A leading '-' marks options, so only the last word is kept: "-s 1 1 1 tex.png" gives
    // "tex.png".
    if (!rest.empty() && rest.front() == '-') {
        std::string_view last;
        for (std::string_view w = NextWord(rest); !w.empty(); w = NextWord(rest))
            last = w;
        rest = last;
    }
    std::string name(rest);
    std::replace(name.begin(), name.end(), '\\', '/');
    return name;
}

LineFault MtlReader::Line(std::string_view line)
{
    // The mark is looked for only on the first line taken.
    if (++line_ == 1 && line.substr(0, kByteOrderMark.size()) == kByteOrderMark)
        line.remove_prefix(kByteOrderMark.size());
    std::string_view rest = line;
    const std::string_view key = NextWord(rest);
    if (key == "newmtl") {
        const std::string_view name = Trim(rest);
        // An unnamed newmtl ends the current material, so later map_Kd lines report
        // TextureBeforeMaterial instead of joining the previous material.
        inMaterial_ = !name.empty();
        if (!inMaterial_)
            return LineFault::NoMaterialName;
        materials_.push_back({std::string(name), line_, {}, 0});
        return LineFault::None;
    }
    if (key != "map_Kd")
        return LineFault::None;
    const std::string name = FileNameAfterKeyword(rest);
    // Recorded before the fault checks, so a map_Kd before any newmtl still counts as the file's
    // first texture.
    if (!name.empty() && firstTextureLine_ == 0) {
        firstTexture_ = name;
        firstTextureMaterial_ = inMaterial_ ? materials_.back().name : std::string();
        firstTextureLine_ = line_;
    }
    if (!inMaterial_)
        return LineFault::TextureBeforeMaterial;
    if (name.empty())
        return LineFault::NoTextureName;
    MaterialDefinition& current = materials_.back();
    // Only a material's first map_Kd is kept; later ones are ignored.
    if (current.textureLine == 0) {
        current.texture = name;
        current.textureLine = line_;
    }
    return LineFault::None;
}

}  // namespace mtl
