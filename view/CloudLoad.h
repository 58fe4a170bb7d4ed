// Loading a cloud without freezing the window: the read runs on a worker thread while the UI
// thread keeps the window painted. A load that lasts longer than a second shows the progress
// dialog, whose Cancel asks the reader to stop; a shorter one shows nothing. User input waits
// until the dialog is up (it is application-modal then), so no command runs amid a load.
#pragma once

#include <functional>
#include <memory>

class QWidget;
namespace platform {
class IProgress;
}
namespace cloudio {
struct LoadProgress;
}

// Runs read(progress) on a worker thread and returns once it has ended; an exception of read
// reaches the caller. The progress dialog bears the title.
void RunCloudLoad(const std::function<void(cloudio::LoadProgress&)>& read, QWidget* parent,
                  const char* title = "点群の読み込み");

// The same for work of several steps: the bar follows fraction() (0 to 1), and Cancel calls
// cancel() once, which must make work end soon.
void RunLoad(const std::function<void()>& work, const std::function<double()>& fraction,
             const std::function<void()>& cancel, QWidget* parent, const char* title);

// What shows a load that lasts delayMs: by default the progress dialog after a second. Tests
// install their own; an empty factory restores the default.
using CloudLoadProgressFactory = std::function<std::unique_ptr<platform::IProgress>(QWidget* parent)>;
void SetCloudLoadProgress(CloudLoadProgressFactory factory, int delayMs);
