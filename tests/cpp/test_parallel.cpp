// Checks of the native fan-out helper: every task once, results in
// submission order, the lowest failing task's exception, threads joined.
#include "core/parallel.hpp"
#include "check.hpp"

#include <atomic>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <thread>

using velqor::parallel_for;
using velqor::parallel_for_ordered;
using velqor::parallel_map;

int main() {
    for (unsigned threads : {1u, 2u, 8u, 0u}) {
        for (std::size_t n : {0u, 1u, 7u, 1000u}) {
            std::vector<std::atomic<int>> seen(n);
            parallel_for(n, [&](std::size_t i) { seen[i]++; }, threads);
            for (auto& s : seen) CHECK(s.load() == 1);
            auto r = parallel_map<long>(n, [](std::size_t i) { return long(i) * long(i); }, threads);
            CHECK(r.size() == n);
            for (std::size_t i = 0; i < n; ++i) CHECK(r[i] == long(i) * long(i));
        }
        // Several tasks fail, with different types: the lowest index wins
        // whatever order the threads finish in.
        for (int rep = 0; rep < 50; ++rep) {
            std::string what;
            try {
                parallel_for(200, [&](std::size_t i) {
                    if (i == 150) throw std::runtime_error("150");
                    if (i == 37) {
                        std::this_thread::sleep_for(std::chrono::microseconds(rep % 5 * 100));
                        throw std::invalid_argument("37");
                    }
                    if (i == 90) throw std::out_of_range("90");
                }, threads);
            } catch (const std::invalid_argument& e) {
                what = e.what();
            } catch (const std::exception& e) {
                what = std::string("wrong:") + e.what();
            }
            CHECK(what == "37");
        }
        // Tasks below the failure all ran.
        std::vector<std::atomic<int>> ran(100);
        try {
            parallel_for(100, [&](std::size_t i) {
                ran[i]++;
                if (i == 60) throw 1;
            }, threads);
            CHECK(false);
        } catch (int) {
        }
        for (int i = 0; i <= 60; ++i) CHECK(ran[i].load() == 1);
    }
    // The ordered form: every task prepared before it runs and taken once, in
    // task order, after it ran; taking stops at the lowest failure, which is
    // the one rethrown; a preparation that stops leaves the rest unrun.
    auto all = [](std::size_t b, std::size_t e) { return e - b; };
    for (unsigned threads : {1u, 2u, 8u, 0u}) {
        for (std::size_t n : {0u, 1u, 7u, 1000u}) {
            std::vector<std::atomic<int>> ran(n), ready(n);
            std::vector<int> order;
            bool ran_first = true;
            std::atomic<bool> prepared_first{true};
            parallel_for_ordered(
                n,
                [&](std::size_t b, std::size_t e) {
                    for (std::size_t i = b; i < e; ++i) ready[i]++;
                    return e - b;
                },
                [&](std::size_t i) {
                    if (ready[i].load() != 1) prepared_first = false;
                    ran[i]++;
                },
                [&](std::size_t b, std::size_t e) {
                    for (std::size_t i = b; i < e; ++i) {
                        ran_first = ran_first && ran[i].load() == 1;
                        order.push_back(int(i));
                    }
                },
                threads);
            CHECK(ran_first);
            CHECK(prepared_first.load());
            CHECK(order.size() == n);
            for (std::size_t i = 0; i < order.size(); ++i) CHECK(order[i] == int(i));
        }
        for (int rep = 0; rep < 20; ++rep) {
            std::size_t taken = 0;
            std::string what;
            try {
                parallel_for_ordered(
                    300, all,
                    [&](std::size_t i) {
                        if (i == 200) throw std::runtime_error("200");
                        if (i == 120) {
                            std::this_thread::sleep_for(std::chrono::microseconds(rep % 4 * 100));
                            throw std::invalid_argument("120");
                        }
                    },
                    [&](std::size_t b, std::size_t e) {
                        CHECK(b == taken);
                        taken = e;
                    },
                    threads);
            } catch (const std::invalid_argument& e) {
                what = e.what();
            } catch (const std::exception& e) {
                what = std::string("wrong:") + e.what();
            }
            CHECK(what == "120");
            CHECK(taken <= 120);
        }
        // A throwing take: the remaining tasks still run; a failing task wins.
        for (bool task_fails : {false, true}) {
            std::vector<std::atomic<int>> ran(500);
            std::string what;
            try {
                parallel_for_ordered(
                    500, all,
                    [&](std::size_t i) {
                        ran[i]++;
                        if (task_fails && i == 400) throw std::runtime_error("task");
                    },
                    [](std::size_t b, std::size_t e) {
                        if (b <= 50 && 50 < e) throw std::out_of_range("take");
                    },
                    threads);
            } catch (const std::exception& e) {
                what = e.what();
            }
            CHECK(what == (task_fails ? "task" : "take"));
            for (int i = 0; i <= 400; ++i) CHECK(ran[i].load() == 1);
        }
    }
    for (unsigned threads : {1u, 8u}) {
        // Preparation stopping at 70: tasks from 70 on never run.
        std::vector<std::atomic<int>> ran(200);
        std::size_t taken = 0;
        parallel_for_ordered(
            200, [](std::size_t b, std::size_t e) { return e <= 70 ? e - b : 70 - std::min<std::size_t>(b, 70); },
            [&](std::size_t i) { ran[i]++; }, [&](std::size_t, std::size_t e) { taken = e; }, threads);
        CHECK(taken == 70);
        for (int i = 0; i < 200; ++i) CHECK(ran[i].load() == (i < 70 ? 1 : 0));
    }
    // Threads are joined before the call returns: a task's side effect is
    // visible and no thread is left behind (the count goes back down).
    std::atomic<int> live{0};
    parallel_for(64, [&](std::size_t) {
        live++;
        std::this_thread::sleep_for(std::chrono::microseconds(200));
        live--;
    });
    CHECK(live.load() == 0);
    std::printf("%s\n", failures ? "FAIL" : "OK");
    return failures ? 1 : 0;
}
