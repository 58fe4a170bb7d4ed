// The one top-level window: menu bar, toolbar "標準", status bar, docking panes, and the
// routing of every command to the view, the document, the frame and the application.
#pragma once

#include "frame/CommandTarget.h"

#include <QString>
#include <QMainWindow>
#include <map>
#include <string>

class QAction;
class QDockWidget;
class QLabel;
class QMenu;
class QToolBar;
class CQueltDoc;
class CQueltView;
class COutputList;
class COutputWnd;
class CFileView;
class CClassView;

class CMainFrame : public QMainWindow, public CCommandTarget {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;

    // Binds the document, the view and the application (the targets after the frame itself).
    void SetTargets(CQueltDoc* doc, CQueltView* view, CCommandTarget* app);
    CQueltDoc* GetDocument() const { return doc_; }
    CQueltView* GetActiveView() const { return view_; }

    // Runs a command now through the routing; false when no target handles it.
    bool RouteCommand(int id);
    // Runs a command after the current one has returned.
    void PostCommand(int id);
    // Enable and check state of a command as its handlers decide.
    CmdUI QueryCommandUI(int id) const;
    void UpdateCommandUI();
    QAction* Action(int id) const;

    // Services to the rest of the program.
    void SetStatusText(const std::string& text);
    std::string StatusText() const;
    COutputList* GetLogList() const;
    void RefreshFileView(CQueltDoc* doc);
    void On3DCloudMode();

    // The recent-file menu shows these paths.
    void SetRecentFiles(const std::vector<std::string>& paths);
    void SetTitleFromDocument(const std::string& title);

    // The posted digit of the project tree or the view: centre that GCP.
    void OnPanToGcp(int digit);

    // The window rectangle and the docks' and toolbars' state, kept in the profile when the
    // window closes and restored at start-up; false (and the default layout stays) when none
    // is kept or the kept one does not fit the screen.
    void SaveLayout();
    bool RestoreLayout();
    QDockWidget* FlowPane() const { return flowPane_; }
    QDockWidget* FilePane() const { return filePane_; }
    QDockWidget* OutputPane() const { return outputPane_; }
    CClassView* FlowView() const { return classView_; }
    CFileView* FileView() const { return fileView_; }
    QLabel* StatusPane0() const { return statusPane0_; }

signals:
    void recentFileChosen(const QString& path);
    void closing(bool* allow);

protected:
    void closeEvent(class QCloseEvent* event) override;
    void showEvent(class QShowEvent* event) override;

private:
    void CreateBars();
    void CreateDockingWindows();
    // The first start: the window fits the screen's free area, the panes show their contents.
    void ApplyDefaultLayout();
    void ApplyDefaultDockSizes();
    // "WxH" of the work-flow, project tree and output panes, in that order.
    void ApplyPaneSizes(const QStringList& sizes);
    QAction* MakeAction(int id, const QString& text);

    void On2DPhotoMode();
    void OnGcpAddDelete();
    void OnDeleteAllGcps();
    void OnDeletePhotoGcps();
    void OnGcpEditor();

    CQueltDoc* doc_ = nullptr;
    CQueltView* view_ = nullptr;
    CCommandTarget* app_ = nullptr;
    std::map<int, QAction*> actions_;
    QMenu* recentMenu_ = nullptr;
    QLabel* statusPane0_ = nullptr;
    QToolBar* toolbar_ = nullptr;
    QDockWidget* flowPane_ = nullptr;
    QDockWidget* filePane_ = nullptr;
    QDockWidget* outputPane_ = nullptr;
    COutputWnd* output_ = nullptr;
    CFileView* fileView_ = nullptr;
    CClassView* classView_ = nullptr;
    bool defaultDocksPending_ = false;
    QString keptPaneSizes_;
};
