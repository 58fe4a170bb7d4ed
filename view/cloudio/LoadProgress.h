// Progress and cancel of a cloud load that runs on a worker thread while the UI thread shows
// it: the reader counts its rows here and stops soon after cancel is set.
#pragma once

#include <atomic>
#include <cstdint>

namespace cloudio {

struct LoadProgress {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0};  // 0 until the reader knows
    std::atomic<bool> cancel{false};

    bool Cancelled() const { return cancel.load(std::memory_order_relaxed); }
    void Add(std::uint64_t rows) { done.fetch_add(rows, std::memory_order_relaxed); }
};

}  // namespace cloudio
