// Reading the OBJ, its MTL and the texture.
#include "converter/ObjModel.h"
#include "converter/TextPieces.h"

#include <opencv2/imgcodecs.hpp>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <future>
#include <iostream>
#include <limits>
#include <memory>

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

// The texture path from the first "map_Kd" of the MTL; the MTL and the texture are both looked
// up in the OBJ's folder.
bool FindTexture(const std::string& objPath, const std::string& mtlName, std::string& texturePath,
                 std::string& error)
{
    const std::string folder = FolderOf(objPath);
    std::ifstream mtl(folder + mtlName);
    if (!mtl) {
        error = "error: cannot open mtl file: " + folder + mtlName;
        return false;
    }
    std::string word;
    while (mtl >> word) {
        if (word != "map_Kd")
            continue;
        std::string name;
        mtl >> name;
        texturePath = folder + name;
        return true;
    }
    error = "error: no map_Kd in mtl file: " + folder + mtlName;
    return false;
}

cv::Mat ReadTexture(const std::string& path)
{
    return cv::imread(path, cv::IMREAD_COLOR);
}

// One pass over the OBJ's lines. The texture is decoded on a thread of its own while the
// lines are read: the image replaces the model's only when reading is done, as a later
// "mtllib" replaces an earlier one.
struct ObjReading {
    ObjModel& m;
    std::future<cv::Mat> texture;
    bool stop = false;

    void Line(const char* begin, const char* end);
};

void ObjReading::Line(const char* begin, const char* end)
{
    if (end > begin && end[-1] == '\r')
        --end;  // CR LF reads like LF
    LinePieces p = SplitLine(std::string_view(begin, size_t(end - begin)));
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
        m.faces.push_back(f);
    } else if (key == "mtllib") {
        if (p.count < 2 || p.piece[1].empty())
            return;
        std::string path;
        if (!FindTexture(m.objPath, std::string(p.piece[1]), path, m.lastError)) {
            stop = true;
            return;
        }
        m.texturePath = path;
        if (texture.valid())
            texture.wait();
        texture = std::async(std::launch::async, ReadTexture, path);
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
    ObjReading reading{*this, {}};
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
    if (reading.texture.valid())
        textureImage = reading.texture.get();
    if (stop)
        return false;

    DropFacesOutsideLists(*this);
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
    std::string path;
    if (!FindTexture(objPath, mtlName, path, lastError))
        return false;
    texturePath = path;
    textureImage = ReadTexture(path);
    return true;
}

}  // namespace skivra
