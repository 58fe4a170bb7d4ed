#include "platform/OrderedWorkers.h"

namespace platform {

namespace {

class StoppedThreads {
public:
    ~StoppedThreads()
    {
        for (Entry& e : entries_)
            for (std::thread& t : e.threads)
                t.join();
    }

    void Add(std::vector<std::thread> threads, std::function<bool()> idle)
    {
        std::lock_guard<std::mutex> lock(lock_);
        for (auto it = entries_.begin(); it != entries_.end();) {
            if (!it->idle()) {
                ++it;
                continue;
            }
            for (std::thread& t : it->threads)
                t.join();
            it = entries_.erase(it);
        }
        entries_.push_back({std::move(threads), std::move(idle)});
    }

private:
    struct Entry {
        std::vector<std::thread> threads;
        std::function<bool()> idle;
    };
    std::mutex lock_;
    std::vector<Entry> entries_;
};

}  // namespace

void LetThreadsFinish(std::vector<std::thread> threads, std::function<bool()> idle)
{
    if (idle()) {
        // Nothing is being worked on: the threads end as soon as they see the stop.
        for (std::thread& t : threads)
            t.join();
        return;
    }
    // Made on first use, so it is torn down before the libraries loaded ahead of it.
    static StoppedThreads stopped;
    stopped.Add(std::move(threads), std::move(idle));
}

}  // namespace platform
