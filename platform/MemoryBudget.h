// Memory that work on several threads may hold at once, for steps whose peak is known only
// once their input is read (a photo's size): a step waits until its share is free.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>

namespace platform {

// The memory the system could give this process now without swapping (MemAvailable), or
// half the physical memory when that cannot be read.
std::uint64_t AvailableMemoryBytes();

class MemoryBudget {
public:
    explicit MemoryBudget(std::uint64_t limit) : limit_(limit) {}

    // Waits until `bytes` fit beside what the others hold; a step larger than the whole
    // budget still runs, alone.
    void Acquire(std::uint64_t bytes)
    {
        std::unique_lock<std::mutex> lock(lock_);
        released_.wait(lock, [&] { return Fits(bytes); });
        Take(bytes);
    }

    // Acquire without waiting: false when the bytes do not fit now.
    bool TryAcquire(std::uint64_t bytes)
    {
        std::lock_guard<std::mutex> lock(lock_);
        if (!Fits(bytes))
            return false;
        Take(bytes);
        return true;
    }

    // Acquire for as long as it lives.
    class Hold {
    public:
        Hold(MemoryBudget& budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) { budget_.Acquire(bytes_); }
        ~Hold() { budget_.Release(bytes_); }
        Hold(const Hold&) = delete;
        Hold& operator=(const Hold&) = delete;

    private:
        MemoryBudget& budget_;
        std::uint64_t bytes_;
    };

    void Release(std::uint64_t bytes)
    {
        {
            std::lock_guard<std::mutex> lock(lock_);
            held_ -= bytes;
            --holders_;
        }
        released_.notify_all();
    }

private:
    bool Fits(std::uint64_t bytes) const { return holders_ == 0 || held_ + bytes <= limit_; }
    void Take(std::uint64_t bytes)
    {
        held_ += bytes;
        ++holders_;
    }

    std::mutex lock_;
    std::condition_variable released_;
    const std::uint64_t limit_;
    std::uint64_t held_ = 0;
    unsigned holders_ = 0;
};

}  // namespace platform
