/*
 * Keeps the windows painting while the interface thread waits for an outside program, but throws
 * away input meant for them. WaitWithoutInput runs a nested QEventLoop with a 20 ms timer that
 * asks ended() and quits once it says true; an application-wide event filter, alive for exactly
 * that span, drops input aimed at the windows that existed when the wait began. g_waits counts the
 * waits in progress for WaitingWithoutInput. RunAndWait uses this wait only on the GUI
 * application's own thread and otherwise passes the call on to PlainPrograms.
 */
#include "platform/ProgramWait.h"

#include "platform/ChildProcess.h"

#include <QApplication>
#include <QEventLoop>
#include <QPointer>
#include <QThread>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <vector>

namespace platform {

namespace {

constexpr int kPollMs = 20;
// Nested waits each add one, so WaitingWithoutInput stays true until the outermost wait ends.
int g_waits = 0;

bool IsInput(const QEvent& event)
{
    switch (event.type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::NonClientAreaMouseButtonPress:
    case QEvent::NonClientAreaMouseButtonRelease:
    case QEvent::NonClientAreaMouseButtonDblClick:
    case QEvent::NonClientAreaMouseMove:
    case QEvent::Wheel:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::ShortcutOverride:
    case QEvent::Shortcut:
    case QEvent::InputMethod:
    case QEvent::ContextMenu:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TouchEnd:
    case QEvent::TouchCancel:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::TabletRelease:
    case QEvent::Gesture:
    case QEvent::NativeGesture:
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        return true;
    // spontaneous() is true only for events that came from the window system.
    case QEvent::Close:  // the close box; the program's own close() is not input
        return event.spontaneous();
    default:
        return false;
    }
}

// The top-level window an event goes to: window-system events reach the window first, then
// its widgets.
QWindow* WindowOf(QObject* target)
{
    if (auto* window = qobject_cast<QWindow*>(target))
        return window;
    // A top-level widget with no native window yet gives null, which matches no recorded window,
    // so that input passes.
    if (auto* widget = qobject_cast<QWidget*>(target))
        return widget->window()->windowHandle();
    return nullptr;
}

// Drops the input to the windows open when it was made, for its lifetime.
class InputDropper : public QObject {
public:
    InputDropper()
    {
        // A snapshot: windows opened later, such as a message box, are not in it and keep taking
        // input.
        for (QWindow* window : QGuiApplication::allWindows())
            windows_.push_back(window);
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputDropper() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject* target, QEvent* event) override
    {
        if (!IsInput(*event))
            return false;
        QWindow* window = WindowOf(target);
        bool ours = false;
        // A QPointer turns null once its window is destroyed, so a closed window is skipped rather
        // than compared by a stale address.
        for (const QPointer<QWindow>& w : windows_)
            ours = ours || (w && w == window);
        if (!ours)
            return false;
        // A key taken as overriding shortcuts runs none; the key itself is dropped next.
        if (event->type() == QEvent::ShortcutOverride)
            event->accept();
        else
            event->ignore();
        // Returning true removes the event before any widget sees it.
        return true;
    }

private:
    std::vector<QPointer<QWindow>> windows_;
};

bool OnInterfaceThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // False with no application, on another thread, or under a plain QCoreApplication without
    // windows; such callers get the plain blocking run.
    return app && QThread::currentThread() == app->thread() && qobject_cast<const QGuiApplication*>(app);
}

}  // namespace

void WaitWithoutInput(const std::function<bool()>& ended)
{
    // Already ended: no loop runs and the counter is left alone.
    if (ended())
        return;
    ++g_waits;
    {
        InputDropper dropper;
        QEventLoop loop;
        QTimer poll;
        // With &loop as context the connection ends with the loop, before poll and the captured
        // references go out of scope.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (ended()) {
                poll.stop();
                loop.quit();
            }
        });
        poll.start(kPollMs);
        loop.exec();
        // What the window system delivered up to the end is dropped too.
        QCoreApplication::processEvents();
    }
    --g_waits;
}

bool WaitingWithoutInput() { return g_waits > 0; }

int InterfacePrograms::RunAndWait(const std::string& program, const std::vector<std::string>& args,
                                  const std::string& workingDir, const std::vector<std::string>& environment)
{
    if (!OnInterfaceThread())
        return PlainPrograms().RunAndWait(program, args, workingDir, environment);
    return RunToEnd(program, args, workingDir, environment,
                    [](ChildProcess& child) { WaitWithoutInput([&child] { return child.WaitFor(0); }); });
}

bool InterfacePrograms::StartDetached(const std::string& program, const std::vector<std::string>& args,
                                      const std::string& workingDir)
{
    // A detached program is not waited for, so there is no input to hold back.
    return PlainPrograms().StartDetached(program, args, workingDir);
}

}  // namespace platform
