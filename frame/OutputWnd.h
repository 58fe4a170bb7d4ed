// The output pane "情報": a tab widget whose tab "ビルド" holds the run log list. The
// calculation fills the list; the user copies a line from it or clears it through the
// list's context menu. The main frame docks the pane and hands the list out by GetLogList.
#pragma once

#include "project/RunLog.h"

#include <QListWidget>
#include <QWidget>

#include <string>

class QMenu;
class QTabWidget;

// The run log: one entry per line, unsorted, UTF-8 text. The calculation writes to it as its
// log sink.
class COutputList : public QListWidget, public ILogSink {
    Q_OBJECT
public:
    // Command ids of the context menu's entries (kept as the actions' data).
    enum { kCmdEditCopy = 57634, kCmdEditClear = 57632, kCmdViewOutput = 149 };

    explicit COutputList(QWidget* parent = nullptr);

    // Puts the selected entry's text (empty when none is selected) on the clipboard.
    void OnEditCopy();
    // Removes every entry.
    void OnEditClear();
    // "非表示": the pane belongs to a single-document frame, where this has no effect.
    void OnViewOutput();

    // ILogSink.
    void ClearLog() override { clear(); }
    void AppendLines(const std::vector<std::string>& lines) override;

    // The list's context menu: "コピー(&C)", "クリア(&C)", a separator, "非表示(&H)".
    QMenu* ContextMenu() const { return menu_; }
    // Opens the context menu at a screen position and gives the list the focus.
    void OnContextMenu(const QPoint& globalPos);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    QMenu* menu_ = nullptr;
};

class COutputWnd : public QWidget {
    Q_OBJECT
public:
    explicit COutputWnd(QWidget* parent = nullptr);

    // The list on the tab "ビルド": the run log.
    COutputList* GetLogList() const { return build_; }
    QTabWidget* Tabs() const { return tabs_; }
    // Gives the lists the application's regular font again (after a system setting changed).
    void UpdateFonts();

private:
    QTabWidget* tabs_ = nullptr;
    COutputList* build_ = nullptr;
    // Created with the pane and kept for later tabs; no tab shows them and nothing writes
    // to them yet.
    COutputList* debug_ = nullptr;
    COutputList* find_ = nullptr;
};
