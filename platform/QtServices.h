// The platform services over Qt Widgets, for the running program.
#pragma once

#include "platform/Services.h"

class QWidget;

namespace platform {

// Installs the Qt services; dialogs are parented to the active window.
void InstallQtServices();

// The profile lives under organisation "Tovak_V1", application "Tovak".
constexpr const char* kRegistryKey = "Tovak_V1";
constexpr const char* kAppTitle = "Tovak";

}  // namespace platform
