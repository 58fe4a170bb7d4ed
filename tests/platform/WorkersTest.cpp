/*
 * Tests ParallelChunks, which calls a function once for each chunk index across a given number of
 * workers, and ParallelRanges, which splits a count into contiguous parts numbered from zero with
 * one call each. Both tests also have one call throw std::bad_alloc, which must reach the caller.
 */
#include "platform/Workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

TEST(ParallelChunks, EveryChunkOnceAndTheFirstErrorReachesTheCaller)
{
    for (unsigned workers : {1u, 4u, 32u}) {
        SCOPED_TRACE(workers);
        // Atomic counters, since chunks may run on several threads at once.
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
        // Only with one worker is the order known: chunk 3 throws before any later chunk begins;
        // other workers may already be running later chunks.
        if (workers == 1)
            EXPECT_EQ(after, 0);  // no chunk starts once one failed
    }
}

TEST(ParallelRanges, PartsCoverTheRangeOnceInOrderAndAnErrorReachesTheCaller)
{
    const std::size_t cores = platform::WorkerCount();
    struct Case {
        std::size_t count, minPerPart, parts;
    };
    // Expected part counts: 10 items at 100 a part make one part; 2^20 items at 2^16 a part make
    // at most 16, capped by the cores; a zero minimum still yields at most one part per item, so 7
    // items make at most 7.
    const Case cases[] = {{0, 1, 1}, {10, 100, 1}, {1000, 1, std::min<std::size_t>(cores, 1000)},
                          {1 << 20, 1 << 16, std::min<std::size_t>(cores, 16)}, {7, 0, std::min<std::size_t>(cores, 7)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " items, at least " << c.minPerPart << " a part");
        // Every slot starts as (1, 0), an inverted pair, so a part that was never called cannot
        // pass the checks.
        std::vector<std::pair<std::size_t, std::size_t>> ranges(cores, {1, 0});
        std::atomic<std::size_t> calls{0};
        platform::ParallelRanges(c.count, c.minPerPart, [&](std::size_t part, std::size_t b, std::size_t e) {
            ASSERT_LT(part, cores);
            ranges[part] = {b, e};
            ++calls;
        });
        ASSERT_EQ(calls, c.parts);
        std::size_t next = 0;
        for (std::size_t part = 0; part < c.parts; ++part) {
            EXPECT_EQ(ranges[part].first, next) << part;
            EXPECT_GE(ranges[part].second, ranges[part].first) << part;
            next = ranges[part].second;
        }
        EXPECT_EQ(next, c.count);
    }

    EXPECT_THROW(platform::ParallelRanges(1000, 1,
                                         [&](std::size_t part, std::size_t, std::size_t) {
                                             // Only the last part throws, so the error reaches the
                                             // caller from a part other than the first.
                                             if (part + 1 == std::min<std::size_t>(cores, 1000))
                                                 throw std::bad_alloc();
                                         }),
                 std::bad_alloc);
}

}  // namespace
