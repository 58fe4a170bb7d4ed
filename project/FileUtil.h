// Whole-file reads and writes for the project's own files.
#pragma once

#include <functional>
#include <string>
#include <vector>

// Writes bytes to a temporary file beside path, then renames it over path, so a failed
// write never leaves a truncated file in place of a good one. False on any failure (the
// temporary file is then removed and path is untouched).
bool WriteFileReplacing(const std::string& path, const std::string& bytes);

// The whole file; false when it cannot be opened or read (out is then unchanged).
bool ReadWholeFile(const std::string& path, std::string& out);

// The file's lines without their line ends; LF and CR LF files read alike.
bool ReadTextLines(const std::string& path, std::vector<std::string>& lines);

// Deletes the regular files directly in folder whose names keep() refuses. Subfolders,
// symbolic links and a folder that is itself a symbolic link are left alone; failures are
// passed over.
void DeleteRegularFilesIn(const std::string& folder, const std::function<bool(const std::string&)>& keep);

// Moves the file from to the path to, which must not exist: an existing file there is never
// replaced. False (from left where it was) when to exists or the move fails.
bool MoveFileNoReplace(const std::string& from, const std::string& to);
