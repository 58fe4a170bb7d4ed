// The application object: start-up, the recent-file list, the about box and the manual.
#pragma once

#include "frame/CommandTarget.h"

#include <memory>
#include <string>
#include <vector>

class CMainFrame;
class CQueltDoc;
class CQueltView;

class CQueltApp : public CCommandTarget {
public:
    CQueltApp();
    ~CQueltApp() override;

    // Start-up with the program's arguments (without the program name); false ends the program.
    bool InitInstance(const std::vector<std::string>& args);
    int ExitInstance();

    void OnAppAbout();
    void OnHelpManual();
    // The folder of the running executable with a trailing '/'.
    static std::string GetAppDir();
    void AddToRecentFile(const std::string& path);
    const std::vector<std::string>& RecentFiles() const { return recent_; }

    CMainFrame* GetMainWnd() const { return frame_.get(); }
    CQueltDoc* GetDocument() const { return doc_.get(); }

    // "Tovak  Version %d.%02d" of a product version.
    static std::string VersionLine(int major, int minor);

private:
    void LoadRecentFiles();
    void SaveRecentFiles();
    void OpenRecentFile(const std::string& path);

    std::unique_ptr<CQueltDoc> doc_;
    std::unique_ptr<CMainFrame> frame_;
    CQueltView* view_ = nullptr;  // owned by the frame
    std::vector<std::string> recent_;
};

// The one application object, valid while the program runs.
CQueltApp* theApp();
