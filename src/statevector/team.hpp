// A team of threads kept for one execute_circuit call.  Every gate is a
// sweep over the whole state, so the threads are made once per call (not per
// gate) and handed one sweep after another; they are joined when the team is
// destroyed, before the call returns.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velqor::sv {

class Team {
public:
    // Up to `size` members: the calling thread and size - 1 new threads (fewer
    // when the system refuses to make more).
    explicit Team(unsigned size) {
        try {
            for (unsigned t = 1; t < size; ++t) threads_.emplace_back([this, t] { serve(t); });
        } catch (...) {
            // Could not make every thread: the members made so far share the work.
        }
    }
    Team(const Team&) = delete;
    Team& operator=(const Team&) = delete;
    ~Team() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
            ++generation_;
        }
        wake_.notify_all();
        for (std::thread& th : threads_) th.join();
    }

    unsigned size() const { return unsigned(threads_.size()) + 1; }

    // Runs job(member) for every member, member 0 on the calling thread, and
    // returns when all have finished.  An exception of a member is rethrown
    // here (the lowest member's) once every member is done.
    void run(const std::function<void(unsigned)>& job) {
        if (threads_.empty()) {
            job(0);
            return;
        }
        errors_.assign(size(), nullptr);
        pending_.store(unsigned(threads_.size()), std::memory_order_relaxed);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            ++generation_;
        }
        wake_.notify_all();
        attempt(job, 0);
        // The others finish within about as long as member 0 took: spin a
        // little before sleeping.
        for (int spin = 0; spin < 20000 && pending_.load(std::memory_order_acquire) != 0; ++spin) std::this_thread::yield();
        {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [this] { return pending_.load(std::memory_order_acquire) == 0; });
        }
        for (const std::exception_ptr& e : errors_)
            if (e) std::rethrow_exception(e);
    }

private:
    void attempt(const std::function<void(unsigned)>& job, unsigned member) {
        try {
            job(member);
        } catch (...) {
            errors_[member] = std::current_exception();
        }
    }

    void serve(unsigned member) {
        std::uint64_t seen = 0;
        for (;;) {
            const std::function<void(unsigned)>* job;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                wake_.wait(lock, [&] { return generation_ != seen; });
                seen = generation_;
                if (stop_) return;
                job = job_;
            }
            attempt(*job, member);
            if (pending_.fetch_sub(1, std::memory_order_acq_rel) == 1) {
                std::lock_guard<std::mutex> lock(mutex_);
                done_.notify_one();
            }
        }
    }

    std::vector<std::thread> threads_;
    std::mutex mutex_;
    std::condition_variable wake_, done_;
    std::uint64_t generation_ = 0;
    bool stop_ = false;
    const std::function<void(unsigned)>* job_ = nullptr;
    std::atomic<unsigned> pending_{0};
    std::vector<std::exception_ptr> errors_;
};

}  // namespace velqor::sv
