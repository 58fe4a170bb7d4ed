// The images of the toolbar "標準", drawn at run time so the program needs no image files.
#pragma once

#include <QIcon>

// The icon of a toolbar command; a null icon for a command without one.
QIcon ToolbarIcon(int id);
