// "GCPを追加": asks which GCP a click in the photo marks. It proposes the last confirmed
// number, plus one while "初期値を加算" is ticked; both are remembered for the rest of the run
// (never saved).
#pragma once

#include <QDialog>

class QCheckBox;
class QSpinBox;

struct GcpNumberMemory {
    int lastNumber = -1;
    int addOne = 1;
};

class CAddGCPDialog : public QDialog {
    Q_OBJECT
public:
    explicit CAddGCPDialog(QWidget* parent = nullptr);

    // Runs the dialog; QDialog::Accepted after OK.
    int DoModal();
    int GetPointNumber() const { return number_; }

    // OK: a number that is no integer is refused with a message and the dialog stays open.
    void OnBnClickedOk();

    static GcpNumberMemory& Remembered();

private:
    void OnInitDialog();

    int number_ = 0;
    QSpinBox* spin_ = nullptr;
    QCheckBox* addOne_ = nullptr;
};
