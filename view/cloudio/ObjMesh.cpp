/*
 * Reads a textured OBJ file in two steps of one ObjParser. Parse walks the file line by line and
 * keeps vertex positions in double, texture coordinates, fanned triangle corners and the material
 * of each triangle. It reads each mtllib's libraries as soon as that line is met. CheckWhole then
 * settles indices that pointed ahead and checks that every material with faces has an image that
 * opens. Build, which needs a successful Parse, moves the points to a local origin, rounds them to
 * float and lays them out as MeshParts. Every failure writes its message into the caller's error
 * string through Fail, and ReadTexturedObj empties the mesh on any failure.
 */
#include "view/cloudio/ObjMesh.h"

#include "converter/MtlLibrary.h"
#include "platform/RegularFile.h"
#include "view/cloudio/CloudMessages.h"
#include "view/cloudio/LineSource.h"
#include "view/cloudio/LoadProgress.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <map>
#include <set>
#include <string_view>
#include <sys/stat.h>

namespace cloudio {
namespace {

// Indices are kept in 32 bits; a file with more elements would be tens of gigabytes.
constexpr std::uint64_t kMaxElements = std::numeric_limits<std::uint32_t>::max();
// Lines between two looks at the progress.
constexpr unsigned kProgressLines = 1u << 16;
// The farthest a point may lie from the local origin: a hundred thousand kilometres, beyond any
// place on Earth in any frame; float coordinates much beyond it no longer draw.
constexpr double kMaxLocalCoordinate = 1e8;
// Parse takes this off the first line only, so the file's first keyword is still recognised.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The message for a fault of a whole file: the load-failure heading, a line break, then the file
// and the reason.
std::string AtFile(const std::string& file, const std::string& reason)
{
    return std::string(msg::kMeshLoadFailed) + "\n" + file + ": " + reason;
}

// Names a line as the file followed by its 1-based number; it is also the place text handed to
// textureNamed_ and kept in MeshPart::textureNamedAt.
std::string LineOf(const std::string& file, std::uint64_t line)
{
    return file + " の " + std::to_string(line) + " 行目";
}

// Like AtFile, but with the line in place of the bare file name.
std::string AtLine(const std::string& file, std::uint64_t line, const std::string& reason)
{
    return std::string(msg::kMeshLoadFailed) + "\n" + LineOf(file, line) + ": " + reason;
}

// What is wrong with a file that could not be opened as a regular one.
std::string Refused(const platform::RegularFileInput& file)
{
    using R = platform::RegularFileInput::Refusal;
    // Missing, Folder and NotAFile get fixed texts; any other refusal quotes the system's text for
    // file.error().
    switch (file.refusal()) {
    case R::Missing: return "ファイルがありません";
    case R::Folder: return "フォルダーです";
    case R::NotAFile: return "通常のファイルではありません";
    default: return std::string("ファイルを開けません (") + std::strerror(file.error()) + ")";
    }
}

using mtl::Trim;

// A finite number written as the whole token.
template <typename Number>
bool ParseNumber(std::string_view t, Number& out)
{
    // std::from_chars takes no leading '+', so one is dropped here; a lone '+' is then empty and
    // refused.
    if (!t.empty() && t.front() == '+')
        t.remove_prefix(1);
    if (t.empty())
        return false;
    const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out);
    // The whole token must be consumed, so "1.5x" fails; isfinite refuses the inf and nan
    // spellings that from_chars accepts.
    return ec == std::errc() && end == t.data() + t.size() && std::isfinite(out);
}

// Reads `want` numbers of a v, vt or vn line into out (at least `need`, at most `want`).
// Returns how many, or -1 when a token is no number or more than `want` follow.
template <typename Number>
int ParseNumbers(std::string_view rest, Number* out, int need, int want)
{
    int n = 0;
    for (std::string_view t = mtl::NextWord(rest); !t.empty(); t = mtl::NextWord(rest)) {
        Number v;
        // Testing n == want before parsing refuses an extra token even when it is a number; e.g.
        // "vn 1 2 3 4" with want 3 fails on the fourth.
        if (n == want || !ParseNumber(t, v))
            return -1;
        out[n++] = v;
    }
    // Too few numbers also gives -1, so callers only test for a negative result.
    return n >= need ? n : -1;
}

// A name as written in a file, against the folder of that file (an absolute name stays).
std::string Resolve(const std::string& besideFile, const std::string& name)
{
    return (std::filesystem::path(besideFile).parent_path() / name).string();
}

// What ReadMtl keeps of one material, with the library and line of its map_Kd for messages about
// the image.
struct Material {
    std::string texturePath;  // empty when the material has no map_Kd
    std::string textureName;  // as written
    std::string mtlPath;
    // 0 means no map_Kd has been seen; ReadMtl relies on this to keep only the first texture.
    std::uint64_t textureLine = 0;
};

// Reads one material library into materials (the first definition of a name counts).
bool ReadMtl(const std::string& path, std::map<std::string, Material>& materials, std::string& error,
             const std::string& namedAt)
{
    // A library that cannot be opened is reported at the obj line that named it (namedAt), not at
    // a line of the library.
    const platform::RegularFileInput file(path);
    if (!file.ok()) {
        error = std::string(msg::kMeshLoadFailed) + "\n" + namedAt + ": マテリアルファイル " + path + " を開けません (" +
                Refused(file) + ")";
        return false;
    }
    LineSource src(file.fd());
    std::string_view line;
    mtl::MtlReader reader;
    while (src.NextLine(line)) {
        const char* fault = nullptr;
        // The first faulty line ends the read; LineFault::None goes on to the next line.
        switch (reader.Line(line)) {
        case mtl::LineFault::None: break;
        case mtl::LineFault::NoMaterialName: fault = "newmtl にマテリアル名がありません"; break;
        case mtl::LineFault::TextureBeforeMaterial: fault = "map_Kd が newmtl より前にあります"; break;
        case mtl::LineFault::NoTextureName: fault = "map_Kd にテクスチャ画像の名前がありません"; break;
        }
        if (fault) {
            error = AtLine(path, reader.LineNumber(), fault);
            return false;
        }
    }
    // Checked once the lines run out, so a read that stopped early is not taken for a whole
    // library.
    if (src.Failed()) {
        error = AtFile(path, "読み込み中にエラーが発生しました");
        return false;
    }
    // A name defined twice in one file takes the first texture of either definition.
    std::map<std::string, Material> mine;
    for (const mtl::MaterialDefinition& d : reader.Materials()) {
        Material& m = mine[d.name];
        m.mtlPath = path;
        // E.g. a material defined first without map_Kd and again with one takes the second
        // texture; defined twice with textures, it keeps the first.
        if (m.textureLine == 0 && d.textureLine != 0) {
            m.textureName = d.texture;
            m.texturePath = Resolve(path, d.texture);
            m.textureLine = d.textureLine;
        }
    }
    for (auto& entry : mine)
        materials.emplace(entry.first, std::move(entry.second));
    return true;
}

// The order matches counts_ and the name tables below, which are indexed by Kind.
enum Kind { kVertex, kTexcoord, kNormal };

const char* IndexName(Kind k)
{
    static const char* const names[] = {"頂点番号", "テクスチャ座標番号", "法線番号"};
    return names[k];
}

const char* ElementName(Kind k)
{
    static const char* const names[] = {"頂点", "テクスチャ座標", "法線"};
    return names[k];
}

// The message for an index that has no element: the index as written and how many elements there
// are, e.g. vertex index 9 with 8 vertices.
std::string MissingIndex(Kind k, std::string_view raw, std::uint64_t count)
{
    return std::string(IndexName(k)) + " " + std::string(raw) + " がありません (" + ElementName(k) + "は " +
           std::to_string(count) + " 個です)";
}

// A positive index beyond what is defined so far: OBJ lets it point at a later line, so it is
// checked once the whole file is read.
struct ForwardIndex {
    Kind kind;
    std::uint64_t index;  // 1-based
    std::uint64_t line;
};

// A material named by usemtl, in order of first use; its position in used_ is what faceMaterial_
// stores.
struct UsedMaterial {
    std::string name;
    std::uint64_t line = 0;  // its first usemtl
    // Triangles after fanning, and their corners at 3 per triangle; counted by ParseFace, used by
    // Build to size parts and to skip materials without faces.
    std::uint64_t faces = 0;
    std::uint64_t corners = 0;
};

// Parse must succeed before Build: Build reads positions_, cornerV_, texcoords_ and used_ as Parse
// left them and empties them as it goes, so a parser builds a mesh once.
class ObjParser {
public:
    // error and textureNamed are kept by reference and must outlive the parser.
    ObjParser(const std::string& path, std::string& error, const TextureNamed& textureNamed)
        : path_(path), error_(error), textureNamed_(textureNamed)
    {
    }

    bool Parse(LoadProgress* progress)
    {
        const platform::RegularFileInput file(path_);
        if (!file.ok())
            return Fail(AtFile(path_, Refused(file)));
        // An empty file is refused here rather than later as having no faces.
        if (file.size() == 0)
            return Fail(AtFile(path_, "空のファイルです"));
        // The total is in bytes, matching the byte positions added below.
        if (progress)
            progress->total = file.size();
        LineSource src(file.fd());
        std::string_view line;
        std::uint64_t lastPosition = 0;
        while (src.NextLine(line)) {
            // line_ is 1-based and names the current line while it is parsed, which FailHere
            // relies on.
            ++line_;
            if (line_ == 1 && line.substr(0, kByteOrderMark.size()) == kByteOrderMark)
                line.remove_prefix(kByteOrderMark.size());
            if (!ParseLine(line))
                return false;
            if (progress && line_ % kProgressLines == 0) {
                progress->Add(src.Position() - lastPosition);
                lastPosition = src.Position();
                if (progress->Cancelled())
                    return Fail(std::string());
            }
        }
        if (src.Failed())
            return Fail(AtFile(path_, "読み込み中にエラーが発生しました"));
        // Indices that pointed ahead can be checked only now, when every element has been counted.
        return CheckWhole();
    }

    // Builds the parts in local coordinates; the parsed lists are released as they are used.
    // False when the mesh has nothing a view could draw.
    bool Build(TexturedMesh& mesh, const std::optional<std::array<double, 3>>& origin)
    {
        mesh.parts.clear();
        // FacesCentre reads positions_, so it must run before ToLocal and before positions_ is
        // released.
        mesh.origin = origin ? *origin : FacesCentre();
        std::vector<float> local;
        if (!ToLocal(mesh.origin, local))
            return false;
        // The double positions are released as soon as the float copy exists, before the parts are
        // laid out.
        positions_ = {};
        // Tested on the float points, so a triangle that collapses only after rounding counts as
        // having no area.
        if (!AnyFaceWithArea(local))
            return Fail(AtFile(path_, "面積のある面がありません (どの面も頂点が一直線上にあります)"));
        // Every corner's texture coordinate has the number of its vertex, and one material:
        // the vertices serve as the points as they are.
        std::size_t usedCount = 0;
        // Counts the materials with at least one face; a name given by usemtl but followed by no
        // face does not count.
        for (const UsedMaterial& m : used_)
            usedCount += m.faces > 0;
        // Then the vertex array itself can serve as the part's points: corners index vertices, and
        // texture coordinate i belongs to vertex i.
        if (usedCount == 1 && sameIndices_) {
            // With only one material in use, the first face's material is that one.
            MeshPart part = NewPart(used_[faceMaterial_.front()]);
            part.xyz = local;
            const std::size_t n = part.xyz.size() / 3;
            // uv is sized for every vertex; texcoords_ fills it as far as it reaches. E.g. 4
            // vertices and 3 texture coordinates leave the fourth point at 0, 0.
            part.uv.assign(2 * n, 0.0f);
            std::copy_n(texcoords_.begin(), std::min(texcoords_.size(), part.uv.size()), part.uv.begin());
            // faceEnds_ and cornerV_ move as they are; local is copied, since mesh.vertices takes
            // it below.
            part.faceEnds = std::move(faceEnds_);
            part.corners = std::move(cornerV_);
            mesh.parts.push_back(std::move(part));
        } else {
            // Otherwise each used material gets its own part, with one point per corner of its
            // faces, in the order of first usemtl.
            for (std::uint32_t m = 0; m < used_.size(); ++m) {
                if (used_[m].faces == 0)
                    continue;
                MeshPart part = NewPart(used_[m]);
                part.xyz.reserve(3 * used_[m].corners);
                part.uv.reserve(2 * used_[m].corners);
                part.corners.reserve(used_[m].corners);
                part.faceEnds.reserve(used_[m].faces);
                // begin is where face f's corners start in cornerV_; it takes the previous face's
                // end at each step, also past faces of other materials.
                std::uint32_t begin = 0;
                for (std::size_t f = 0; f < faceEnds_.size(); begin = faceEnds_[f], ++f) {
                    if (faceMaterial_[f] != m)
                        continue;
                    for (std::uint32_t c = begin; c < faceEnds_[f]; ++c) {
                        const float* p = &local[3 * std::size_t(cornerV_[c])];
                        const float* t = &texcoords_[2 * std::size_t(cornerT_[c])];
                        // The new point's index is the number of points so far, so corners run 0,
                        // 1, 2, … within the part.
                        part.corners.push_back(static_cast<std::uint32_t>(part.xyz.size() / 3));
                        part.xyz.insert(part.xyz.end(), p, p + 3);
                        part.uv.insert(part.uv.end(), t, t + 2);
                    }
                    // Each face is a triangle, so the ends run 3, 6, 9, …
                    part.faceEnds.push_back(static_cast<std::uint32_t>(part.corners.size()));
                }
                mesh.parts.push_back(std::move(part));
            }
        }
        // The vertices stay with the mesh in local floats; every other parsed list is released
        // here.
        mesh.vertices = std::move(local);
        texcoords_ = {};
        cornerV_ = {};
        cornerT_ = {};
        faceEnds_ = {};
        faceMaterial_ = {};
        // Bounds reads the parts' points, so it runs only after they are built.
        Bounds(mesh);
        return true;
    }

private:
    // Writes the message into the caller's error string and returns false, so callers can return
    // Fail(...) directly.
    bool Fail(std::string message)
    {
        error_ = std::move(message);
        return false;
    }

    bool FailHere(const std::string& reason) { return Fail(AtLine(path_, line_, reason)); }

    bool ParseLine(std::string_view line)
    {
        std::string_view rest = line;
        const std::string_view key = mtl::NextWord(rest);
        // Blank lines and lines whose first word starts with '#' are skipped.
        if (key.empty() || key.front() == '#')
            return true;
        float v[3];
        if (key == "v") {
            // x y z, with a weight or a colour after them in some writers; in double precision
            // until the origin is taken off.
            double p[7];
            // ParseNumbers allows 3 to 7 numbers and five are refused below, so 3, 4, 6 or 7 pass;
            // only x, y and z are kept.
            const int n = ParseNumbers(rest, p, 3, 7);
            if (n < 0 || n == 5)
                return FailHere("頂点の座標が 3 つの数値ではありません");
            if (!Count(kVertex))
                return false;
            positions_.insert(positions_.end(), p, p + 3);
            return true;
        }
        if (key == "vt") {
            // A vt with only u gets v = 0; a third number is read but not kept.
            v[1] = 0.0f;
            if (ParseNumbers(rest, v, 1, 3) < 0)
                return FailHere("テクスチャ座標が数値ではありません");
            if (!Count(kTexcoord))
                return false;
            texcoords_.insert(texcoords_.end(), v, v + 2);
            return true;
        }
        if (key == "vn") {
            // Normals are only checked and counted, so that normal indices in faces can be
            // checked; their values are dropped.
            if (ParseNumbers(rest, v, 3, 3) < 0)
                return FailHere("法線が 3 つの数値ではありません");
            return Count(kNormal);
        }
        if (key == "f")
            return ParseFace(rest);
        if (key == "usemtl")
            return UseMaterial(rest);
        if (key == "mtllib")
            return ReadLibraries(rest);
        return true;  // groups, smoothing, lines, points: nothing to show of them
    }

    bool Count(Kind k)
    {
        // The counts are 64-bit, so the comparison cannot wrap; the element after the 4294967295th
        // of a kind is refused.
        if (++counts_[k] > kMaxElements)
            return FailHere(std::string(ElementName(k)) + "が多すぎます");
        return true;
    }

    // One index of a corner; 0 in the texture or normal place is read as 1.
    bool Index(Kind k, std::string_view raw, std::uint32_t& out)
    {
        std::int64_t i = 0;
        const auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), i);
        // Empty text, trailing characters or no number at all are refused as not a number; a
        // number too large for int64 is reported as a missing index instead.
        if (raw.empty() || end != raw.data() + raw.size() || (ec != std::errc() && ec != std::errc::result_out_of_range))
            return FailHere(std::string(IndexName(k)) + " '" + std::string(raw) + "' が数値ではありません");
        if (ec == std::errc::result_out_of_range)
            return FailHere(MissingIndex(k, raw, counts_[k]));
        // Only for texture and normal indices; a vertex index of 0 falls to the missing-index
        // check below.
        if (i == 0 && k != kVertex)
            i = 1;
        const std::uint64_t have = counts_[k];
        if (i < 0) {
            // Negated as -(i + 1) + 1 so that the smallest int64 does not overflow. E.g. i = -1
            // with have = 5 gives back 1 and out 4, the last element read so far.
            const std::uint64_t back = std::uint64_t(-(i + 1)) + 1;
            if (back > have)
                return FailHere(std::string(IndexName(k)) + " " + std::string(raw) + " はファイルの先頭より前を指しています (この行までの" +
                                ElementName(k) + "は " + std::to_string(have) + " 個です)");
            out = static_cast<std::uint32_t>(have - back);
            return true;
        }
        if (i == 0 || std::uint64_t(i) > kMaxElements)
            return FailHere(MissingIndex(k, raw, have));
        // Beyond what is counted so far: remembered for CheckWhole and stored as if it were valid.
        if (std::uint64_t(i) > have)
            forward_.push_back({k, std::uint64_t(i), line_});
        out = static_cast<std::uint32_t>(i - 1);
        return true;
    }

    bool ParseFace(std::string_view rest)
    {
        // A face needs a current material, and used_ stays empty until the first usemtl.
        if (used_.empty())
            return FailHere("面のマテリアルが指定されていません (usemtl より前の面です)");
        // first marks where this face's corners begin, so a refused face can be cut back off.
        const std::size_t first = cornerV_.size();
        int corners = 0;
        for (std::string_view t = mtl::NextWord(rest); !t.empty(); t = mtl::NextWord(rest)) {
            // Tested before each token is read, so the token after the kMaxFaceCorners-th fails.
            if (corners == kMaxFaceCorners) {
                cornerV_.resize(first);
                cornerT_.resize(first);
                return FailHere("面の頂点が " + std::to_string(kMaxFaceCorners) + " 個を超えています");
            }
            std::string_view parts[3];
            int n = 0;
            // Splits the token at '/' into at most three parts: "1/2/3" gives n = 3, "1//3" an
            // empty texture part, and "1/2/3/4" fails when a fourth part would begin.
            for (std::size_t b = 0;; ++n) {
                const std::size_t slash = t.find('/', b);
                if (n == 3)
                    return FailHere("面の頂点 '" + std::string(t) + "' が読めません");
                parts[n] = t.substr(b, slash == std::string_view::npos ? std::string_view::npos : slash - b);
                if (slash == std::string_view::npos) {
                    ++n;
                    break;
                }
                b = slash + 1;
            }
            std::uint32_t vi = 0, ti = 0, ni = 0;
            if (!Index(kVertex, parts[0], vi))
                return false;
            // Every corner needs a texture index, so "1" alone or "1//3" is refused.
            if (n < 2 || parts[1].empty())
                return FailHere("面の頂点 '" + std::string(t) + "' にテクスチャ座標がありません");
            // A normal index is checked only when it is written, and its value is not kept.
            if (!Index(kTexcoord, parts[1], ti) || (n == 3 && !Index(kNormal, parts[2], ni)))
                return false;
            cornerV_.push_back(vi);
            cornerT_.push_back(ti);
            // True only while every corner so far has equal vertex and texture indices; Build then
            // uses the vertices directly as points.
            sameIndices_ = sameIndices_ && vi == ti;
            ++corners;
        }
        if (corners < 3) {
            cornerV_.resize(first);
            cornerT_.resize(first);
            return FailHere("面の頂点が 3 つ未満です");
        }
        // A polygon becomes the fan of triangles from its first corner.
        if (corners > 3) {
            // The corners are copied out before cornerV_ and cornerT_ are cut back and refilled.
            const std::vector<std::uint32_t> v(cornerV_.begin() + first, cornerV_.end());
            const std::vector<std::uint32_t> t(cornerT_.begin() + first, cornerT_.end());
            cornerV_.resize(first);
            cornerT_.resize(first);
            // A face of n corners gives n - 2 triangles: 5 corners give (0,1,2), (0,2,3), (0,3,4).
            for (int k = 1; k + 1 < corners; ++k)
                for (int c : {0, k, k + 1}) {
                    cornerV_.push_back(v[c]);
                    cornerT_.push_back(t[c]);
                }
        }
        if (cornerV_.size() > kMaxElements)
            return FailHere("面の頂点が多すぎます");
        // One end per triangle; e.g. first = 6 and 15 corners in all give ends 9, 12 and 15, each
        // tagged with the current material.
        for (std::size_t end = first + 3; end <= cornerV_.size(); end += 3) {
            faceEnds_.push_back(static_cast<std::uint32_t>(end));
            faceMaterial_.push_back(currentMaterial_);
            ++used_[currentMaterial_].faces;
        }
        used_[currentMaterial_].corners += cornerV_.size() - first;
        return true;
    }

    bool UseMaterial(std::string_view rest)
    {
        // The whole trimmed rest is the name, so a name with blanks is kept whole.
        const std::string name(Trim(rest));
        if (name.empty())
            return FailHere("usemtl にマテリアル名がありません");
        auto found = materialIndex_.find(name);
        // A new name is appended to used_ at its first usemtl; later uses only switch
        // currentMaterial_.
        if (found == materialIndex_.end()) {
            found = materialIndex_.emplace(name, static_cast<std::uint32_t>(used_.size())).first;
            used_.push_back({name, line_, 0});
        }
        currentMaterial_ = found->second;
        return true;
    }

    bool ReadLibraries(std::string_view rest)
    {
        const std::string whole = mtl::FileNameAfterKeyword(rest);
        if (whole.empty())
            return FailHere("mtllib にマテリアルファイルの名前がありません");
        std::vector<std::string> names;
        struct stat st;
        // If the whole text names an existing file beside the obj, it is one name; otherwise each
        // word names a separate library.
        if (::stat(Resolve(path_, whole).c_str(), &st) == 0)
            names.push_back(whole);  // one name with blanks in it
        else
            for (std::string_view t = mtl::NextWord(rest); !t.empty(); t = mtl::NextWord(rest))
                names.push_back(mtl::FileNameAfterKeyword(t));
        for (const std::string& name : names)
            if (!ReadMtl(Resolve(path_, name), materials_, error_, LineOf(path_, line_)))
                return false;
        // All materials read so far are walked each time, but named_ lets each image path be
        // announced once; two materials sharing one image cause one call.
        if (textureNamed_)
            for (const auto& entry : materials_)
                if (!entry.second.texturePath.empty() && named_.insert(entry.second.texturePath).second)
                    textureNamed_(entry.second.texturePath, LineOf(entry.second.mtlPath, entry.second.textureLine));
        return true;
    }

    bool CheckWhole()
    {
        // A forward index still beyond the final count is reported at the line it was written on.
        for (const ForwardIndex& f : forward_)
            if (f.index > counts_[f.kind])
                return Fail(AtLine(path_, f.line, MissingIndex(f.kind, std::to_string(f.index), counts_[f.kind])));
        forward_.clear();
        if (faceEnds_.empty())
            return Fail(AtFile(path_, "面がありません"));
        // Only materials with faces must exist, have a map_Kd and name an image that opens; a
        // usemtl name with no faces is never looked up.
        for (const UsedMaterial& m : used_) {
            if (m.faces == 0)
                continue;
            const auto found = materials_.find(m.name);
            if (found == materials_.end())
                return Fail(AtLine(path_, m.line, "マテリアル " + m.name + " がマテリアルファイルにありません"));
            const Material& mat = found->second;
            if (mat.texturePath.empty())
                return Fail(AtLine(path_, m.line, "マテリアル " + m.name + " にテクスチャ画像 (map_Kd) がありません"));
            // The image is opened only to show that it exists as a regular file.
            const platform::RegularFileInput image(mat.texturePath);
            if (!image.ok())
                return Fail(AtLine(mat.mtlPath, mat.textureLine,
                                   "テクスチャ画像 " + mat.textureName + " を開けません (" + Refused(image) + ")"));
        }
        return true;
    }

    MeshPart NewPart(const UsedMaterial& m) const
    {
        // at cannot miss: NewPart is called only for materials with faces, and CheckWhole found
        // each of them.
        const Material& mat = materials_.at(m.name);
        MeshPart part;
        part.material = m.name;
        part.texturePath = mat.texturePath;
        part.textureNamedAt = LineOf(mat.mtlPath, mat.textureLine);
        return part;
    }

    // The centre of the box of the faces' points, in the file's coordinates.
    std::array<double, 3> FacesCentre() const
    {
        // lo starts at the largest double and hi at its negative, so the first point sets both.
        double lo[3] = {std::numeric_limits<double>::max(), std::numeric_limits<double>::max(),
                        std::numeric_limits<double>::max()};
        double hi[3] = {-lo[0], -lo[1], -lo[2]};
        // Only corners count, so vertices no face uses do not move the centre; x from -2 to 6
        // gives 2.
        for (std::uint32_t v : cornerV_)
            for (int k = 0; k < 3; ++k) {
                lo[k] = std::min(lo[k], positions_[3 * std::size_t(v) + k]);
                hi[k] = std::max(hi[k], positions_[3 * std::size_t(v) + k]);
            }
        return {(lo[0] + hi[0]) * 0.5, (lo[1] + hi[1]) * 0.5, (lo[2] + hi[2]) * 0.5};
    }

    // Every vertex less the origin, rounded once to float; false when one lies further from it
    // than a view can frame.
    bool ToLocal(const std::array<double, 3>& origin, std::vector<float>& local)
    {
        local.resize(positions_.size());
        for (std::size_t i = 0; i < positions_.size(); ++i) {
            // Subtracted in double before rounding, so a large file coordinate keeps its fine
            // detail once local.
            const double d = positions_[i] - origin[i % 3];
            // Written negated so that a difference that is not a number is refused too.
            if (!(std::abs(d) <= kMaxLocalCoordinate)) {
                char text[160];
                // Reports the 1-based vertex, its axis and the file's own value.
                std::snprintf(text, sizeof text, "座標の範囲が広すぎて表示できません (頂点 %zu の %c が %.10g)", i / 3 + 1,
                              "xyz"[i % 3], positions_[i]);
                return Fail(AtFile(path_, text));
            }
            local[i] = static_cast<float>(d);
        }
        return true;
    }

    // A triangle of positive area, as drawn: from the float points.
    bool AnyFaceWithArea(const std::vector<float>& local) const
    {
        for (std::size_t c = 0; c + 2 < cornerV_.size(); c += 3) {
            const float* a = &local[3 * std::size_t(cornerV_[c])];
            const float* b = &local[3 * std::size_t(cornerV_[c + 1])];
            const float* d = &local[3 * std::size_t(cornerV_[c + 2])];
            // The differences and the cross product are taken in double from the float points; any
            // nonzero component means area.
            const double u[3] = {double(b[0]) - a[0], double(b[1]) - a[1], double(b[2]) - a[2]};
            const double w[3] = {double(d[0]) - a[0], double(d[1]) - a[1], double(d[2]) - a[2]};
            const double n[3] = {u[1] * w[2] - u[2] * w[1], u[2] * w[0] - u[0] * w[2], u[0] * w[1] - u[1] * w[0]};
            if (n[0] != 0.0 || n[1] != 0.0 || n[2] != 0.0)
                return true;
        }
        return false;
    }

    // Only points that corners use count, so in the single-material layout vertices no face uses
    // are left out.
    static void Bounds(TexturedMesh& mesh)
    {
        float lo[3] = {std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
                       std::numeric_limits<float>::max()};
        float hi[3] = {-lo[0], -lo[1], -lo[2]};
        for (const MeshPart& part : mesh.parts)
            for (std::uint32_t c : part.corners)
                for (int k = 0; k < 3; ++k) {
                    lo[k] = std::min(lo[k], part.xyz[3 * std::size_t(c) + k]);
                    hi[k] = std::max(hi[k], part.xyz[3 * std::size_t(c) + k]);
                }
        for (int k = 0; k < 3; ++k) {
            mesh.bounds[2 * k] = lo[k];
            mesh.bounds[2 * k + 1] = hi[k];
        }
    }

    const std::string path_;
    std::string& error_;
    const TextureNamed& textureNamed_;
    std::set<std::string> named_;  // the texture images textureNamed_ heard of
    std::uint64_t line_ = 0;
    // Elements counted so far, indexed by Kind; Index checks against these counts as they stand at
    // the current line.
    std::uint64_t counts_[3] = {0, 0, 0};
    std::vector<double> positions_;
    // Two floats per vt: u and v.
    std::vector<float> texcoords_;
    // cornerV_ and cornerT_ hold 0-based indices, three per triangle; faceEnds_ and faceMaterial_
    // hold one entry per triangle, the latter an index into used_.
    std::vector<std::uint32_t> cornerV_, cornerT_, faceEnds_, faceMaterial_;
    bool sameIndices_ = true;
    std::vector<ForwardIndex> forward_;
    std::map<std::string, Material> materials_;
    std::map<std::string, std::uint32_t> materialIndex_;
    std::vector<UsedMaterial> used_;
    // Meaningful only once used_ has an entry; ParseFace refuses faces before that.
    std::uint32_t currentMaterial_ = 0;
};

}  // namespace

bool ReadTexturedObj(const std::string& path, TexturedMesh& mesh, std::string& error, LoadProgress* progress,
                     const std::optional<std::array<double, 3>>& origin, const TextureNamed& textureNamed)
{
    // Cleared first, so a success leaves it empty.
    error.clear();
    ObjParser parser(path, error, textureNamed);
    if (!parser.Parse(progress) || !parser.Build(mesh, origin)) {
        // A failure leaves an empty mesh, never a half-built one.
        mesh = TexturedMesh();
        return false;
    }
    return true;
}

std::string MeshTextureError(const MeshPart& part, const std::string& reason)
{
    // Only the file name after the last '/' is shown, placed by the library line in
    // textureNamedAt.
    const std::size_t slash = part.texturePath.rfind('/');
    const std::string name = slash == std::string::npos ? part.texturePath : part.texturePath.substr(slash + 1);
    return std::string(msg::kMeshLoadFailed) + "\n" + part.textureNamedAt + ": テクスチャ画像 " + name +
           " を読み込めません (" + reason + ")";
}

}  // namespace cloudio
