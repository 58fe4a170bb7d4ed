#include "frame/panes/FlowDlg.h"

#include "frame/CommandIds.h"
#include "frame/panes/OwnButton.h"
#include "frame/panes/PaneIcons.h"

#include <QFontMetrics>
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

// Dialog units to pixels by the dialog font, as dialog templates are laid out.
struct DialogUnits {
    double x, y;
    explicit DialogUnits(const QFont& font)
    {
        QFontMetrics fm(font);
        const QString letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        x = fm.horizontalAdvance(letters) / 52.0 / 4.0;
        y = fm.height() / 8.0;
    }
    QRect Rect(int l, int t, int w, int h) const
    {
        return QRect(qRound(l * x), qRound(t * y), qRound(w * x), qRound(h * y));
    }
};

}  // namespace

CFlowDlg::CFlowDlg(std::function<void(int id)> postCommand, QWidget* parent)
    : QWidget(parent), post_(std::move(postCommand))
{
    const DialogUnits du(font());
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
