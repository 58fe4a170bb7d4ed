/*
 * Copies an OBJ to a "_collect" file line by line, ending each line with CR LF. A zero normal is
 * inserted before any line containing "usemtl", and in lines starting "f " a '0' right after a
 * slash becomes '1'. Output is flushed whenever about a megabyte has built up.
 */
#include "view/cloudio/ObjFix.h"

#include "view/cloudio/LineSource.h"

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>

namespace cloudio {

std::string CollectObjPath(const std::string& source, const std::string& folder)
{
    const std::size_t slash = source.rfind('/');
    const std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::string dir = folder.empty() ? source.substr(0, nameStart) : folder;
    std::string name = source.substr(nameStart);
    // The suffix goes before the last four characters, so "a/mesh.obj" gives "a/mesh_collect.obj";
    // a shorter name gets it in front.
    const std::size_t cut = name.size() >= 4 ? name.size() - 4 : 0;
    return dir + name.insert(cut, "_collect");
}

bool FixObjForTextureMesh(const std::string& source, std::string& target, const std::string& folder)
{
    if (target.empty())
        target = CollectObjPath(source, folder);
    std::error_code ec;
    if (std::filesystem::equivalent(source, target, ec))
        return false;  // truncating the target would destroy the source
    int fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    std::FILE* out = std::fopen(target.c_str(), "wb");
    if (!out) {
        ::close(fd);
        return false;
    }
    LineSource src(fd);
    std::string_view line;
    std::string text;
    bool ok = true;
    while (ok && src.NextLine(line)) {
        if (line.find("usemtl") != std::string_view::npos)
            text += "vn 0.000000 0.000000 0.000000\r\n";
        if (line.substr(0, 2) == "f ") {
            for (std::size_t i = 0; i < line.size(); ++i) {
                text += line[i];
                // Only that one character changes, so "f 3/0/3" becomes "f 3/1/3".
                if (line[i] == '/' && i + 1 < line.size() && line[i + 1] == '0') {
                    text += '1';
                    ++i;
                }
            }
        } else {
            text.append(line);
        }
        text += "\r\n";
        if (text.size() > (1u << 20)) {
            ok = std::fwrite(text.data(), 1, text.size(), out) == text.size();
            text.clear();
        }
    }
    // fclose runs even after a failure, so the target is always closed.
    ok = ok && !src.Failed() && std::fwrite(text.data(), 1, text.size(), out) == text.size();
    ok = (std::fclose(out) == 0) && ok;
    ::close(fd);
    return ok;
}

}  // namespace cloudio
