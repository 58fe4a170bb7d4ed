/*
 * A dialog that edits a colour kept in COLORREF order and a show-axes flag. The colour can be
 * chosen from the button or by clicking the swatch; both open the platform colour chooser,
 * swapping red and blue in and out. The swatch is repainted after every change to color_.
 */
#include "view/DlgEnviromentSettings.h"

#include "frame/panes/MakeColorRef.h"
#include "platform/Services.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QFrame>
#include <QGridLayout>
#include <QPushButton>

namespace {
// COLORREF keeps red in the low byte; the dialogs speak 0x00RRGGBB.
std::uint32_t ToRgb(std::uint32_t c) { return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF); }
}  // namespace

CDlgEnviromentSettings::CDlgEnviromentSettings(QWidget* parent) : QDialog(parent)
{
    setWindowTitle(QString::fromUtf8("環境設定"));
    auto* choose = new QPushButton(QString::fromUtf8("3D画面の背景色"), this);
    choose->setObjectName("chooseColor");
    swatch_ = new QFrame(this);
    swatch_->setObjectName("swatch");
    swatch_->setFrameStyle(QFrame::Box);
    swatch_->setMinimumSize(260, 30);
    swatch_->setAutoFillBackground(true);
    // The filter lets a click on the swatch open the chooser, just like the button.
    swatch_->installEventFilter(this);
    showAxes_ = new QCheckBox(QString::fromUtf8("XYZ軸を表示する"), this);
    showAxes_->setObjectName("showAxes");
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(QString::fromUtf8("OK"), QDialogButtonBox::AcceptRole)->setDefault(true);
    buttons->addButton(QString::fromUtf8("キャンセル"), QDialogButtonBox::RejectRole);
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(choose, &QPushButton::clicked, this, &CDlgEnviromentSettings::OnChooseColor);

    auto* grid = new QGridLayout(this);
    grid->addWidget(choose, 0, 0);
    grid->addWidget(swatch_, 0, 1);
    grid->addWidget(showAxes_, 1, 0, 1, 2);
    grid->addWidget(buttons, 2, 0, 1, 2);
    // This paints the initial color_ of 0 until SetValues supplies the real one.
    PaintSwatch();
}

void CDlgEnviromentSettings::SetValues(std::uint32_t color, int showAxes)
{
    color_ = color;
    // Any nonzero value ticks the box; GetShowAxes gives back only 0 or 1.
    showAxes_->setChecked(showAxes != 0);
    PaintSwatch();
}

int CDlgEnviromentSettings::GetShowAxes() const { return showAxes_->isChecked() ? 1 : 0; }

void CDlgEnviromentSettings::OnChooseColor()
{
    // For example, COLORREF red 0x0000FF becomes 0xFF0000 for the chooser.
    std::uint32_t rgb = ToRgb(color_);
    // If the chooser is cancelled, color_ and the swatch stay as they were.
    if (!platform::Dialogs().ChooseColor(rgb))
        return;
    color_ = ToRgb(rgb);  // the swap is its own inverse
    PaintSwatch();
}

bool CDlgEnviromentSettings::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == swatch_ && event->type() == QEvent::MouseButtonRelease) {
        OnChooseColor();
        // Returning true consumes the release so it goes no further.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

void CDlgEnviromentSettings::PaintSwatch()
{
    QPalette pal = swatch_->palette();
    pal.setColor(QPalette::Window, ColorFromRef(color_));
    swatch_->setPalette(pal);
}
