#include "project/ArMarkerCommand.h"

#include "platform/Services.h"
#include "project/ArMarkers.h"
#include "project/ProgressDialog.h"
#include "project/ProjectData.h"

#include <QApplication>

#include <memory>

namespace {

// The wait cursor for as long as the search runs, also when it ends early.
struct WaitCursor {
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

// One box for all unreadable photos rather than one per photo; the list is cut short so
// the box stays on the screen.
std::string UnreadableMessage(const std::vector<std::string>& photos)
{
    const std::size_t shown = 10;
    std::string text = "読み込めない画像がありました。\n";
    for (std::size_t i = 0; i < photos.size() && i < shown; ++i)
        text += "\n" + photos[i];
    if (photos.size() > shown)
        text += "\n... 他 " + std::to_string(photos.size() - shown) + " 件";
    return text;
}

// The end of a search: what it stored, under the usual words.
std::string FinishedMessage(const ArMarkerTally& tally)
{
    return "検知終了しました\n" + std::to_string(tally.photos) + " 枚の画像から " + std::to_string(tally.marks) +
           " 個のマーカーを検出しました。";
}

}  // namespace

void RunArMarkerDetectionCommand(CProjectData& project, QWidget* mainWindow, const std::function<void()>& refreshTree)
{
    using platform::Answer;
    using platform::MsgButtons;
    if (platform::Message("全ての画像からARマーカーを検索し、GCPに適用します。\n実行しますか？", MsgButtons::OkCancel) !=
        Answer::Ok)
        return;

    int cancelled = 0;
    std::vector<std::string> unreadable;
    ArMarkerTally tally;
    {
        WaitCursor wait;
        auto dialog = std::make_unique<CProgressDialog>(mainWindow);
        dialog->setWindowTitle(QStringLiteral("ARマーカー検出"));
        dialog->show();
        cancelled = project.DetectArMarkers(*dialog, refreshTree, &unreadable, &tally);
        dialog->hide();
    }
    if (refreshTree)
        refreshTree();
    if (!unreadable.empty())
        platform::Message(UnreadableMessage(unreadable), MsgButtons::Ok);
    platform::Message(cancelled ? "処理を中断しました" : FinishedMessage(tally), MsgButtons::Ok);
}
