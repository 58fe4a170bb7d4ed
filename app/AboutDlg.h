// The about box "バージョン情報 Tovak": version line, copyright and the open-source notice.
#pragma once

#include <QDialog>

class QLabel;
class QPlainTextEdit;

class CAboutDlg : public QDialog {
    Q_OBJECT
public:
    explicit CAboutDlg(QWidget* parent = nullptr);
    QString VersionText() const;
    QString NoticeText() const;

private:
    QLabel* version_ = nullptr;
    QLabel* legal_ = nullptr;
    QPlainTextEdit* notice_ = nullptr;
};
