#include "frame/panes/FlowDlg.h"

#include "frame/CommandIds.h"
#include "frame/panes/OwnButton.h"
#include "frame/panes/PaneIcons.h"

#include <QLabel>

namespace {

struct StepButton {
    int id;
    const char* caption;
    int iconId;
    int command;
    int y;  // dialog units
};

const StepButton kSteps[] = {
    {CFlowDlg::kBtnSelectPhotos, "写真選択", pane_icons::kSelectPhotos, cmd::SelectPhotos, 15},
    {CFlowDlg::kBtnGcpAddDelete, "GCP 追加 / 削除", pane_icons::kGcpAddDelete, cmd::GcpAddDelete, 71},
    {CFlowDlg::kBtnGcpCoordinates, "GCP 座標設定", pane_icons::kGcpCoordinates, cmd::GcpEditor, 136},
    {CFlowDlg::kBtnStartCalculation, "計算開始", pane_icons::kStartCalculation, cmd::StartCalculation, 196},
    {CFlowDlg::kBtnShowCloud, "点群を表示", pane_icons::kShowCloud, cmd::CloudMode3D, 256},
};

// Layout in dialog units: buttons 98 x 33 at x 18, arrows 21 x 20 at x 54 in the gaps.
constexpr int kButtonX = 18, kButtonW = 98, kButtonH = 33;
constexpr int kArrowX = 54, kArrowW = 21, kArrowH = 20;
const int kArrowY[] = {50, 114, 174, 234};
constexpr int kHintX = 18, kHintY = 104;

// Dialog units to pixels as a dialog in the classic 8-point dialog font is laid out
// (6 x 13 pixel base units at 96 dpi), scaled with the screen's logical resolution.
struct DialogUnits {
    double x, y;
    explicit DialogUnits(const QWidget& w) : x(1.5 * w.logicalDpiX() / 96.0), y(1.625 * w.logicalDpiY() / 96.0) {}
    QRect Rect(int l, int t, int w, int h) const
    {
        return QRect(qRound(l * x), qRound(t * y), qRound(w * x), qRound(h * y));
    }
};

}  // namespace

CFlowDlg::CFlowDlg(std::function<void(int id)> postCommand, QWidget* parent)
    : QWidget(parent), post_(std::move(postCommand))
{
    // The layout is in dialog units of the classic 8-point dialog font; the captions take a
    // font of about that size so that they fit their buttons.
    QFont dialogFont = font();
    dialogFont.setPointSize(9);
    setFont(dialogFont);
    const DialogUnits du(*this);
    for (std::size_t i = 0; i < buttons_.size(); ++i) {
        const StepButton& step = kSteps[i];
        auto* button = new COwnButton(this);
        button->setObjectName(QString("Button%1").arg(step.id));
        button->setText(QString::fromUtf8(step.caption));
        button->SetIconId(step.iconId);
        button->setGeometry(du.Rect(kButtonX, step.y, kButtonW, kButtonH));
        connect(button, &QPushButton::clicked, this, [this, command = step.command] { PostFrameCommand(command); });
        buttons_[i] = button;
    }
    for (int y : kArrowY) {
        auto* arrow = new QLabel(this);
        QRect r = du.Rect(kArrowX, y, kArrowW, kArrowH);
        arrow->setGeometry(r);
        arrow->setAlignment(Qt::AlignCenter);
        int side = std::min(r.width(), r.height());
        arrow->setPixmap(pane_icons::FlowIcon(pane_icons::kArrowDown).pixmap(side, side));
    }
    auto* hint = new QLabel(QString::fromUtf8("[Shift] クリックで削除"), this);
    hint->move(du.Rect(kHintX, kHintY, 0, 0).topLeft());
    hint->adjustSize();
    hint_ = du.Rect(0, 0, kButtonX * 2 + kButtonW, 256 + kButtonH + 15).size();
    setFocusProxy(buttons_[0]);
}

void CFlowDlg::PostFrameCommand(int id)
{
    if (post_)
        post_(id);
}

COwnButton* CFlowDlg::Button(int buttonId) const
{
    int i = buttonId - kBtnSelectPhotos;
    return i >= 0 && i < static_cast<int>(buttons_.size()) ? buttons_[i] : nullptr;
}
