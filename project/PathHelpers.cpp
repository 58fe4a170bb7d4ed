/*
 * Plain string helpers for '/'-separated paths: joining, taking the folder part, deriving the
 * workspace from a project file name, and a suffix test that ignores case. None of them touches
 * the file system.
 */
#include "project/PathHelpers.h"

namespace {

char AsciiLower(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

}  // namespace

std::string JoinPath(const std::string& folder, const std::string& name)
{
    if (!folder.empty() && folder.back() == '/')
        return folder + name;
    return folder + "/" + name;
}

std::string FolderOfPath(const std::string& path)
{
    std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

std::string WorkspaceFromProjectPath(const std::string& projectFile)
{
    std::size_t slash = projectFile.rfind('/');
    std::size_t nameStart = slash == std::string::npos ? 0 : slash + 1;
    std::size_t dot = projectFile.rfind('.');
    // A dot at or before the name's first character is no extension, so "/w/.tvp" or "/w.d/site"
    // (dot at 2, name starting at 5) comes back whole.
    if (dot == std::string::npos || dot <= nameStart)
        return projectFile;
    return projectFile.substr(0, dot);
}

bool EndsWithNoCase(const std::string& text, const std::string& suffix)
{
    if (suffix.size() > text.size())
        return false;
    std::size_t off = text.size() - suffix.size();
    for (std::size_t i = 0; i < suffix.size(); ++i) {
        if (AsciiLower(text[off + i]) != AsciiLower(suffix[i]))
            return false;
    }
    return true;
}
