// Splits [0, count) into one contiguous range per core and runs them at once; the calling
// thread takes the first range. Ranges keep their order, so results stay in input order.
#pragma once

#include "platform/Workers.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

namespace cloudio {

using platform::WorkerCount;

// fn(part, begin, end) for part = 0 .. parts-1; below minPerPart items run on one thread.
// An exception of any part (std::bad_alloc above all) reaches the caller once all have ended.
template <class Fn>
void ParallelRanges(std::size_t count, std::size_t minPerPart, Fn&& fn)
{
    std::size_t parts = std::min<std::size_t>(WorkerCount(), std::max<std::size_t>(1, count / std::max<std::size_t>(1, minPerPart)));
    if (parts <= 1) {
        fn(std::size_t(0), std::size_t(0), count);
        return;
    }
    std::vector<std::exception_ptr> errors(parts);
    auto run = [&](std::size_t i, std::size_t b, std::size_t e) {
        try {
            fn(i, b, e);
        } catch (...) {
            errors[i] = std::current_exception();
        }
    };
    std::vector<std::thread> threads;
    threads.reserve(parts - 1);
    auto bound = [&](std::size_t i) { return count * i / parts; };
    for (std::size_t i = 1; i < parts; ++i)
        threads.emplace_back(run, i, bound(i), bound(i + 1));
    run(0, 0, bound(1));
    for (auto& t : threads)
        t.join();
    for (const auto& e : errors)
        if (e)
            std::rethrow_exception(e);
}

}  // namespace cloudio
