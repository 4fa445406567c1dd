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
#include <memory>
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

// parallel_for for tasks that the calling thread prepares and takes back:
// prepare(begin, end) readies tasks [begin, end) on the calling thread and
// returns how many it readied (fewer stops the preparation there: the tasks
// from the first unready one on never run); tasks run as soon as they are
// ready.  take(begin, end) is then called on the calling thread for tasks
// [begin, end) once each of them has finished and every task below begin has
// been taken, in submission order, while later ones still run.  The calling
// thread runs tasks itself when nothing is ready to take (with one thread it
// runs them all, taking them in batches).  Taking stops at the first failing
// task or when take throws.  When tasks fail, the lowest failing task's
// exception is rethrown after every thread has been joined, as parallel_for
// does; take's exception is rethrown only when no task failed (every ready
// task still runs after it).
template <class Prepare, class Task, class Take>
void parallel_for_ordered(std::size_t n, Prepare&& prepare, Task&& task, Take&& take, unsigned max_threads = 0) {
    if (n == 0) return;
    unsigned threads = max_threads ? max_threads : available_threads();
    threads = static_cast<unsigned>(std::min<std::size_t>(threads, n));

    enum : unsigned char { kPending, kDone, kFailed };
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> prepared{0};  // tasks below it may run
    std::atomic<bool> preparing{true};
    std::atomic<std::size_t> lowest_failure{n};
    std::vector<std::exception_ptr> errors(n);
    std::unique_ptr<std::atomic<unsigned char>[]> state(new std::atomic<unsigned char>[n]);
    for (std::size_t i = 0; i < n; ++i) state[i].store(kPending, std::memory_order_relaxed);

    // Claims and runs (or skips) one task: 1 when it did, 0 when none is
    // left, -1 when none is ready yet.
    auto run_one = [&]() {
        std::size_t i = next.load(std::memory_order_relaxed);
        for (;;) {
            if (i >= prepared.load(std::memory_order_acquire)) {
                if (preparing.load(std::memory_order_acquire) || i < prepared.load(std::memory_order_acquire))
                    return -1;
                return 0;
            }
            if (next.compare_exchange_weak(i, i + 1, std::memory_order_relaxed)) break;
        }
        if (i > lowest_failure.load(std::memory_order_acquire)) {
            state[i].store(kFailed, std::memory_order_release);
            return 1;
        }
        try {
            task(i);
            state[i].store(kDone, std::memory_order_release);
        } catch (...) {
            errors[i] = std::current_exception();
            std::size_t cur = lowest_failure.load(std::memory_order_relaxed);
            while (i < cur && !lowest_failure.compare_exchange_weak(cur, i, std::memory_order_acq_rel)) {
            }
            state[i].store(kFailed, std::memory_order_release);
        }
        return 1;
    };

    std::vector<std::thread> pool;
    if (threads > 1) {
        pool.reserve(threads - 1);
        try {
            for (unsigned t = 1; t < threads; ++t)
                pool.emplace_back([&] {
                    for (int r; (r = run_one()) != 0;)
                        if (r < 0) std::this_thread::yield();
                });
        } catch (...) {
            // Could not make every thread: the ones made and this one finish the work.
        }
    }
    // Preparation in growing batches, so that the helpers start early.
    std::size_t total = 0;
    for (std::size_t step = 4; total < n; step = std::min<std::size_t>(step * 2, 64)) {
        const std::size_t end = std::min(n, total + step);
        std::size_t got = 0;
        try {
            got = std::min(prepare(total, end), end - total);
        } catch (...) {
            preparing.store(false, std::memory_order_release);
            for (auto& th : pool) th.join();
            throw;
        }
        total += got;
        prepared.store(total, std::memory_order_release);
        if (total < end) break;
    }
    preparing.store(false, std::memory_order_release);

    // Alone, this thread takes finished tasks in batches; with helpers, as
    // soon as any is ready.
    const std::size_t batch = pool.empty() ? 64 : 1;
    std::size_t taken = 0, ready = 0;
    std::exception_ptr take_error;
    bool claimable = true;
    while (taken < total) {
        while (ready < total && state[ready].load(std::memory_order_acquire) == kDone) ++ready;
        if (ready < total && state[ready].load(std::memory_order_acquire) == kFailed) break;  // nothing more to take
        if (ready > taken && (ready - taken >= batch || ready == total || !claimable)) {
            try {
                take(taken, ready);
            } catch (...) {
                take_error = std::current_exception();
                break;
            }
            taken = ready;
            continue;
        }
        if (claimable && run_one() > 0) continue;
        claimable = false;
        if (ready == taken) std::this_thread::yield();
    }
    while (run_one() > 0) {
    }
    for (auto& th : pool) th.join();
    const std::size_t f = lowest_failure.load();
    if (f < n) std::rethrow_exception(errors[f]);
    if (take_error) std::rethrow_exception(take_error);
}

// A barrier for the members of a team (run_team): wait() returns once all
// `size` members have called it.  Members spin briefly, then yield.
class TeamBarrier {
public:
    explicit TeamBarrier(unsigned size) : size_(size) {}
    void wait() {
        const unsigned generation = generation_.load(std::memory_order_acquire);
        if (arrived_.fetch_add(1, std::memory_order_acq_rel) + 1 == size_) {
            arrived_.store(0, std::memory_order_relaxed);
            generation_.store(generation + 1, std::memory_order_release);
            return;
        }
        for (unsigned spins = 0; generation_.load(std::memory_order_acquire) == generation; ++spins)
            if (spins >= 256) std::this_thread::yield();
    }

private:
    const unsigned size_;
    std::atomic<unsigned> arrived_{0};
    std::atomic<unsigned> generation_{0};
};

// member(rank, size, barrier) on a team of `size` threads running at the
// same time (rank 0 is the calling thread), size being how many threads
// could be made, between 1 and max_threads: members split their work by size
// and may wait for each other on `barrier`.  Returns when all have; the
// lowest rank's exception is rethrown (a member that throws must not leave
// others waiting on the barrier).
template <class Member>
void run_team(unsigned max_threads, Member&& member) {
    if (max_threads < 1) max_threads = 1;
    std::atomic<int> size{-1};  // known once every thread is made
    std::unique_ptr<TeamBarrier> barrier;
    std::vector<std::exception_ptr> errors(max_threads);
    auto run = [&](unsigned rank) {
        int s;
        while ((s = size.load(std::memory_order_acquire)) < 0) std::this_thread::yield();
        try {
            member(rank, unsigned(s), *barrier);
        } catch (...) {
            errors[rank] = std::current_exception();
        }
    };
    std::vector<std::thread> pool;
    try {
        pool.reserve(max_threads - 1);
        for (unsigned r = 1; r < max_threads; ++r) pool.emplace_back(run, r);
    } catch (...) {
        // A smaller team does the work.
    }
    barrier.reset(new TeamBarrier(unsigned(pool.size()) + 1));
    size.store(int(pool.size()) + 1, std::memory_order_release);
    run(0);
    for (auto& th : pool) th.join();
    for (auto& e : errors)
        if (e) std::rethrow_exception(e);
}

// results[i] = task(i), in submission order.
template <class R, class Task>
std::vector<R> parallel_map(std::size_t n, Task&& task, unsigned max_threads = 0) {
    std::vector<R> results(n);
    parallel_for(n, [&](std::size_t i) { results[i] = task(i); }, max_threads);
    return results;
}

}  // namespace velqor
