// Progress that shows only when the work lasts.
#include "platform/Progress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using platform::DelayedProgress;
using platform::SilentProgress;

namespace {

// Records each progress the maker builds, so a test can count how many were shown and reach the
// last one to read its range and position or set its cancel flag.
struct Shown {
    int made = 0;
    SilentProgress* last = nullptr;
    DelayedProgress::Show Maker()
    {
        return [this] {
            ++made;
            auto p = std::make_unique<SilentProgress>();
            last = p.get();
            return p;
        };
    }
};

}  // namespace

TEST(DelayedProgress, AShortStepShowsNothingAndIsNeverCancelled)
{
    Shown shown;
    // A one-minute delay that the step never reaches, so no progress is made at all.
    DelayedProgress progress(shown.Maker(), 60000);
    progress.SetRange(0, 10);
    progress.SetPos(10);
    EXPECT_FALSE(progress.PumpAndCheckCancel());
    EXPECT_FALSE(progress.WasShown());
    EXPECT_EQ(shown.made, 0);
}

TEST(DelayedProgress, ALongStepShowsOnceWithWhatItReachedAndPassesItsCancelOn)
{
    Shown shown;
    // A 30 ms delay; the 60 ms sleep below passes it, so the next pump makes the progress.
    DelayedProgress progress(shown.Maker(), 30);
    progress.SetRange(0, 100);
    progress.SetPos(40);
    ASSERT_EQ(shown.made, 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    EXPECT_FALSE(progress.PumpAndCheckCancel());
    ASSERT_EQ(shown.made, 1);
    // The progress made late starts with the range and position that were set before it existed.
    EXPECT_EQ(shown.last->upper, 100);
    EXPECT_EQ(shown.last->pos, 40);
    progress.SetPos(70);
    EXPECT_EQ(shown.last->pos, 70);
    EXPECT_FALSE(progress.Cancelled());
    shown.last->cancelled = true;
    EXPECT_TRUE(progress.PumpAndCheckCancel());
    EXPECT_TRUE(progress.Cancelled());
    EXPECT_EQ(shown.made, 1);
}
