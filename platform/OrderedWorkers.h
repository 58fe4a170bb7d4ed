// Items worked on by several threads and handed over in item order, for work that the UI
// thread waits for in short steps (so that it can keep a progress dialog answering).
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {

// Takes over threads that may still be busy: each is joined once its `idle` says so, at the
// latest when the program ends (so no thread runs on while the libraries are torn down).
void LetThreadsFinish(std::vector<std::thread> threads, std::function<bool()> idle);

// work(i) for i = 0 .. count-1, each once, on up to `workers` threads, never more than
// `ahead` items beyond the one the caller takes next: what is held in memory at a time stays
// bounded. Destroying it starts no further item; an item still being worked on finishes in
// the background and its result is dropped, so the caller never waits for it.
template <class Result>
class OrderedWorkers {
public:
    OrderedWorkers(std::size_t count, unsigned workers, std::size_t ahead, std::function<Result(std::size_t)> work)
        : state_(std::make_shared<State>())
    {
        state_->count = count;
        state_->ahead = std::max<std::size_t>(1, ahead);
        state_->work = std::move(work);
        const std::size_t threads = std::min<std::size_t>(std::max(1u, workers), count);
        for (std::size_t t = 0; t < threads; ++t)
            threads_.emplace_back([state = state_] { Serve(*state); });
    }

    ~OrderedWorkers()
    {
        {
            std::lock_guard<std::mutex> lock(state_->lock);
            state_->stopped = true;
        }
        state_->wake.notify_all();
        LetThreadsFinish(std::move(threads_), [state = state_] {
            std::lock_guard<std::mutex> lock(state->lock);
            return state->busy == 0;
        });
    }

    OrderedWorkers(const OrderedWorkers&) = delete;
    OrderedWorkers& operator=(const OrderedWorkers&) = delete;

    // Item i's result, waiting for it at most `timeout`; nothing when it is not there yet.
    // Items are taken in order, each once; an exception of work(i) comes out here.
    std::optional<Result> Take(std::size_t i, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(state_->lock);
        if (!state_->done.wait_for(lock, timeout, [&] { return state_->results.count(i) > 0; }))
            return std::nullopt;
        auto found = state_->results.find(i);
        Outcome outcome = std::move(found->second);
        state_->results.erase(found);
        state_->taken = i + 1;
        lock.unlock();
        state_->wake.notify_all();
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        return std::move(outcome.value);
    }

private:
    struct Outcome {
        std::optional<Result> value;
        std::exception_ptr error;
    };
    struct State {
        std::mutex lock;
        std::condition_variable wake;  // workers: an item may start, or stop
        std::condition_variable done;  // the caller: a result came in
        std::size_t count = 0, ahead = 1, next = 0, taken = 0, busy = 0;
        bool stopped = false;
        std::map<std::size_t, Outcome> results;
        std::function<Result(std::size_t)> work;
    };

    static void Serve(State& s)
    {
        std::unique_lock<std::mutex> lock(s.lock);
        for (;;) {
            s.wake.wait(lock, [&] { return s.stopped || s.next >= s.count || s.next < s.taken + s.ahead; });
            if (s.stopped || s.next >= s.count)
                return;
            const std::size_t i = s.next++;
            ++s.busy;
            lock.unlock();
            Outcome outcome;
            try {
                outcome.value = s.work(i);
            } catch (...) {
                outcome.error = std::current_exception();
            }
            lock.lock();
            --s.busy;
            if (s.stopped)
                return;
            s.results.emplace(i, std::move(outcome));
            s.done.notify_all();
        }
    }

    std::shared_ptr<State> state_;
    std::vector<std::thread> threads_;
};

}  // namespace platform
