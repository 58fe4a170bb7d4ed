#include "platform/MemoryBudget.h"
#include "platform/OrderedWorkers.h"
#include "platform/Workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

using platform::MemoryBudget;
using platform::OrderedWorkers;

namespace {

// Waits for each result in turn, as the UI thread does between polls.
template <class Result>
Result TakeWaiting(OrderedWorkers<Result>& workers, std::size_t i)
{
    for (;;)
        if (auto r = workers.Take(i, std::chrono::milliseconds(20)))
            return *r;
}

TEST(OrderedWorkers, ResultsComeInOrderAndNeverTooFarAhead)
{
    struct Case {
        std::size_t count;
        unsigned workers;
        std::size_t ahead;
    } cases[] = {{200, 8, 16}, {50, 3, 1}, {7, 1, 2}, {5, 16, 4}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.workers);
        std::vector<std::atomic<int>> runs(c.count);
        std::atomic<std::size_t> taken{0};
        std::atomic<int> tooFar{0};
        OrderedWorkers<std::size_t> workers(c.count, c.workers, c.ahead, [&](std::size_t i) {
            // The test counts an item as taken just after the workers do.
            if (i > taken + c.ahead)
                ++tooFar;
            ++runs[i];
            // Items end out of order: later ones are quicker.
            std::this_thread::sleep_for(std::chrono::microseconds(200 * ((c.count - i) % 5)));
            return i * i;
        });
        for (std::size_t i = 0; i < c.count; ++i) {
            ASSERT_EQ(TakeWaiting(workers, i), i * i);
            taken = i + 1;
        }
        EXPECT_EQ(tooFar, 0);
        for (std::size_t i = 0; i < c.count; ++i)
            EXPECT_EQ(runs[i], 1) << i;
    }
}

TEST(OrderedWorkers, ExceptionOfAnItemComesOutWhereItIsTaken)
{
    OrderedWorkers<int> workers(3, 2, 3, [](std::size_t i) {
        if (i == 1)
            throw std::runtime_error("item 1");
        return int(i);
    });
    EXPECT_EQ(TakeWaiting(workers, 0), 0);
    EXPECT_THROW(TakeWaiting(workers, 1), std::runtime_error);
    EXPECT_EQ(TakeWaiting(workers, 2), 2);
}

TEST(OrderedWorkers, StoppingNeverWaitsForABusyItem)
{
    // Item 1 waits until the test lets it go, which happens only after the workers are gone:
    // if the destructor waited for it, the test would never end.
    auto release = std::make_shared<std::promise<void>>();
    std::shared_future<void> released = release->get_future().share();
    auto itemOneStarted = std::make_shared<std::promise<void>>();
    {
        OrderedWorkers<int> workers(4, 2, 4, [=](std::size_t i) {
            if (i == 1) {
                itemOneStarted->set_value();
                released.wait();
            }
            return int(i);
        });
        EXPECT_EQ(TakeWaiting(workers, 0), 0);
        itemOneStarted->get_future().wait();
        EXPECT_FALSE(workers.Take(1, std::chrono::milliseconds(1)));
    }
    release->set_value();
}

TEST(MemoryBudget, StepsWaitForRoomButAnOversizedOneRunsAlone)
{
    MemoryBudget budget(100);
    EXPECT_TRUE(budget.TryAcquire(60));
    EXPECT_TRUE(budget.TryAcquire(40));  // exactly full
    EXPECT_FALSE(budget.TryAcquire(1));
    budget.Release(40);
    EXPECT_FALSE(budget.TryAcquire(41));

    // A waiting step goes on once the others release enough.
    std::thread waiter([&] {
        budget.Acquire(90);
        budget.Release(90);
    });
    budget.Release(60);
    waiter.join();

    EXPECT_TRUE(budget.TryAcquire(500));  // larger than the budget, but nothing else is held
    EXPECT_FALSE(budget.TryAcquire(1));
    budget.Release(500);
    EXPECT_TRUE(budget.TryAcquire(100));
    budget.Release(100);
    EXPECT_GT(platform::AvailableMemoryBytes(), 0u);
}

TEST(ParallelChunks, EveryChunkOnceAndTheFirstErrorReachesTheCaller)
{
    for (unsigned workers : {1u, 4u, 32u}) {
        SCOPED_TRACE(workers);
        std::vector<std::atomic<int>> runs(100);
        platform::ParallelChunks(runs.size(), workers, [&](std::size_t c) { ++runs[c]; });
        for (std::size_t c = 0; c < runs.size(); ++c)
            EXPECT_EQ(runs[c], 1) << c;

        std::atomic<int> after{0};
        EXPECT_THROW(platform::ParallelChunks(1000, workers,
                                              [&](std::size_t c) {
                                                  if (c == 3)
                                                      throw std::bad_alloc();
                                                  if (c > 3)
                                                      ++after;
                                              }),
                     std::bad_alloc);
        if (workers == 1)
            EXPECT_EQ(after, 0);  // no chunk starts once one failed
    }
}

}  // namespace
