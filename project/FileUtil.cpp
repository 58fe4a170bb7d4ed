/*
 * Whole-file helpers on std streams, std::filesystem and POSIX calls. Writes go through
 * platform::AtomicFile. ReadTextLines builds on ReadWholeFile, and moves rely on the kernel to
 * refuse an existing target.
 */
#include "project/FileUtil.h"

#include "platform/AtomicFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

bool WriteFileReplacing(const std::string& path, const std::string& bytes)
{
    if (path.empty())
        return false;
    platform::AtomicFile file(path);
    // Commit runs only after a successful Write.
    return file.Write(bytes) && file.Commit();
}

bool ReadWholeFile(const std::string& path, std::string& out)
{
    struct stat st;
    // A directory is refused up front instead of being handed to the stream.
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || S_ISDIR(st.st_mode))
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    std::ostringstream text;
    text << in.rdbuf();
    // An empty file gives an empty out and true; only a read error fails.
    if (in.bad())
        return false;
    out = text.str();
    return true;
}

bool ReadTextLines(const std::string& path, std::vector<std::string>& lines)
{
    std::string text;
    if (!ReadWholeFile(path, text))
        return false;
    lines.clear();
    std::size_t start = 0;
    // For example, "a\r\nb\n" yields "a" and "b": a final line end adds no empty line, while
    // "a\n\nb" keeps its empty middle line. Only one CR before each LF is dropped.
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        std::size_t stop = end == std::string::npos ? text.size() : end;
        std::size_t len = stop - start;
        if (len > 0 && text[stop - 1] == '\r')
            --len;
        lines.push_back(text.substr(start, len));
        if (end == std::string::npos)
            break;
        start = end + 1;
    }
    return true;
}

void DeleteRegularFilesIn(const std::string& folder, const std::function<bool(const std::string&)>& keep)
{
    namespace fs = std::filesystem;
    std::string dir = folder;
    // Trimming trailing slashes matters because "link/" would resolve through a symbolic link,
    // while the plain name lets symlink_status see the link itself. A lone "/" is kept.
    while (dir.size() > 1 && dir.back() == '/')
        dir.pop_back();
    std::error_code ec;
    if (dir.empty() || fs::symlink_status(dir, ec).type() != fs::file_type::directory)
        return;
    fs::directory_iterator it(dir, ec), end;
    // An iteration error ends the walk, but a failed removal goes into entryError and the loop
    // continues.
    for (; !ec && it != end; it.increment(ec)) {
        std::error_code entryError;
        if (it->symlink_status(entryError).type() == fs::file_type::regular &&
            !keep(it->path().filename().string()))
            fs::remove(it->path(), entryError);
    }
}

bool MoveFileNoReplace(const std::string& from, const std::string& to)
{
    // RENAME_NOREPLACE makes the existence check and the rename one atomic step, failing with
    // EEXIST when to exists.
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return true;
    // Only errors meaning the flag is unsupported fall through; EEXIST and the rest are final.
    if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP)
        return false;
    // A file system without the flag: a hard link is refused when the name is taken.
    if (::link(from.c_str(), to.c_str()) != 0)
        return false;
    // If unlink fails, the file stays under both names and the result is false.
    return ::unlink(from.c_str()) == 0;
}
