/*
 * Runs a load's work on a worker thread while the UI thread waits in 20 ms slices, moving a
 * progress bar of 1000 steps and keeping the window painted. The progress surface comes from the
 * installed factory, or from a progress dialog, either before the work starts (delay 0 or less) or
 * once the delay has passed. Cancel from that surface is passed on to the work once. An exception
 * thrown by the work is carried back to the calling thread.
 */
#include "view/CloudLoad.h"

#include "platform/Progress.h"
#include "project/ProgressDialog.h"
#include "view/cloudio/LoadProgress.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QWidget>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// Used whenever no factory is installed.
const int kDefaultDelayMs = 1000;
// How often the UI thread looks at the load: often enough for a smooth bar and a quick Cancel.
const auto kTick = std::chrono::milliseconds(20);
// The bar's steps.
const int kSteps = 1000;

struct ProgressSetting {
    CloudLoadProgressFactory factory;
    int delayMs = kDefaultDelayMs;
};

// The function-local static is shared by SetCloudLoadProgress and every RunLoad.
ProgressSetting& Setting()
{
    static ProgressSetting setting;
    return setting;
}

std::unique_ptr<platform::IProgress> DefaultProgress(QWidget* parent, const char* title)
{
    auto dialog = std::make_unique<CProgressDialog>(parent ? parent->window() : nullptr);
    dialog->setWindowTitle(QString::fromUtf8(title));
    dialog->show();
    return dialog;
}

}  // namespace

void SetCloudLoadProgress(CloudLoadProgressFactory factory, int delayMs)
{
    // The delay is taken only together with a factory; an empty factory puts back the 1000 ms
    // default.
    Setting().delayMs = factory ? delayMs : kDefaultDelayMs;
    Setting().factory = std::move(factory);
}

void RunCloudLoad(const std::function<void(cloudio::LoadProgress&)>& read, QWidget* parent, const char* title)
{
    cloudio::LoadProgress progress;
    RunLoad([&] { read(progress); },
            [&] {
                // With no total yet the fraction is 0. For example, done 250 of total 1000 gives
                // 0.25, which becomes bar position 250.
                const double total = static_cast<double>(progress.total.load());
                return total > 0 ? static_cast<double>(progress.done.load()) / total : 0.0;
            },
            [&] { progress.cancel = true; }, parent, title);
}

void RunLoad(const std::function<void()>& work, const std::function<double()>& fraction,
             const std::function<void()>& cancel, QWidget* parent, const char* title)
{
    const ProgressSetting& setting = Setting();
    std::unique_ptr<platform::IProgress> shown;
    bool asked = false;
    const auto show = [&] {
        shown = setting.factory ? setting.factory(parent) : DefaultProgress(parent, title);
        if (shown)
            shown->SetRange(0, kSteps);
    };
    const auto pump = [&] {
        // The clamp keeps the position within 0 to 1000, so a fraction of 1.3 shows 1000.
        shown->SetPos(static_cast<int>(kSteps * std::clamp(fraction(), 0.0, 1.0)));
        if (shown->PumpAndCheckCancel()) {
            // Once set, pump no longer runs, so cancel is called only once; the loop then only
            // pumps paints and timers until the work ends.
            asked = true;
            cancel();
        }
    };
    // Without a delay the progress stands before the read starts.
    if (setting.delayMs <= 0) {
        show();
        if (shown)
            pump();
    }

    std::mutex mutex;
    std::condition_variable ended;
    bool finished = false;
    std::exception_ptr error;
    // The exception is caught so it does not escape the thread. finished is set under the mutex so
    // the waiting predicate sees it.
    std::thread worker([&] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard<std::mutex> lock(mutex);
        finished = true;
        ended.notify_all();
    });

    QElapsedTimer clock;
    clock.start();
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex);
            // This returns true as soon as finished is set; otherwise it times out after one tick.
            if (ended.wait_for(lock, kTick, [&] { return finished; }))
                break;
        }
        if (!shown && clock.elapsed() >= setting.delayMs)
            show();
        if (shown && !asked)
            pump();
        else if (QCoreApplication::instance())
            // Paints and timers only: the user's input waits for the dialog or the end.
            QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    // The worker is joined before leaving, because its lambda refers to this frame's locals.
    worker.join();
    shown.reset();
    if (error)
        std::rethrow_exception(error);
}
