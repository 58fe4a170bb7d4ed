// The work-flow pane: its buttons post their steps' commands; the button drawing.
#include "frame/panes/ClassView.h"
#include "frame/panes/FlowDlg.h"
#include "frame/panes/MakeColorRef.h"
#include "frame/panes/OwnButton.h"

#include <QImage>
#include <QApplication>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <gtest/gtest.h>

namespace {

// Each of the five buttons is found by id, shows its caption, and posts exactly one command per
// click.
TEST(FlowPaneTest, EachButtonPostsItsStep)
{
    struct Step {
        int button;
        const char* caption;
        int command;
    };
    const Step steps[] = {
        {1017, "写真選択", 32773},     {1018, "GCP 追加 / 削除", 32786}, {1019, "GCP 座標設定", 32783},
        {1020, "計算開始", 32772},     {1021, "点群を表示", 32781},
    };
    std::vector<int> posted;
    CClassView pane([&](int id) { posted.push_back(id); });
    pane.resize(220, 600);
    pane.show();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.button);
        COwnButton* button = pane.FlowDlg()->Button(s.button);
        ASSERT_NE(button, nullptr);
        EXPECT_EQ(button->text().toStdString(), s.caption);
        posted.clear();
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(posted, std::vector<int>{s.command});
    }
    // Two clicks on the GCP tool post its toggle twice.
    posted.clear();
    QTest::mouseClick(pane.FlowDlg()->Button(1018), Qt::LeftButton);
    QTest::mouseClick(pane.FlowDlg()->Button(1018), Qt::LeftButton);
    EXPECT_EQ(posted, (std::vector<int>{32786, 32786}));
}

TEST(FlowPaneTest, DialogFillsThePaneInsideItsFrameAndScrollsInASmallOne)
{
    // A null callback is enough here, because only the layout is checked.
    CClassView pane(nullptr);
    pane.resize(300, 640);
    pane.show();
    QApplication::processEvents();
    // The scroll area is inset by one pixel on every side: at 300x640 that gives (1, 1, 298, 638).
    // The dialog fills it, so there is no scroll range.
    EXPECT_EQ(pane.ScrollArea()->geometry(), QRect(1, 1, 298, 638));
    EXPECT_EQ(pane.FlowDlg()->size(), QSize(298, 638));
    EXPECT_EQ(pane.ScrollArea()->verticalScrollBar()->maximum(), 0);

    // Lower and narrower than the steps: the steps keep their places and each one can be
    // scrolled into full view.
    pane.resize(170, 200);
    QApplication::processEvents();
    EXPECT_EQ(pane.FlowDlg()->size(), pane.FlowDlg()->sizeHint());
    QWidget* viewport = pane.ScrollArea()->viewport();
    // The loop runs over the ids between the two constants, one button per id.
    for (int id = CFlowDlg::kBtnSelectPhotos; id <= CFlowDlg::kBtnShowCloud; ++id) {
        SCOPED_TRACE(id);
        COwnButton* button = pane.FlowDlg()->Button(id);
        // Scrolls with zero margins, then maps the button's rectangle into viewport coordinates.
        // The whole rectangle must lie inside the viewport.
        pane.ScrollArea()->ensureWidgetVisible(button, 0, 0);
        const QRect shown(button->mapTo(viewport, QPoint(0, 0)), button->size());
        EXPECT_TRUE(viewport->rect().contains(shown)) << shown.x() << "," << shown.y();
    }
}

// Paints the button directly into an image without showing it. The gray fill reveals any pixel
// that DrawItem leaves unpainted.
QImage Render(COwnButton& button)
{
    QImage image(button.size(), QImage::Format_RGB32);
    image.fill(Qt::gray);
    QPainter p(&image);
    button.DrawItem(p);
    return image;
}

TEST(FlowPaneTest, PressedButtonMovesIconAndCaptionButNotItsFrame)
{
    COwnButton button;
    button.setText(QString::fromUtf8("計算開始"));
    button.SetIconId(1024);
    button.resize(150, 56);
    const QImage up = Render(button);
    button.setDown(true);
    const QImage down = Render(button);

    // Pressing moves everything inside the frame one pixel right and down. The down image's inner
    // area, shifted by (1, 1), equals the up image's inner area.
    ASSERT_NE(up, down);
    const int inset = 8;  // clear of the rounded frame
    const QRect inner(inset, inset, up.width() - 2 * inset, up.height() - 2 * inset);
    EXPECT_EQ(down.copy(inner.translated(1, 1)), up.copy(inner));
    // The top row and the left column are identical in both states, so the frame itself does not
    // move.
    for (int x = 0; x < up.width(); ++x)
        ASSERT_EQ(up.pixel(x, 0), down.pixel(x, 0)) << x;
    for (int y = 0; y < up.height(); ++y)
        ASSERT_EQ(up.pixel(0, y), down.pixel(0, y)) << y;

    // Without a caption the icon is left out too: only the frame remains.
    button.setDown(false);
    button.setText(QString());
    const QImage empty = Render(button);
    // Without a caption, the spot where the icon was drawn stays white inside the frame. The 32x32
    // area at (10, 10) therefore differs from the captioned image.
    EXPECT_EQ(empty.pixel(26, 26), QColor(Qt::white).rgb());
    EXPECT_NE(up.copy(10, 10, 32, 32), empty.copy(10, 10, 32, 32));
}

TEST(FlowPaneTest, ColorRefKeepsRedInTheLowByte)
{
    // The static_assert also checks that MakeColorRef is usable at compile time. For (1, 2, 3),
    // red lands in the low byte and blue in the high byte, giving 0x030201.
    static_assert(MakeColorRef(255, 0, 255) == 0xFF00FFu);
    EXPECT_EQ(MakeColorRef(1, 2, 3), 0x030201u);
    EXPECT_EQ(MakeColorRef(0, 255, 0), 0x00FF00u);
}

}  // namespace
