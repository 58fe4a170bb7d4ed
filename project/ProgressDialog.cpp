#include "project/ProgressDialog.h"

#include <QCoreApplication>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QPushButton>

CProgressDialog::CProgressDialog(QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint)
{
    setWindowTitle(QStringLiteral("計算の進捗"));
    setWindowModality(Qt::ApplicationModal);

    bar_ = new QProgressBar(this);
    bar_->setTextVisible(false);
    bar_->setMinimumWidth(450);
    cancel_ = new QPushButton(QStringLiteral("キャンセル"), this);
    cancel_->setAutoDefault(false);
    connect(cancel_, &QPushButton::clicked, this, &CProgressDialog::OnBnClickedCancel);

    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(10, 10, 10, 10);
    layout->addWidget(bar_, 1);
    layout->addWidget(cancel_);
    setFixedSize(sizeHint());
    SetRange(0, 100);
}

void CProgressDialog::SetRange(int lower, int upper)
{
    lower_ = lower;
    upper_ = upper;
    pos_ = lower;
    // An empty range would turn the bar into a busy indicator; it is meant to stand empty.
    bar_->setRange(lower, upper > lower ? upper : lower + 1);
    bar_->setValue(lower);
}

void CProgressDialog::SetPos(int pos)
{
    pos_ = pos;
    bar_->setValue(pos);
}

bool CProgressDialog::PumpAndCheckCancel()
{
    // The dialog is application-modal, so user input reaches nothing else; posted work of
    // other windows that runs here must check whether a run is going on.
    if (QCoreApplication::instance())
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    return cancelled_;
}

void CProgressDialog::OnBnClickedCancel()
{
    cancelled_ = true;
    QDialog::reject();
}

void CProgressDialog::reject()
{
    OnBnClickedCancel();
}
