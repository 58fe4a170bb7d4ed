// The main menu, toolbar, shortcuts and prompt strings as data, from which the frame builds
// its bars.
#pragma once

#include <string>
#include <vector>

struct MenuEntry {
    int id;           // 0: separator; -1: the recent-file list; -2: the bars submenu
    const char* text; // menu text; '&' marks the access key
};

struct MenuDef {
    const char* title;
    std::vector<MenuEntry> items;
};

struct ShortcutDef {
    const char* keys;  // QKeySequence portable text
    int id;
};

const std::vector<MenuDef>& MainMenu();
// Toolbar "標準", left to right; 0 is a separator.
const std::vector<int>& MainToolbar();
const std::vector<ShortcutDef>& Accelerators();
// Status-bar prompt and tooltip of a command ("" when it has none).
std::string CommandPrompt(int id);
std::string CommandTooltip(int id);
