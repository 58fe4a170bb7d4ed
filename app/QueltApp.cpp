/*
 * Owns the document and the main frame. At start-up it links them and the view to each other,
 * shows the window, then opens an untitled or named project. It also keeps the recent-file list in
 * step with the profile. A global pointer makes the object reachable through theApp() while it
 * exists.
 */
#include "app/QueltApp.h"

#include "app/AboutDlg.h"
#include "app/QueltDoc.h"
#include "frame/CommandIds.h"
#include "frame/MainFrame.h"
#include "platform/Services.h"
#include "view/QueltView.h"

#include <QApplication>
#include <algorithm>
#include <cstdio>

namespace {
CQueltApp* g_app = nullptr;
constexpr const char* kRecentSection = "Recent File List";
}  // namespace

CQueltApp* theApp() { return g_app; }

CQueltApp::CQueltApp()
{
    // From here on, theApp() returns this. The destructor clears the pointer only if it still
    // points here.
    g_app = this;
    OnCommand(cmd::AppAbout, [this] { OnAppAbout(); });
    OnCommand(cmd::HelpManual, [this] { OnHelpManual(); });
}

CQueltApp::~CQueltApp()
{
    // The frame, which owns the view and holds pointers to the document, is destroyed before the
    // document.
    frame_.reset();
    doc_.reset();
    if (g_app == this)
        g_app = nullptr;
}

bool CQueltApp::InitInstance(const std::vector<std::string>& args)
{
    LoadRecentFiles();

    doc_ = std::make_unique<CQueltDoc>();
    frame_ = std::make_unique<CMainFrame>();
    view_ = new CQueltView(frame_.get());
    view_->SetDocument(doc_.get());
    view_->SetFrame(frame_.get());
    doc_->SetFrame(frame_.get());
    doc_->SetView(view_);
    frame_->SetTargets(doc_.get(), view_, this);
    frame_->SetRecentFiles(recent_);
    QObject::connect(frame_.get(), &CMainFrame::recentFileChosen, frame_.get(),
                     [this](const QString& path) { OpenRecentFile(path.toStdString()); });
    // A cancelled prompt or a failed save sets allow to false, so the window stays open.
    QObject::connect(frame_.get(), &CMainFrame::closing, frame_.get(),
                     [this](bool* allow) { *allow = doc_->SaveModified(); });

    // The window comes first, so that it stands painted while a project's cloud loads.
    frame_->RestoreLayout();
    frame_->show();
    frame_->raise();
    frame_->activateWindow();
    // Pending paints are handled, but no input, so the user cannot act before a document exists.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);

    // No argument: an untitled project; a path: that project, and a failure ends the program.
    if (args.empty()) {
        if (!doc_->OnNewDocument())
            return false;
    } else {
        if (!doc_->OnOpenDocument(args.front()))
            return false;
        AddToRecentFile(args.front());
    }
    return true;
}

int CQueltApp::ExitInstance()
{
    SaveRecentFiles();
    return 0;
}

void CQueltApp::OnAppAbout()
{
    CAboutDlg dlg(frame_.get());
    dlg.exec();
}

void CQueltApp::OnHelpManual()
{
    platform::OpenWithDesktop(GetAppDir() + "SystemData/manual.pdf");
}

std::string CQueltApp::GetAppDir() { return platform::AppDir(); }

std::string CQueltApp::VersionLine(int major, int minor)
{
    char buf[64];
    // %02d pads the minor number: 1 and 5 give "Version 1.05", and 1 and 12 give "Version 1.12".
    std::snprintf(buf, sizeof buf, "Tovak  Version %d.%02d", major, minor);
    return buf;
}

void CQueltApp::AddToRecentFile(const std::string& path)
{
    if (path.empty())
        return;
    // A path already listed moves to the front instead of appearing twice: adding b to [a, b, c]
    // gives [b, a, c]. The tail past kMruCount is then dropped.
    recent_.erase(std::remove(recent_.begin(), recent_.end(), path), recent_.end());
    recent_.insert(recent_.begin(), path);
    if (recent_.size() > static_cast<std::size_t>(cmd::kMruCount))
        recent_.resize(cmd::kMruCount);
    // The profile matches the list at once, not only at ExitInstance.
    SaveRecentFiles();
    if (frame_)
        frame_->SetRecentFiles(recent_);
}

void CQueltApp::LoadRecentFiles()
{
    recent_.clear();
    // Reads keys File1 up to kMruCount. Empty entries are skipped, so gaps close up.
    for (int i = 1; i <= cmd::kMruCount; ++i) {
        std::string p = platform::Profile().GetString(kRecentSection, "File" + std::to_string(i), "");
        if (!p.empty())
            recent_.push_back(p);
    }
}

void CQueltApp::SaveRecentFiles()
{
    for (int i = 1; i <= cmd::kMruCount; ++i) {
        // Slots past the list's end are written empty, which clears entries left by a longer
        // earlier list.
        std::size_t k = static_cast<std::size_t>(i - 1);
        platform::Profile().WriteString(kRecentSection, "File" + std::to_string(i),
                                        k < recent_.size() ? recent_[k] : std::string());
    }
}

void CQueltApp::OpenRecentFile(const std::string& path)
{
    // A cancelled save prompt opens nothing, and the path enters the list only when the project
    // loaded.
    if (doc_->SaveModified() && doc_->OnOpenDocument(path))
        AddToRecentFile(path);
}
