// The small dialog "計算の進捗" that long work on the UI thread shows: a progress bar and
// "キャンセル". The work polls it with PumpAndCheckCancel, which keeps it responsive and says
// whether the user asked to stop. While shown it is application-modal, so that the user can
// act only on it while the work runs. Escape and the close box cancel like the button.
#pragma once

#include "platform/Progress.h"

#include <QDialog>

class QProgressBar;
class QPushButton;

class CProgressDialog : public QDialog, public platform::IProgress {
    Q_OBJECT
public:
    explicit CProgressDialog(QWidget* parent = nullptr);

    // Range 0..n, position 0.
    void SetRange(int n) { SetRange(0, n); }
    void SetRange(int lower, int upper) override;
    void SetPos(int pos) override;
    // Handles what is pending for the dialog (the Cancel click among it), then returns true
    // once Cancel was pressed; it stays true.
    bool PumpAndCheckCancel() override;

    int Lower() const { return lower_; }
    int Upper() const { return upper_; }
    int Pos() const { return pos_; }
    bool Cancelled() const { return cancelled_; }

    // The Cancel button, Escape and the close box: sets the cancel flag and hides the dialog
    // (the object stays valid, so later polls are harmless).
    void OnBnClickedCancel();

    QProgressBar* Bar() const { return bar_; }
    QPushButton* CancelButton() const { return cancel_; }

protected:
    void reject() override;

private:
    QProgressBar* bar_ = nullptr;
    QPushButton* cancel_ = nullptr;
    int lower_ = 0, upper_ = 100, pos_ = 0;
    bool cancelled_ = false;
};
