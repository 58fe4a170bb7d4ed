#include "app/AboutDlg.h"

#include "app/QueltApp.h"
#include "app/Version.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QStyle>
#include <QVBoxLayout>

namespace {
// UTF-8 text that becomes a QString through fromUtf8. Each entry is one indented line under its
// heading.
const char* kNotice =
    "本ソフトウェアは次のオープンソースのプログラムを実行します。\n"
    "  openMVG  https://github.com/openMVG/openMVG\n"
    "  openMVS  https://github.com/cdcseacave/openMVS\n"
    "  GDAL  https://gdal.org/\n"
    "\n"
    "本ソフトウェアは次のオープンソースのライブラリを使用しています。\n"
    "  Qt  https://www.qt.io/\n"
    "  Point Cloud Library  https://pointclouds.org/\n"
    "  VTK  https://vtk.org/\n"
    "  OpenCV  https://opencv.org/\n"
    "  Exiv2  https://exiv2.org/\n"
    "  picojson  https://github.com/kazuho/picojson\n"
    "  Eigen  https://eigen.tuxfamily.org/\n"
    "  Boost  https://www.boost.org/\n";
}  // namespace

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("バージョン情報 Tovak"));
    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_ComputerIcon).pixmap(32, 32));
    // Built by CQueltApp::VersionLine from the version macros: major 1 and minor 5 give a line
    // ending in "Version 1.05".
    version_ = new QLabel(QString::fromStdString(
        CQueltApp::VersionLine(TOVAK_VERSION_MAJOR, TOVAK_VERSION_MINOR)), this);
    version_->setObjectName("version");
    legal_ = new QLabel(QString::fromUtf8(TOVAK_LEGAL_COPYRIGHT), this);
    notice_ = new QPlainTextEdit(QString::fromUtf8(kNotice), this);
    notice_->setObjectName("notice");
    // Read-only, so the notice can be scrolled and copied but not edited.
    notice_->setReadOnly(true);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    // OK emits accepted, and accept closes the dialog, so exec returns Accepted.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* head = new QHBoxLayout;
    head->addWidget(icon);
    auto* texts = new QVBoxLayout;
    texts->addWidget(version_);
    texts->addWidget(legal_);
    // Stretch 1 gives the text column all spare width, and the icon keeps its size.
    head->addLayout(texts, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(head);
    layout->addWidget(notice_);
    layout->addWidget(buttons);
    resize(480, 320);
}

QString CAboutDlg::VersionText() const { return version_->text(); }
QString CAboutDlg::NoticeText() const { return notice_->toPlainText(); }
