// Checks of a project file path before the project's folders are made from it.
#pragma once

#include <string>

// The two bytes of the first Shift-JIS double-byte character whose second byte is '\\',
// which tools that read paths byte by byte take for a folder separator; empty when there
// is none. Valid UTF-8 never holds such a pair, so only paths in legacy bytes are scanned.
std::string FindBackslashTrailCharacter(const std::string& path);

// True when path, or the nearest folder above it that exists, lies on a network file
// system, where the calculation's heavy file traffic may fail.
bool IsOnNetworkFileSystem(const std::string& path);
