#include "platform/AvailableMemory.h"
#include "platform/Workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <new>
#include <unistd.h>
#include <vector>

namespace {

TEST(AvailableMemory, IsSomethingAndNoMoreThanThereIs)
{
    const std::uint64_t available = platform::AvailableMemoryBytes();
    EXPECT_GT(available, 0u);
    EXPECT_LE(available, std::uint64_t(sysconf(_SC_PHYS_PAGES)) * std::uint64_t(sysconf(_SC_PAGE_SIZE)));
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
