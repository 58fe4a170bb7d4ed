// Path texts of the project's folders and files. Folders are kept without a trailing '/'
// (the program folder and the tool folders with one); '/' is the only separator.
#pragma once

#include <string>

// folder + "/" + name, without doubling a '/' that ends folder.
std::string JoinPath(const std::string& folder, const std::string& name);

// The text before the last '/'; empty when there is none.
std::string FolderOfPath(const std::string& path);

// The project file path without its extension ("/w/site.tvp" gives "/w/site"). A file name
// without an extension (or a name that is only a dot-name such as ".tvp") is kept whole.
std::string WorkspaceFromProjectPath(const std::string& projectFile);

// True when text ends with suffix, ASCII letters compared without case.
bool EndsWithNoCase(const std::string& text, const std::string& suffix);
