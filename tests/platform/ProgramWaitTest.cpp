// The wait for an outside program on the interface thread: the windows open when it began keep
// painting and take no input, which is dropped rather than carried out after the wait; a
// window opened meanwhile answers; off the interface thread the wait simply blocks.
#include "platform/ProgramWait.h"

#include <QAction>
#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QVBoxLayout>
#include <gtest/gtest.h>

#include <thread>

namespace {

class PaintCounter : public QWidget {
public:
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

struct Window {
    QWidget top;
    PaintCounter* canvas = new PaintCounter;
    QPushButton* button = new QPushButton("run");
    QAction* shortcut = new QAction(&top);
    int clicks = 0, shortcuts = 0;

    Window()
    {
        auto* layout = new QVBoxLayout(&top);
        canvas->setMinimumSize(100, 60);
        layout->addWidget(canvas);
        layout->addWidget(button);
        QObject::connect(button, &QPushButton::clicked, [this] { ++clicks; });
        shortcut->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_K));
        top.addAction(shortcut);
        QObject::connect(shortcut, &QAction::triggered, [this] { ++shortcuts; });
        top.show();
        top.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(&top));
    }
};

// Runs act after ms on the event loop that the wait spins.
void After(int ms, const std::function<void()>& act) { QTimer::singleShot(ms, act); }

}  // namespace

TEST(WaitWithoutInput, TheOpenWindowsPaintButDropTheirInput)
{
    Window w;
    // Before the wait the window answers: the fixture's clicks and keys do arrive.
    QTest::mouseClick(w.button, Qt::LeftButton);
    QTest::keyClick(&w.top, Qt::Key_K, Qt::ControlModifier);
    ASSERT_EQ(w.clicks, 1);
    ASSERT_EQ(w.shortcuts, 1);

    bool ended = false, waiting = false;
    int paintsBefore = 0, paintsDuring = 0;
    After(50, [&] {
        waiting = platform::WaitingWithoutInput();
        QTest::mouseClick(w.button, Qt::LeftButton);
        QTest::keyClick(w.button, Qt::Key_Space);
        QTest::keyClick(&w.top, Qt::Key_K, Qt::ControlModifier);
        paintsBefore = w.canvas->paints;
        w.canvas->update();
    });
    After(300, [&] {
        paintsDuring = w.canvas->paints;
        ended = true;
    });
    platform::WaitWithoutInput([&] { return ended; });

    EXPECT_TRUE(waiting);
    EXPECT_FALSE(platform::WaitingWithoutInput());
    EXPECT_GT(paintsDuring, paintsBefore) << "the window did not paint while waiting";
    // Nothing of what was clicked or typed meanwhile comes later.
    QTest::qWait(100);
    EXPECT_EQ(w.clicks, 1);
    EXPECT_EQ(w.shortcuts, 1);
    // After the wait the window answers again.
    QTest::mouseClick(w.button, Qt::LeftButton);
    EXPECT_EQ(w.clicks, 2);
}

TEST(WaitWithoutInput, AMessageShownMeanwhileTakesItsAnswer)
{
    Window w;
    bool ended = false;
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    After(50, [&] {
        After(100, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
                QTest::keyClick(box, Qt::Key_N);
        });
        answer = QMessageBox::question(&w.top, "Tovak", "?", QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes);
        ended = true;
    });
    After(3000, [&] { ended = true; });  // never waits for ever, whatever the box did
    platform::WaitWithoutInput([&] { return ended; });
    EXPECT_EQ(answer, QMessageBox::No);
}

TEST(InterfacePrograms, WaitOnTheInterfaceThreadAndBlockElsewhere)
{
    platform::InterfacePrograms interfacePrograms;
    platform::IPrograms& programs = interfacePrograms;
    Window w;
    bool painted = false;
    After(100, [&] {
        const int before = w.canvas->paints;
        w.canvas->repaint();
        painted = w.canvas->paints > before;
    });
    EXPECT_EQ(programs.RunAndWait("sh", {"-c", "sleep 0.4; exit 3"}, ""), 3);
    EXPECT_TRUE(painted);
    EXPECT_EQ(programs.RunAndWait("/nonexistent/tool", {}, ""), -1);

    // Off the interface thread nothing of Qt's runs: the caller blocks until the end.
    int code = 0;
    std::thread worker([&] { code = programs.RunAndWait("sh", {"-c", "exit 4"}, ""); });
    worker.join();
    EXPECT_EQ(code, 4);
}
