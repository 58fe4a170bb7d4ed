// The platform services over Qt Widgets, for the running program.
#pragma once

#include "platform/Services.h"

class QWidget;

namespace platform {

// Installs the Qt services; dialogs are parented to the active window.
void InstallQtServices();
// Qt's own texts (standard buttons, file and colour dialogs, their errors) in Japanese, as the
// rest of the interface, whatever the user's locale; false when the translation is not
// installed.
bool LoadQtTranslation();
// The desktop opener of the running program.
IDesktop& QtDesktopService();

// The profile lives under organisation "Tovak_V1", application "Tovak".
constexpr const char* kRegistryKey = "Tovak_V1";
constexpr const char* kAppTitle = "Tovak";

}  // namespace platform
