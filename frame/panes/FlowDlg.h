// The work-flow dialog: five large buttons for the steps of a project (choose the photos,
// mark the GCPs, enter their coordinates, start the calculation, show the point cloud),
// with arrows between them. A button posts its command to the main window, so the step runs
// exactly as from the menu.
#pragma once

#include <QWidget>

#include <array>
#include <functional>

class COwnButton;

class CFlowDlg : public QWidget {
    Q_OBJECT
public:
    // Button ids, top to bottom.
    enum : int { kBtnSelectPhotos = 1017, kBtnGcpAddDelete, kBtnGcpCoordinates, kBtnStartCalculation, kBtnShowCloud };

    // postCommand runs a command id after the click has returned (the main frame's
    // PostCommand).
    explicit CFlowDlg(std::function<void(int id)> postCommand, QWidget* parent = nullptr);

    void PostFrameCommand(int id);

    // The button of an id above; null for any other.
    COwnButton* Button(int buttonId) const;
    // The size of the laid-out steps; a smaller pane shows them clipped.
    QSize sizeHint() const override { return hint_; }

private:
    std::function<void(int)> post_;
    std::array<COwnButton*, 5> buttons_{};
    QSize hint_;
};
