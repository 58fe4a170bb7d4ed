/*
 * Builds the label dialog: an edit beside its caption over centred OK and Cancel buttons, with OK
 * as default so Enter accepts. SetText fills both the stored label and the edit, and only accept
 * copies the edit back, so after Cancel GetText still returns what SetText gave.
 */
#include "ortho/SetTextDlg.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

SetTextDlg::SetTextDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("文字設定"));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(QString::fromUtf8("寸法文字")));
    edit_ = new QLineEdit;
    edit_->setObjectName("labelEdit");
    edit_->setMinimumWidth(360);
    row->addWidget(edit_, 1);
    auto* ok = new QPushButton("OK");
    ok->setDefault(true);
    auto* cancel = new QPushButton(QString::fromUtf8("キャンセル"));
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    buttons->addStretch();
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addLayout(buttons);
    connect(ok, &QPushButton::clicked, this, &SetTextDlg::accept);
    connect(cancel, &QPushButton::clicked, this, &SetTextDlg::reject);
}

void SetTextDlg::SetText(const std::string& text)
{
    text_ = text;
    edit_->setText(QString::fromStdString(text));
}

void SetTextDlg::accept()
{
    // Taken before QDialog::accept closes the dialog, so a GetText after exec() sees the edited
    // text.
    text_ = edit_->text().toStdString();
    QDialog::accept();
}
