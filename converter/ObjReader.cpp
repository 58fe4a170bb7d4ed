// Reading the OBJ, its MTL files and their textures.
#include "converter/ObjModel.h"
#include "converter/ImageHeaderSize.h"
#include "converter/MtlLibrary.h"
#include "converter/TextPieces.h"
#include "platform/AvailableMemory.h"
#include "platform/RegularFile.h"

#include <opencv2/imgcodecs.hpp>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <future>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <thread>

namespace skivra {

cv::Mat textureImage;
cv::Mat orthoImage;
cv::Mat coverageMask;

ObjModel::~ObjModel() = default;

std::vector<std::string> Split(const std::string& text, const std::string& delimiter)
{
    std::vector<std::string> pieces;
    ForEachPiece(text, delimiter, [&](std::string_view piece) {
        pieces.emplace_back(piece);
        return true;
    });
    return pieces;
}

namespace {

// The pieces of one line that the reader looks at; later pieces are never needed.
struct LinePieces {
    static constexpr int kMax = 5;
    std::string_view piece[kMax];
    int count = 0;
};

LinePieces SplitLine(std::string_view line)
{
    LinePieces out;
    ForEachPiece(line, " ", [&](std::string_view piece) {
        out.piece[out.count++] = piece;
        return out.count < LinePieces::kMax;
    });
    return out;
}

std::string FolderOf(const std::string& path)
{
    size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

constexpr std::uint64_t kMaxMtlBytes = std::uint64_t(64) << 20;  // thousands of materials take well below

// What one MTL gives the reader, with textures as paths in the OBJ's folder: its first map_Kd
// and each material's texture ("" for none) in file order. Lines the library reader finds
// faulty are read for what they hold and otherwise skipped.
struct Library {
    std::string firstTexture, firstTextureMaterial;
    std::vector<std::pair<std::string, std::string>> materials;
};

bool ReadLibrary(const std::string& objPath, const std::string& mtlName, Library& out, std::string& error)
{
    const std::string folder = FolderOf(objPath);
    std::string bytes;
    if (!platform::ReadRegularFile(folder + mtlName, kMaxMtlBytes, &bytes)) {
        error = "error: cannot open mtl file: " + folder + mtlName;
        return false;
    }
    mtl::MtlReader reader;
    ForEachPiece(bytes, "\n", [&](std::string_view line) {
        reader.Line(line);
        return true;
    });
    if (reader.FirstTexture().empty()) {
        error = "error: no map_Kd in mtl file: " + folder + mtlName;
        return false;
    }
    out.firstTexture = folder + reader.FirstTexture();
    out.firstTextureMaterial = reader.FirstTextureMaterial();
    for (const mtl::MaterialDefinition& m : reader.Materials())
        out.materials.emplace_back(m.name, m.texture.empty() ? std::string() : folder + m.texture);
    return true;
}

cv::Mat ReadTexture(const std::string& path)
{
    try {
        return cv::imread(path, cv::IMREAD_COLOR);
    } catch (const cv::Exception&) {
        return cv::Mat();  // reported as unreadable where a face needs it
    }
}

std::string WholeMegabytes(std::uint64_t bytes, bool up)
{
    return std::to_string(bytes / 1'000'000 + (up && bytes % 1'000'000 ? 1 : 0));
}

std::string_view TrimBlanks(std::string_view s)
{
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
    while (!s.empty() && blank(s.front()))
        s.remove_prefix(1);
    while (!s.empty() && blank(s.back()))
        s.remove_suffix(1);
    return s;
}

// One pass over the OBJ's lines. The textures an MTL names are decoded from the moment the MTL is
// read, each on a thread of its own, while the faces are still being read; which of them the
// faces use is known only at the end.
struct ObjReading {
    ObjModel& m;
    std::map<std::string, std::shared_future<cv::Mat>> decoding;  // by path
    std::map<std::string, std::string> materialTexture;  // a later definition replaces an earlier one
    std::string firstTextureMaterial;
    std::map<std::string, int32_t, std::less<>> useNumber;  // usemtl names, from 1 in order of first use
    std::vector<std::string> uses;
    int32_t currentUse = 0;  // 0: no usemtl yet
    bool stop = false;

    void Line(const char* begin, const char* end);
    bool ReadMtl(const std::string& mtlName);
    bool StartDecoding(const std::vector<std::string>& paths);
    bool AssignTextures();
    cv::Mat FirstTextureImage() const;
};

bool ObjReading::ReadMtl(const std::string& mtlName)
{
    Library library;
    if (!ReadLibrary(m.objPath, mtlName, library, m.lastError))
        return false;
    m.texturePath = library.firstTexture;
    firstTextureMaterial = library.firstTextureMaterial;
    std::vector<std::string> fresh;
    auto add = [&](const std::string& path) {
        if (!path.empty() && !decoding.count(path) && std::find(fresh.begin(), fresh.end(), path) == fresh.end())
            fresh.push_back(path);
    };
    add(library.firstTexture);
    for (const auto& [name, path] : library.materials) {
        materialTexture[name] = path;
        add(path);
    }
    return StartDecoding(fresh);
}

// The textures are weighed together by their headers before any is decoded: a survey's atlas
// split into several images must not run out of memory halfway through decoding them.
bool ObjReading::StartDecoding(const std::vector<std::string>& paths)
{
    std::uint64_t needed = 0;
    std::string sizes;
    for (const std::string& path : paths) {
        int width = 0, height = 0;
        if (!ReadImageHeaderSize(path, width, height))
            continue;  // a format without a known header, or no image: the decode tells
        needed += std::uint64_t(width) * std::uint64_t(height) * 3;
        sizes += (sizes.empty() ? "" : ", ") + path + " " + std::to_string(width) + " x " + std::to_string(height);
    }
    const std::uint64_t available = m.availableMemory ? m.availableMemory() : platform::AvailableMemoryBytes();
    if (needed > available) {
        m.lastError = "error: the textures need " + WholeMegabytes(needed, true) + " MB of memory, but " +
                      WholeMegabytes(available, false) + " MB is free: " + sizes;
        return false;
    }
    // A thread for each texture while the cores last; the rest are decoded when a face needs them.
    const size_t threads = std::max(4u, std::thread::hardware_concurrency());
    for (const std::string& path : paths) {
        const auto launch = decoding.size() < threads ? std::launch::async : std::launch::deferred;
        decoding[path] = std::async(launch, ReadTexture, path).share();
    }
    return true;
}

// Numbers the faces' textures: each material's own, or the first map_Kd for faces before any
// usemtl and for materials without one; a texture several materials share is one texture. The
// textures that faces use must have been read.
bool ObjReading::AssignTextures()
{
    m.textures.assign(1, ObjTexture{firstTextureMaterial, m.texturePath, cv::Mat()});
    std::map<std::string, int32_t> byPath{{m.texturePath, 0}};
    std::vector<int32_t> textureOfUse(uses.size() + 1, 0);
    for (size_t u = 0; u < uses.size(); ++u) {
        const auto named = materialTexture.find(uses[u]);
        if (named == materialTexture.end() || named->second.empty())
            continue;
        const auto [slot, added] = byPath.emplace(named->second, int32_t(m.textures.size()));
        if (added)
            m.textures.push_back(ObjTexture{uses[u], named->second, cv::Mat()});
        textureOfUse[u + 1] = slot->second;
    }
    std::vector<bool> drawn(m.textures.size(), false);
    for (ObjFace& f : m.faces) {
        f.texture = textureOfUse[size_t(f.texture)];
        drawn[size_t(f.texture)] = true;
    }
    for (size_t i = 0; i < m.textures.size(); ++i) {
        ObjTexture& t = m.textures[i];
        if (!drawn[i] || t.path.empty())
            continue;  // no texture at all is the sizing's to report
        t.image = decoding.at(t.path).get();
        if (t.image.empty()) {
            m.lastError = "error: cannot read texture: " + t.path +
                          (t.material.empty() ? "" : " (material " + t.material + ")");
            return false;
        }
    }
    return true;
}

cv::Mat ObjReading::FirstTextureImage() const
{
    const auto found = decoding.find(m.texturePath);
    return found == decoding.end() ? cv::Mat() : found->second.get();
}

void ObjReading::Line(const char* begin, const char* end)
{
    if (end > begin && end[-1] == '\r')
        --end;  // CR LF reads like LF
    const std::string_view line(begin, size_t(end - begin));
    LinePieces p = SplitLine(line);
    if (p.count == 0)
        return;
    std::string_view key = p.piece[0];
    if (key == "v") {
        ObjVertex v;
        if (p.count >= 4 && ReadNumber(p.piece[1], v.x) && ReadNumber(p.piece[2], v.y) &&
            ReadNumber(p.piece[3], v.z))
            m.vertices.push_back(v);
    } else if (key == "vt") {
        ObjTexCoord t;
        if (p.count >= 3 && ReadNumber(p.piece[1], t.u) && ReadNumber(p.piece[2], t.v))
            m.texCoords.push_back(t);
    } else if (key == "f") {
        if (p.count < 4)
            return;
        ObjFace f;
        for (int i = 0; i < 3; ++i) {
            std::string_view ids[2];
            int n = 0;
            ForEachPiece(p.piece[i + 1], "/", [&](std::string_view piece) {
                ids[n++] = piece;
                return n < 2;
            });
            if (n < 2 || !ReadInteger(ids[0], f.vertexIndex[i]) || !ReadInteger(ids[1], f.texCoordIndex[i]))
                return;
        }
        f.texture = currentUse;  // numbered by AssignTextures
        m.faces.push_back(f);
    } else if (key == "usemtl") {
        const std::string_view name = TrimBlanks(line.substr(key.size()));
        if (name.empty()) {
            currentUse = 0;
            return;
        }
        auto found = useNumber.find(name);
        if (found == useNumber.end()) {
            uses.emplace_back(name);
            found = useNumber.emplace(std::string(name), int32_t(uses.size())).first;
        }
        currentUse = found->second;
    } else if (key == "mtllib") {
        if (p.count < 2 || p.piece[1].empty())
            return;
        if (!ReadMtl(std::string(p.piece[1])))
            stop = true;
    }
}

// Faces whose indices fall outside the lists are dropped, so that nothing reads past them.
void DropFacesOutsideLists(ObjModel& m)
{
    const int64_t nv = int64_t(m.vertices.size());
    const int64_t nt = int64_t(m.texCoords.size());
    auto inside = [&](const ObjFace& f) {
        for (int i = 0; i < 3; ++i)
            if (f.vertexIndex[i] < 1 || f.vertexIndex[i] > nv || f.texCoordIndex[i] < 1 || f.texCoordIndex[i] > nt)
                return false;
        return true;
    };
    size_t kept = 0;
    for (const ObjFace& f : m.faces)
        if (inside(f))
            m.faces[kept++] = f;
    m.faces.resize(kept);
}

}  // namespace

bool ObjModel::LoadObj(const std::string& path)
{
    std::cout << "Loading obj..." << std::endl;
    objPath = path;
    std::unique_ptr<FILE, int (*)(FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
    if (!file) {
        lastError = "error: cannot open obj file: " + path;
        return false;
    }

    // Lines are cut out of large blocks: one pass, no per-line allocation.
    constexpr size_t kBlock = size_t(8) << 20;
    std::vector<char> buffer(kBlock);
    size_t kept = 0;
    textures.clear();
    ObjReading reading{*this};
    bool& stop = reading.stop;
    bool atEnd = false;
    while (!stop && !atEnd) {
        if (kept == buffer.size())
            buffer.resize(buffer.size() * 2);  // one line longer than a block
        size_t got = std::fread(buffer.data() + kept, 1, buffer.size() - kept, file.get());
        atEnd = got == 0;
        if (atEnd && std::ferror(file.get())) {
            lastError = "error: cannot read obj file: " + path;  // a folder, or a failing disk
            reading.stop = true;
            break;
        }
        size_t filled = kept + got;
        const char* lineStart = buffer.data();
        const char* bufferEnd = buffer.data() + filled;
        while (!stop) {
            const char* nl = static_cast<const char*>(memchr(lineStart, '\n', size_t(bufferEnd - lineStart)));
            if (!nl) {
                if (atEnd && lineStart < bufferEnd)
                    reading.Line(lineStart, bufferEnd);  // last line without a line end
                break;
            }
            reading.Line(lineStart, nl);
            lineStart = nl + 1;
        }
        kept = size_t(bufferEnd - lineStart);
        std::memmove(buffer.data(), lineStart, kept);
    }
    textureImage = reading.FirstTextureImage();
    if (stop)
        return false;

    DropFacesOutsideLists(*this);
    if (!reading.AssignTextures())
        return false;
    minX = minY = std::numeric_limits<double>::max();
    maxX = maxY = -std::numeric_limits<double>::max();
    for (const ObjVertex& v : vertices) {
        minX = std::min(minX, v.x);
        minY = std::min(minY, v.y);
        maxX = std::max(maxX, v.x);
        maxY = std::max(maxY, v.y);
    }
    for (ObjVertex& v : vertices) {
        v.x -= minX;
        v.y -= minY;
    }
    return true;
}

bool ObjModel::LoadMtlTexture(const std::string& mtlName)
{
    ObjReading reading{*this};
    if (!reading.ReadMtl(mtlName))
        return false;
    textureImage = reading.FirstTextureImage();
    return true;
}

}  // namespace skivra
