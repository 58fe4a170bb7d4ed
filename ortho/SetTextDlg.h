// The small modal dialog that asks for an orthophoto annotation's label.
#pragma once

#include <QDialog>

#include <string>

class QLineEdit;

class SetTextDlg : public QDialog {
    Q_OBJECT
public:
    explicit SetTextDlg(QWidget* parent = nullptr);

    void SetText(const std::string& text);
    // The label as accepted with OK.
    const std::string& GetText() const { return text_; }

    void accept() override;  // OnOK: takes the edit's text

private:
    std::string text_;
    QLineEdit* edit_ = nullptr;
};
