// Work spread over the cores the process may run on, for plain computations without a screen.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <mutex>
#include <sched.h>
#include <thread>
#include <vector>

namespace platform {

// The cores this process may run on (a container or taskset may allow fewer than exist).
inline unsigned WorkerCount()
{
    static const unsigned n = [] {
        cpu_set_t set;
        unsigned count = sched_getaffinity(0, sizeof set, &set) == 0 ? static_cast<unsigned>(CPU_COUNT(&set))
                                                                   : std::thread::hardware_concurrency();
        return std::clamp(count, 1u, 64u);
    }();
    return n;
}

// fn(chunk) for chunk = 0 .. chunks-1, each taken by the next free one of `workers` threads
// (the calling thread among them): for work whose cost varies from chunk to chunk. After an
// exception no further chunk starts, and the first one reaches the caller once all have ended.
template <class Fn>
void ParallelChunks(std::size_t chunks, unsigned workers, Fn&& fn)
{
    const std::size_t threadCount = std::min<std::size_t>(std::max(1u, workers), chunks);
    std::atomic<std::size_t> next{0};
    std::atomic<bool> failed{false};
    std::exception_ptr error;
    std::mutex errorLock;
    auto run = [&] {
        for (std::size_t c; !failed.load(std::memory_order_relaxed) && (c = next.fetch_add(1)) < chunks;) {
            try {
                fn(c);
            } catch (...) {
                std::lock_guard<std::mutex> lock(errorLock);
                if (!error)
                    error = std::current_exception();
                failed = true;
            }
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(threadCount > 0 ? threadCount - 1 : 0);
    for (std::size_t i = 1; i < threadCount; ++i)
        threads.emplace_back(run);
    run();
    for (auto& t : threads)
        t.join();
    if (error)
        std::rethrow_exception(error);
}

// fn(part, begin, end) for part = 0 .. parts-1: [0, count) cut into one contiguous range per
// core, below minPerPart items a part on one thread only (the calling one). Parts keep their
// order, so results gathered per part stay in input order. An exception of a part reaches the
// caller once all have ended.
template <class Fn>
void ParallelRanges(std::size_t count, std::size_t minPerPart, Fn&& fn)
{
    const std::size_t parts =
        std::min<std::size_t>(WorkerCount(), std::max<std::size_t>(1, count / std::max<std::size_t>(1, minPerPart)));
    ParallelChunks(parts, static_cast<unsigned>(parts),
                   [&](std::size_t part) { fn(part, count * part / parts, count * (part + 1) / parts); });
}

}  // namespace platform
