// The material library reader that the converter and the mesh view share: materials with their
// first texture, as the texturing step and other writers spell them, and each faulty line named.
#include "converter/MtlLibrary.h"

#include <gtest/gtest.h>

#include <sstream>
#include <utility>
#include <vector>

using mtl::LineFault;
using mtl::MaterialDefinition;

// For the comparisons and messages of the tests; found by argument-dependent lookup.
namespace mtl {

// Two definitions match only when the name, the line of its newmtl, the texture and the line of
// that texture all agree, so each case checks where a value was read as well as what was read.
bool operator==(const MaterialDefinition& a, const MaterialDefinition& b)
{
    return a.name == b.name && a.line == b.line && a.texture == b.texture && a.textureLine == b.textureLine;
}

// Prints a definition as {name @line, texture @line} so that a failed comparison of material lists
// shows every field that takes part in the match.
std::ostream& operator<<(std::ostream& out, const MaterialDefinition& m)
{
    return out << "{" << m.name << " @" << m.line << ", " << m.texture << " @" << m.textureLine << "}";
}

}  // namespace mtl

namespace {

using Faults = std::vector<std::pair<std::uint64_t, LineFault>>;

}  // namespace

TEST(MtlLibrary, ReadsMaterialsTheirFirstTextureAndTheFilesFirstTexture)
{
    struct Case {
        const char* name;
        std::string text;
        std::vector<MaterialDefinition> materials;
        // The file's first texture is its first readable map_Kd anywhere, even one before any
        // newmtl: in "faulty lines", early.png is reported with an empty material name while also
        // being reported as a fault.
        std::string firstTexture, firstTextureMaterial;
        // Pairs of the line number and its fault, in the order the lines were fed.
        Faults faults;
    } cases[] = {
        {"an atlas split in two, listed out of order",
         "newmtl material_01\nKa 1 1 1\nKd 1 1 1\nmap_Kd m_01.jpg\nnewmtl material_00\nKd 1 1 1\nmap_Kd m_00.jpg\n",
         {{"material_01", 1, "m_01.jpg", 4}, {"material_00", 5, "m_00.jpg", 7}},
         "m_01.jpg",
         "material_01",
         {}},
        {"byte-order mark and CR LF", "\xEF\xBB\xBFnewmtl a\r\nmap_Kd a.png\r\n", {{"a", 1, "a.png", 2}}, "a.png", "a", {}},
        {"a byte-order mark after the start is no mark", "newmtl a\n\xEF\xBB\xBFmap_Kd a.png\n", {{"a", 1, "", 0}}, "",
         "", {}},
        {"tabs, options, backslashes, blanks in names",
         "newmtl\tmy stone \nmap_Kd -s 1 1 1 -o 0 0 tex\\stone.png\nmap_Kd second.png\nnewmtl b\n\tmap_Kd  my b.png \n",
         {{"my stone", 1, "tex/stone.png", 2}, {"b", 4, "my b.png", 5}},
         "tex/stone.png",
         "my stone",
         {}},
        {"a name defined twice stays twice", "newmtl a\nnewmtl b\nmap_Kd b.png\nnewmtl a\nmap_Kd a2.png",
         {{"a", 1, "", 0}, {"b", 2, "b.png", 3}, {"a", 4, "a2.png", 5}},
         "b.png",
         "b",
         {}},
        {"faulty lines", "map_Kd early.png\nnewmtl\nmap_Kd x.png\nnewmtl a\nmap_Kd\nmap_Kd a.png\n",
         {{"a", 4, "a.png", 6}},
         "early.png",
         "",
         {{1, LineFault::TextureBeforeMaterial},
          {2, LineFault::NoMaterialName},
          {3, LineFault::TextureBeforeMaterial},
          {5, LineFault::NoTextureName}}},
        {"no texture at all", "# comment\n\nnewmtl a\nKd 1 0 0\n", {{"a", 3, "", 0}}, "", "", {}},
    };
    for (const Case& c : cases) {
        mtl::MtlReader reader;
        Faults faults;
        std::istringstream lines(c.text);
        // std::getline splits only at LF, so CR stays on each line for Line to deal with.
        // LineNumber is read right after Line, so it is the number of the line that produced the
        // fault.
        for (std::string line; std::getline(lines, line);)
            if (const LineFault f = reader.Line(line); f != LineFault::None)
                faults.emplace_back(reader.LineNumber(), f);
        EXPECT_EQ(reader.Materials(), c.materials) << c.name;
        EXPECT_EQ(reader.FirstTexture(), c.firstTexture) << c.name;
        EXPECT_EQ(reader.FirstTextureMaterial(), c.firstTextureMaterial) << c.name;
        EXPECT_EQ(faults, c.faults) << c.name;
    }
}
