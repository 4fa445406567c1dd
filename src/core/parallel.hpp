// Fan-out of independent tasks onto native threads.
//
// parallel_for(n, task) runs task(0) ... task(n - 1) on up to one thread per
// available processor.  The threads are made and joined within the call, so
// nothing outlives it.  Tasks are claimed in increasing index order; when
// tasks fail, the exception of the lowest failing index is rethrown after
// every thread has been joined (tasks above a known failure are skipped, tasks
// below it still run, since one of them may fail too).  Callers that hold the
// Python GIL release it around the call; tasks must not touch Python.
#pragma once

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <exception>
#include <thread>
#include <vector>

#if defined(__linux__)
#include <sched.h>
#endif

namespace velqor {

// Processors this process may run on (the affinity mask where the system has
// one, so `taskset` and os.sched_setaffinity limit the fan-out).
inline unsigned available_threads() {
#if defined(__linux__)
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof(set), &set) == 0) {
        const int n = CPU_COUNT(&set);
        if (n > 0) return static_cast<unsigned>(n);
    }
#endif
    const unsigned n = std::thread::hardware_concurrency();
    return n ? n : 1;
}

template <class Task>
void parallel_for(std::size_t n, Task&& task, unsigned max_threads = 0) {
    if (n == 0) return;
    unsigned threads = max_threads ? max_threads : available_threads();
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, n));

    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> lowest_failure{n};
    std::vector<std::exception_ptr> errors(n);

    auto worker = [&]() {
        for (;;) {
            const std::size_t i = next.fetch_add(1, std::memory_order_relaxed);
            if (i >= n) return;
            if (i > lowest_failure.load(std::memory_order_acquire)) continue;
            try {
                task(i);
            } catch (...) {
                errors[i] = std::current_exception();
                std::size_t cur = lowest_failure.load(std::memory_order_relaxed);
                while (i < cur && !lowest_failure.compare_exchange_weak(cur, i, std::memory_order_acq_rel)) {
                }
            }
        }
    };

    if (threads <= 1) {
        worker();
    } else {
        std::vector<std::thread> pool;
        pool.reserve(threads - 1);
        try {
            for (unsigned t = 1; t < threads; ++t) pool.emplace_back(worker);
        } catch (...) {
            // Could not make every thread: the ones made and this one finish the work.
        }
        worker();
        for (auto& th : pool) th.join();
    }
    const std::size_t f = lowest_failure.load();
    if (f < n) std::rethrow_exception(errors[f]);
}

// background() on a thread of its own while foreground() runs on the calling
// thread (which may wait there for what background produces); returns when
// both have.  An exception of foreground is rethrown, else one of
// background.  Without a thread to be had, background runs first.
template <class Background, class Foreground>
void run_beside(Background&& background, Foreground&& foreground) {
    std::exception_ptr failure;
    auto guarded = [&]() {
        try {
            background();
        } catch (...) {
            failure = std::current_exception();
        }
    };
    std::thread worker;
    try {
        worker = std::thread(guarded);
    } catch (...) {
        guarded();
    }
    try {
        foreground();
    } catch (...) {
        if (worker.joinable()) worker.join();
        throw;
    }
    if (worker.joinable()) worker.join();
    if (failure) std::rethrow_exception(failure);
}

// results[i] = task(i), in submission order.
template <class R, class Task>
std::vector<R> parallel_map(std::size_t n, Task&& task, unsigned max_threads = 0) {
    std::vector<R> results(n);
    parallel_for(n, [&](std::size_t i) { results[i] = task(i); }, max_threads);
    return results;
}

}  // namespace velqor
