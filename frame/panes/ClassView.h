// The work-flow pane "作業フロー": hosts the work-flow dialog inside a one-pixel frame, in a
// scroll area so that every step stays reachable in a small pane. The main frame puts it into
// its dock and passes its PostCommand.
#pragma once

#include <QWidget>

#include <functional>

class CFlowDlg;
class QScrollArea;

class CClassView : public QWidget {
    Q_OBJECT
public:
    explicit CClassView(std::function<void(int id)> postCommand, QWidget* parent = nullptr);

    CFlowDlg* FlowDlg() const { return dlg_; }
    QScrollArea* ScrollArea() const { return scroll_; }
    // The scrolled dialog fills the pane but for the frame.
    void AdjustLayout();
    // The whole dialog; any smaller size scrolls.
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QScrollArea* scroll_ = nullptr;
    CFlowDlg* dlg_ = nullptr;
};
