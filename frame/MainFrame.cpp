/*
 * The main window: it builds menus, toolbar, shortcuts, status bar and three docked panes from
 * tables, sends each action's command down the chain of view, document, itself and application,
 * and keeps every action's enabled and checked state in step with that chain. The constructor
 * gives a centred default size; RestoreLayout may then replace it with the profile's saved
 * geometry and dock state. Dock sizes themselves are applied from showEvent on a zero-delay timer,
 * once the window really has its size, and SaveLayout writes the same profile keys when a close
 * goes ahead.
 */
#include "frame/MainFrame.h"

#include "app/QueltDoc.h"
#include "frame/CommandIds.h"
#include "frame/MenuTable.h"
#include "frame/ToolbarIcons.h"
#include "frame/OutputWnd.h"
#include "frame/panes/ClassView.h"
#include "frame/panes/FileView.h"
#include "frame/panes/GcpEditorExchange.h"
#include "platform/ProgramWait.h"
#include "platform/Services.h"
#include "project/ArMarkerCommand.h"
#include "project/PipelineRun.h"
#include "view/QueltView.h"

#include <QAction>
#include <QCloseEvent>
#include <QDockWidget>
#include <QGuiApplication>
#include <QScreen>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QTimer>
#include <QToolBar>

#include <algorithm>

namespace {
// Both overloads convert as UTF-8, so C strings and std::string reach Qt alike.
QString Q(const char* s) { return QString::fromUtf8(s); }
QString Q(const std::string& s) { return QString::fromStdString(s); }

// The window layout in the profile: the normal window rectangle, whether it was maximised,
// and the docks' and toolbars' state.
constexpr const char* kLayoutSection = "Workspace";
constexpr const char* kRectKey = "MainFrameRect";
constexpr const char* kMaximizedKey = "MainFrameMaximized";
constexpr const char* kStateKey = "MainFrameState";
// Stored as three "WxH" entries joined by commas, in the order flow, file, output, which
// ApplyPaneSizes expects.
constexpr const char* kPaneSizesKey = "MainFramePaneSizes";
// Given to both saveState and restoreState; a state saved under another number is refused, and
// RestoreLayout then keeps the default layout.
constexpr int kLayoutVersion = 1;

// The size of the first start on a large screen.
constexpr QSize kDefaultSize(1280, 960);
// Room left for a window manager's title bar and borders around the client area.
constexpr QSize kDecoration(16, 48);
// Minimum width of the status label that SetStatusText fills.
constexpr int kStatusPane0Width = 200;
// Height ApplyDefaultDockSizes gives the output pane.
constexpr int kOutputPaneHeight = 100;
// The project tree keeps at least this height when the work-flow pane takes its own.
constexpr int kMinTreeHeight = 160;

// The window's own screen, else the primary one; with no screen at all it falls back to the
// default size at the origin, so the layout still gets a rectangle.
QRect AvailableArea(const QWidget* w)
{
    QScreen* screen = w->screen() ? w->screen() : QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(QPoint(0, 0), kDefaultSize);
}

// True only when one screen's available area wholly contains r, so a rectangle lying across two
// screens fails.
bool FitsSomeScreen(const QRect& r)
{
    for (QScreen* screen : QGuiApplication::screens())
        if (screen->availableGeometry().contains(r))
            return true;
    return false;
}

// Writes "x,y,w,h", the form RectFromText reads back.
QString RectText(const QRect& r)
{
    return QString("%1,%2,%3,%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
}

// Anything but exactly four integer fields gives a null QRect, which RestoreLayout rejects as
// empty: "10,20,800,600" gives QRect(10,20,800,600), while "10,20,800" gives QRect().
QRect RectFromText(const QString& text)
{
    const QStringList parts = text.split(',');
    if (parts.size() != 4)
        return QRect();
    int v[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        v[i] = parts[i].trimmed().toInt(&ok);
        if (!ok)
            return QRect();
    }
    return QRect(v[0], v[1], v[2], v[3]);
}
}  // namespace

// Bars and docks are built before the layout so every pane pointer exists when the deferred dock
// sizing runs; the handlers registered here sit third in the chain, after view and document.
CMainFrame::CMainFrame()
{
    setObjectName("MainFrame");
    setWindowTitle("Tovak");
    CreateBars();
    CreateDockingWindows();
    ApplyDefaultLayout();

    OnCommand(cmd::PhotoMode2D, [this] { On2DPhotoMode(); });
    OnCommand(cmd::CloudMode3D, [this] { On3DCloudMode(); });
    OnCommand(cmd::GcpAddDelete, [this] { OnGcpAddDelete(); });
    OnCommand(cmd::DeleteAllGcps, [this] { OnDeleteAllGcps(); });
    OnCommand(cmd::DeletePhotoGcps, [this] { OnDeletePhotoGcps(); });
    OnCommand(cmd::GcpEditor, [this] { OnGcpEditor(); });
    // Runs only with a document; when detection completes the project is marked modified and the
    // project tree is refilled.
    OnCommand(cmd::DetectArMarkers, [this] {
        if (doc_)
            RunArMarkerDetectionCommand(doc_->GetProject(), this, [this] {
                doc_->SetModifiedFlag();
                RefreshFileView(doc_);
            });
    });
    // Checked only while the view's tool mode is 1; with no view the item shows unchecked.
    OnUpdate(cmd::GcpAddDelete, [this](CmdUI& ui) { ui.checked = view_ && view_->GetToolMode() == 1; });
    OnCommand(cmd::AppExit, [this] { close(); });
    OnCommand(cmd::ViewStatusBar, [this] { statusBar()->setVisible(!statusBar()->isVisible()); });
    OnUpdate(cmd::ViewStatusBar, [this](CmdUI& ui) { ui.checked = statusBar()->isVisible(); });
}

CMainFrame::~CMainFrame() = default;

// The view becomes the central widget, and all actions are re-evaluated at once because the new
// targets may bring handlers.
void CMainFrame::SetTargets(CQueltDoc* doc, CQueltView* view, CCommandTarget* app)
{
    doc_ = doc;
    view_ = view;
    app_ = app;
    setCentralWidget(view);
    UpdateCommandUI();
}

// One QAction per id: a later request returns the first, so a command in the menu, toolbar and
// shortcut list shares one action, one enabled state and one shortcut. The label keeps only the
// text before a tab; CreateBars turns the part after it into the shortcut.
QAction* CMainFrame::MakeAction(int id, const QString& text)
{
    auto it = actions_.find(id);
    if (it != actions_.end())
        return it->second;
    QString label = text.section('\t', 0, 0);
    auto* action = new QAction(label, this);
    action->setData(id);
    std::string tip = CommandTooltip(id);
    if (!tip.empty())
        action->setToolTip(Q(tip));
    std::string prompt = CommandPrompt(id);
    if (!prompt.empty()) {
        QString p = Q(prompt);
        // Carriage returns become spaces so the status tip stays on one line.
        p.replace('\r', ' ');
        action->setStatusTip(p);
    }
    // Triggering always goes through RouteCommand, so the busy check and the state refresh apply
    // to every source.
    connect(action, &QAction::triggered, this, [this, id] { RouteCommand(id); });
    actions_[id] = action;
    return action;
}

QAction* CMainFrame::Action(int id) const
{
    auto it = actions_.find(id);
    return it == actions_.end() ? nullptr : it->second;
}

void CMainFrame::CreateBars()
{
    // Entry ids: 0 is a separator, -1 the recent-files submenu (disabled until SetRecentFiles
    // fills it), -2 a submenu rebuilt from createPopupMenu at each opening, listing the dock and
    // toolbar toggles; any other id is an action.
    for (const MenuDef& def : MainMenu()) {
        QMenu* menu = menuBar()->addMenu(Q(def.title));
        for (const MenuEntry& e : def.items) {
            if (e.id == 0) {
                menu->addSeparator();
            } else if (e.id == -1) {
                recentMenu_ = menu->addMenu(Q(e.text));
                recentMenu_->setEnabled(false);
            } else if (e.id == -2) {
                QMenu* bars = menu->addMenu(Q(e.text));
                connect(bars, &QMenu::aboutToShow, this, [this, bars] {
                    bars->clear();
                    for (QAction* a : createPopupMenu()->actions())
                        bars->addAction(a);
                });
            } else {
                QAction* a = MakeAction(e.id, Q(e.text));
                QString text = Q(e.text);
                if (text.contains('\t'))
                    a->setShortcut(QKeySequence(text.section('\t', 1)));
                menu->addAction(a);
            }
        }
        // States are refreshed just before a menu opens, so its items match the current document
        // and view.
        connect(menu, &QMenu::aboutToShow, this, &CMainFrame::UpdateCommandUI);
    }

    toolbar_ = addToolBar(Q("標準"));
    // saveState and restoreState match the toolbar by this name; renaming it loses its saved
    // position.
    toolbar_->setObjectName("Toolbar59392");
    toolbar_->setIconSize(QSize(32, 31));
    toolbar_->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (int id : MainToolbar()) {
        if (id == 0) {
            toolbar_->addSeparator();
            continue;
        }
        // An action already made by a menu keeps its menu label; only an empty label takes the
        // tooltip.
        QAction* a = MakeAction(id, Q(CommandTooltip(id)));
        if (a->text().isEmpty())
            a->setText(Q(CommandTooltip(id)));
        a->setIcon(ToolbarIcon(id));
        toolbar_->addAction(a);
    }
    // A shortcut from this table applies only when the menu gave none.
    for (const ShortcutDef& s : Accelerators()) {
        QAction* a = MakeAction(s.id, QString());
        if (a->shortcut().isEmpty())
            a->setShortcut(QKeySequence(Q(s.keys)));
        // An action shown in no menu or toolbar is added to the window itself, so its shortcut
        // still fires.
        if (!a->parentWidget() || a->associatedWidgets().isEmpty())
            addAction(a);
    }

    // At least 200 pixels, and wider when the text needs it: a coordinate must never be cut.
    statusPane0_ = new QLabel(this);
    statusPane0_->setMinimumWidth(kStatusPane0Width);
    statusBar()->addWidget(statusPane0_);
    // Permanent widgets sit at the right and are not covered by temporary status messages.
    for (const char* ind : {"CAP", "NUM", "SCRL"})
        statusBar()->addPermanentWidget(new QLabel(Q(ind), this));
}

void CMainFrame::CreateDockingWindows()
{
    // The object name is how saveState and restoreState find each pane.
    auto makePane = [this](const char* caption, const char* name, Qt::DockWidgetArea area) {
        auto* pane = new QDockWidget(Q(caption), this);
        pane->setObjectName(name);
        addDockWidget(area, pane);
        return pane;
    };
    // Pane widgets send commands through PostCommand, so each runs after the widget's own event
    // handler has returned.
    auto post = [this](int id) { PostCommand(id); };
    flowPane_ = makePane("作業フロー", "Pane134", Qt::LeftDockWidgetArea);
    classView_ = new CClassView(post, flowPane_);
    flowPane_->setWidget(classView_);
    filePane_ = makePane("ファイル ビュー", "Pane133", Qt::LeftDockWidgetArea);
    // The digit is deferred the same way, so centring on a GCP runs from the event loop rather
    // than inside the tree's key handling.
    fileView_ = new CFileView(
        post, [this](int digit) { QTimer::singleShot(0, this, [this, digit] { OnPanToGcp(digit); }); }, filePane_);
    filePane_->setWidget(fileView_);
    outputPane_ = makePane("情報", "Pane149", Qt::BottomDockWidgetArea);
    output_ = new COutputWnd(outputPane_);
    outputPane_->setWidget(output_);
}

void CMainFrame::ApplyDefaultLayout()
{
    const QRect area = AvailableArea(this);
    // Example: a 1366×728 available area bounds the size to 1350×680; on a 1920×1040 area it stays
    // 1280×960, the outer size is 1296×1008, and the window sits 312 and 16 pixels from the area's
    // corner.
    const QSize size = kDefaultSize.boundedTo(area.size() - kDecoration);
    resize(size);
    const QSize outer = size + kDecoration;
    move(area.x() + (area.width() - outer.width()) / 2, area.y() + (area.height() - outer.height()) / 2);
    // The panes' sizes depend on the size the window really gets on the screen.
    defaultDocksPending_ = true;
}

void CMainFrame::ApplyDefaultDockSizes()
{
    // The left panes are as wide as the wider of the work-flow buttons and a photo label.
    const int left = std::max(flowPane_->sizeHint().width(), filePane_->sizeHint().width());
    resizeDocks({flowPane_, filePane_}, {left, left}, Qt::Horizontal);
    resizeDocks({outputPane_}, {kOutputPaneHeight}, Qt::Vertical);
    // The left column is measured with the output pane at its height.
    layout()->activate();
    // The work-flow pane shows all its steps when the project tree keeps a useful height;
    // otherwise the tree keeps that height (or half the column) and the steps scroll.
    // A few pixels spare: the pane's title bar may take a little more than its hint says.
    const int flowWanted = flowPane_->sizeHint().height() + 4;
    // Example: column 700, flowWanted 300 gives tree = max(400, 160) = 400 and the flow pane 300;
    // column 400, flowWanted 350 gives tree 160 and the steps scroll; column 200 gives tree =
    // max(-150, 100) = 100.
    const int column = flowPane_->height() + filePane_->height();
    const int tree = std::max(column - flowWanted, std::min(kMinTreeHeight, column / 2));
    resizeDocks({flowPane_, filePane_}, {column - tree, tree}, Qt::Vertical);
}

// normalGeometry is the unmaximised rectangle, so a maximised window still stores the size it
// returns to.
void CMainFrame::SaveLayout()
{
    platform::IProfile& profile = platform::Profile();
    profile.WriteString(kLayoutSection, kRectKey, RectText(normalGeometry()).toStdString());
    profile.WriteInt(kLayoutSection, kMaximizedKey, isMaximized() ? 1 : 0);
    profile.WriteString(kLayoutSection, kStateKey, saveState(kLayoutVersion).toBase64().toStdString());
    QStringList sizes;
    for (const QDockWidget* pane : {flowPane_, filePane_, outputPane_})
        sizes << QString("%1x%2").arg(pane->width()).arg(pane->height());
    profile.WriteString(kLayoutSection, kPaneSizesKey, sizes.join(',').toStdString());
}

// Returns false, leaving the default layout and its pending dock sizing in place, when the
// rectangle is missing, fits no screen, or the state is refused.
bool CMainFrame::RestoreLayout()
{
    platform::IProfile& profile = platform::Profile();
    const QRect rect = RectFromText(Q(profile.GetString(kLayoutSection, kRectKey, "")));
    const QByteArray state =
        QByteArray::fromBase64(QByteArray::fromStdString(profile.GetString(kLayoutSection, kStateKey, "")));
    // A layout saved on a larger or another screen is dropped whole: the default fits.
    if (rect.isEmpty() || !FitsSomeScreen(rect))
        return false;
    const QRect before = geometry();
    setGeometry(rect);
    if (!restoreState(state, kLayoutVersion)) {
        // The geometry is put back so a refused state leaves the window as it was.
        setGeometry(before);
        return false;
    }
    defaultDocksPending_ = false;
    // Qt's state gives the panes their size hints again; their kept sizes follow once the
    // window has its own size.
    keptPaneSizes_ = Q(profile.GetString(kLayoutSection, kPaneSizesKey, ""));
    // Maximising comes after setGeometry, so the saved rectangle stays the normal geometry the
    // next SaveLayout writes.
    if (profile.GetInt(kLayoutSection, kMaximizedKey, 0) == 1)
        setWindowState(windowState() | Qt::WindowMaximized);
    return true;
}

// Anything but three entries is ignored whole; an entry that is not two positive integers, or
// whose pane is hidden or floating, is skipped, and widths are applied before heights.
void CMainFrame::ApplyPaneSizes(const QStringList& sizes)
{
    QDockWidget* const panes[] = {flowPane_, filePane_, outputPane_};
    if (sizes.size() != 3)
        return;
    QList<QDockWidget*> docked;
    QList<int> widths, heights;
    for (int i = 0; i < 3; ++i) {
        const QStringList wh = sizes[i].split('x');
        bool okW = false, okH = false;
        const int w = wh.size() == 2 ? wh[0].toInt(&okW) : 0;
        const int h = wh.size() == 2 ? wh[1].toInt(&okH) : 0;
        QDockWidget* pane = panes[i];
        if (!okW || !okH || w <= 0 || h <= 0 || pane->isHidden() || pane->isFloating())
            continue;
        docked << pane;
        widths << w;
        heights << h;
    }
    if (docked.isEmpty())
        return;
    resizeDocks(docked, widths, Qt::Horizontal);
    resizeDocks(docked, heights, Qt::Vertical);
}

// Both resizes wait a zero-delay timer because the show event comes before the window has its
// final size; the string and flag are cleared first, so a later show does not redo them.
void CMainFrame::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!keptPaneSizes_.isEmpty()) {
        const QStringList sizes = keptPaneSizes_.split(',');
        keptPaneSizes_.clear();
        QTimer::singleShot(0, this, [this, sizes] { ApplyPaneSizes(sizes); });
    }
    if (defaultDocksPending_) {
        defaultDocksPending_ = false;
        // Once the window has its size on the screen.
        QTimer::singleShot(0, this, [this] { ApplyDefaultDockSizes(); });
    }
}

// While busy the command is dropped, not queued, and false is returned.
bool CMainFrame::RouteCommand(int id)
{
    // The run pumps events between its steps, and the window keeps painting while it waits
    // for an outside program: nothing else may start, change or close the project meanwhile
    // (a command queued just before the wait would run inside it).
    if (IsCalculationRunning() || platform::WaitingWithoutInput())
        return false;
    // Short-circuit order: the first target holding a handler runs it and later ones are not
    // asked; states are refreshed afterwards whether or not anything ran.
    bool handled = (view_ && view_->OnCmdMsg(id)) || (doc_ && doc_->OnCmdMsg(id)) ||
                   OnCmdMsg(id) || (app_ && app_->OnCmdMsg(id));
    UpdateCommandUI();
    return handled;
}

// The command runs from the event loop after the caller returns, and RouteCommand's busy check is
// made only then.
void CMainFrame::PostCommand(int id)
{
    QTimer::singleShot(0, this, [this, id] { RouteCommand(id); });
}

// Enabled exactly when some target in the chain has a handler; then the first target with an
// updater may change enabled or checked, and later updaters are not asked. Null targets are
// skipped.
CmdUI CMainFrame::QueryCommandUI(int id) const
{
    CmdUI ui;
    const CCommandTarget* chain[] = {view_, doc_, this, app_};
    bool handled = false;
    for (const CCommandTarget* t : chain)
        if (t && t->HandlesCommand(id)) {
            handled = true;
            break;
        }
    ui.enabled = handled;
    for (const CCommandTarget* t : chain)
        if (t && t->OnUpdateCmdUI(id, ui))
            break;
    return ui;
}

void CMainFrame::UpdateCommandUI()
{
    for (auto& [id, action] : actions_) {
        CmdUI ui = QueryCommandUI(id);
        action->setEnabled(ui.enabled);
        // An action, once made checkable, stays checkable, so unchecking shows an empty box
        // instead of turning it into a plain item.
        action->setCheckable(ui.checked || action->isCheckable());
        action->setChecked(ui.checked);
    }
}

void CMainFrame::SetStatusText(const std::string& text)
{
    statusPane0_->setText(Q(text));
    // repaint draws the label at once, even while a long step keeps the event loop from running.
    statusPane0_->repaint();
}

std::string CMainFrame::StatusText() const { return statusPane0_->text().toStdString(); }

COutputList* CMainFrame::GetLogList() const { return output_->GetLogList(); }

void CMainFrame::RefreshFileView(CQueltDoc* doc)
{
    if (doc && fileView_)
        fileView_->FillFileView(doc->GetProject());
}

void CMainFrame::On3DCloudMode()
{
    if (view_)
        view_->ShowPhoto(-1);
}

void CMainFrame::On2DPhotoMode()
{
    if (view_)
        view_->ShowPhoto(fileView_ ? fileView_->GetSelectedPhotoIndex() : -1);
}

void CMainFrame::OnGcpAddDelete()
{
    if (!view_)
        return;
    view_->ToggleGcpMode();
    PostCommand(cmd::PhotoMode2D);
}

void CMainFrame::OnDeleteAllGcps()
{
    // The project is marked modified only when there were GCPs to remove; the tree is refreshed
    // either way.
    if (doc_ && !doc_->GetProject().gcps.empty()) {
        doc_->GetProject().gcps.clear();
        doc_->SetModifiedFlag();
    }
    RefreshFileView(doc_);
}

void CMainFrame::OnDeletePhotoGcps()
{
    // With no file view the index is -1 and nothing is removed.
    int index = fileView_ ? fileView_->GetSelectedPhotoIndex() : -1;
    if (doc_ && index >= 0) {
        CProjectData& project = doc_->GetProject();
        // The iterator moves on first: a GCP left without observations is erased.
        for (auto it = project.gcps.begin(); it != project.gcps.end();)
            project.RemoveObservation(index, (it++)->first);
        doc_->SetModifiedFlag();
    }
    RefreshFileView(doc_);
}

void CMainFrame::OnGcpEditor()
{
    if (!doc_)
        return;
    // Coordinates entered in the editor belong to the project: a close asks to save them.
    if (RunGcpEditor(doc_->GetProject(), static_cast<std::uint64_t>(winId())))
        doc_->SetModifiedFlag();
    RefreshFileView(doc_);
}

void CMainFrame::OnPanToGcp(int digit)
{
    if (view_)
        view_->CenterOnGcp(digit);
}

// The old entries are cleared, and new ones are numbered from 1 with "&" so the digit is the
// mnemonic; choosing one emits its path instead of routing a command, and an empty list disables
// the submenu.
void CMainFrame::SetRecentFiles(const std::vector<std::string>& paths)
{
    recentMenu_->clear();
    int n = 1;
    for (const std::string& p : paths) {
        QAction* a = recentMenu_->addAction(QString("&%1 %2").arg(n++).arg(Q(p)));
        QString path = Q(p);
        connect(a, &QAction::triggered, this, [this, path] { emit recentFileChosen(path); });
    }
    recentMenu_->setEnabled(!paths.empty());
}

void CMainFrame::SetTitleFromDocument(const std::string& title)
{
    // "[*]" shows as "*" while the project has unsaved changes.
    setWindowTitle(Q(title) + "[*] - Tovak");
}

// A running calculation must first be cancelled, and any closing listener can still veto by
// clearing allow; the layout is saved only when the close goes ahead.
void CMainFrame::closeEvent(QCloseEvent* event)
{
    if (!AskToCancelCalculation()) {
        event->ignore();
        return;
    }
    bool allow = true;
    emit closing(&allow);
    if (!allow) {
        event->ignore();
        return;
    }
    SaveLayout();
    event->accept();
}
