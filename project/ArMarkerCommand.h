// The command "GCP自動検出（ARマーカー）": after the user agrees, every photo of the project is
// searched for ArUco markers under the progress dialog "ARマーカー検出", the project tree is
// refreshed, and the outcome is reported.
#pragma once

#include <functional>

class CProjectData;
class QWidget;

// refreshTree rebuilds the project tree; it runs after each photo with markers and at the end.
void RunArMarkerDetectionCommand(CProjectData& project, QWidget* mainWindow, const std::function<void()>& refreshTree);
