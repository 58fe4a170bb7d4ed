// The cloud code's split of a range over the cores: parts cover the range once, in order, and
// a part's failure reaches the caller.
#include "view/cloudio/ParallelFor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <utility>
#include <vector>

namespace {

TEST(ParallelRanges, PartsCoverTheRangeOnceInOrderAndAnErrorReachesTheCaller)
{
    const std::size_t cores = cloudio::WorkerCount();
    struct Case {
        std::size_t count, minPerPart, parts;
    };
    // Each case gives the expected number of calls. An empty range, or one smaller than
    // minPerPart, still makes one call. Otherwise the parts are capped by the core count and by
    // count / minPerPart, so 1 << 20 items at 1 << 16 each allow 16. With minPerPart 0, the test
    // expects up to one part per item, so 7 items give at most 7 parts.
    const Case cases[] = {{0, 1, 1}, {10, 100, 1}, {1000, 1, std::min<std::size_t>(cores, 1000)},
                          {1 << 20, 1 << 16, std::min<std::size_t>(cores, 16)}, {7, 0, std::min<std::size_t>(cores, 7)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " items, at least " << c.minPerPart << " a part");
        // Every slot starts as the inverted pair {1, 0}, so a part that is never called fails the
        // check that its end is not below its start.
        std::vector<std::pair<std::size_t, std::size_t>> ranges(cores, {1, 0});
        std::atomic<std::size_t> calls{0};
        cloudio::ParallelRanges(c.count, c.minPerPart, [&](std::size_t part, std::size_t b, std::size_t e) {
            ASSERT_LT(part, cores);
            ranges[part] = {b, e};
            ++calls;
        });
        ASSERT_EQ(calls, c.parts);
        std::size_t next = 0;
        // Each part's end becomes the expected start of the next part. That proves the parts are
        // contiguous and numbered in range order, and the final check that next equals count
        // proves no item is left over.
        for (std::size_t part = 0; part < c.parts; ++part) {
            EXPECT_EQ(ranges[part].first, next) << part;
            EXPECT_GE(ranges[part].second, ranges[part].first) << part;
            next = ranges[part].second;
        }
        EXPECT_EQ(next, c.count);
    }

    // Only the last part throws, and the exception must still come out of ParallelRanges to this
    // caller.
    EXPECT_THROW(cloudio::ParallelRanges(1000, 1,
                                         [&](std::size_t part, std::size_t, std::size_t) {
                                             if (part + 1 == std::min<std::size_t>(cores, 1000))
                                                 throw std::bad_alloc();
                                         }),
                 std::bad_alloc);
}

}  // namespace
