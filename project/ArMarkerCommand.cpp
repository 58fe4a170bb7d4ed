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

// One box for all photos that could not be searched rather than one per photo, a list for
// each reason; each list is cut short so the box stays on the screen.
std::string SkippedMessage(const ArMarkerTally& tally)
{
    const std::size_t shown = 10;
    std::string text;
    auto list = [&](const char* reason, const std::vector<std::string>& photos) {
        if (photos.empty())
            return;
        text += (text.empty() ? "" : "\n\n") + std::string(reason) + "\n";
        for (std::size_t i = 0; i < photos.size() && i < shown; ++i)
            text += "\n" + photos[i];
        if (photos.size() > shown)
            text += "\n... 他 " + std::to_string(photos.size() - shown) + " 件";
    };
    list("読み込めない画像がありました。", tally.unreadable);
    list("途中で切れている画像がありました。これらの画像ではマーカーを検出していません。", tally.cutShort);
    return text;
}

// The end of a search: what it stored, under the usual words. A cancelled search keeps what
// it found, so it says so too.
std::string FinishedMessage(bool cancelled, const ArMarkerTally& tally)
{
    return std::string(cancelled ? "処理を中断しました" : "検知終了しました") + "\n" + std::to_string(tally.photos) +
           " 枚の画像から " + std::to_string(tally.marks) + " 個のマーカーを検出しました。";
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
    ArMarkerTally tally;
    {
        WaitCursor wait;
        auto dialog = std::make_unique<CProgressDialog>(mainWindow);
        dialog->setWindowTitle(QStringLiteral("ARマーカー検出"));
        dialog->show();
        cancelled = project.DetectArMarkers(*dialog, refreshTree, &tally);
        dialog->hide();
    }
    if (refreshTree)
        refreshTree();
    if (const std::string skipped = SkippedMessage(tally); !skipped.empty())
        platform::Message(skipped, MsgButtons::Ok);
    platform::Message(FinishedMessage(cancelled, tally), MsgButtons::Ok);
}
