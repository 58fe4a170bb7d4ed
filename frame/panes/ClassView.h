// The work-flow pane "作業フロー": hosts the work-flow dialog inside a one-pixel frame.
// The main frame puts it into its dock and passes its PostCommand.
#pragma once

#include <QWidget>

#include <functional>

class CFlowDlg;

class CClassView : public QWidget {
    Q_OBJECT
public:
    explicit CClassView(std::function<void(int id)> postCommand, QWidget* parent = nullptr);

    CFlowDlg* FlowDlg() const { return dlg_; }
    // The dialog fills the pane but for the frame.
    void AdjustLayout();
    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    CFlowDlg* dlg_ = nullptr;
};
