// Reading a material library (MTL): its materials, each with the texture its first "map_Kd"
// names. Both the orthophoto converter and the mesh view read MTL files through it; where a
// name resolves to and what a faulty line means is each reader's own business.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace mtl {

// One "newmtl" of a library. A name defined twice in one file appears twice, in file order.
struct MaterialDefinition {
    std::string name;
    std::uint64_t line = 0;        // of its newmtl
    std::string texture;           // as written after its first map_Kd; empty when it has none
    std::uint64_t textureLine = 0; // 0 when it has none
};

// What is wrong with one line; later lines are read the same whatever the fault.
enum class LineFault { None, NoMaterialName, TextureBeforeMaterial, NoTextureName };

// Takes a library's lines one by one, so that a reader may stream the file as it likes. Lines
// may end in LF or CR LF; a UTF-8 byte-order mark at the start of the file is skipped.
class MtlReader {
public:
    LineFault Line(std::string_view line);

    // The number of the last line taken, from 1.
    std::uint64_t LineNumber() const { return line_; }
    const std::vector<MaterialDefinition>& Materials() const { return materials_; }
    // The file's first map_Kd wherever it stands (also before any newmtl), the material it
    // belongs to ("" before any) and its line; empty texture when the file has none.
    const std::string& FirstTexture() const { return firstTexture_; }
    const std::string& FirstTextureMaterial() const { return firstTextureMaterial_; }
    std::uint64_t FirstTextureLine() const { return firstTextureLine_; }

private:
    std::uint64_t line_ = 0;
    std::vector<MaterialDefinition> materials_;
    bool inMaterial_ = false;  // a named newmtl was the last one
    std::string firstTexture_, firstTextureMaterial_;
    std::uint64_t firstTextureLine_ = 0;
};

// s without the blanks (spaces, tabs, CR) around it.
std::string_view Trim(std::string_view s);
// The next blank-separated word of s, which is advanced past it; empty at the end.
std::string_view NextWord(std::string_view& s);

// The file name after a keyword: the rest of the line without surrounding blanks (a name may
// hold blanks), or its last word when options ("-s 1 1 1 ...") come first. Backslashes, as
// written on Windows, are taken as folder separators.
std::string FileNameAfterKeyword(std::string_view rest);

}  // namespace mtl
