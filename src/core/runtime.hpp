// Run-time settings of the numeric libraries the core calls into.
#pragma once

namespace velqor {

// While an object of this class lives, BLAS/LAPACK calls made on the
// constructing thread run on that thread alone.  The Shannon decomposition
// makes thousands of small LAPACK calls: BLAS threads only add hand-off costs
// there, and they oversubscribe the cores when several decompositions run in
// parallel.  Only OpenBLAS can limit one thread: every copy of it among the
// loaded libraries is limited; with another BLAS nothing is changed.
class SingleThreadedBlas {
public:
    SingleThreadedBlas();
    ~SingleThreadedBlas();
    SingleThreadedBlas(const SingleThreadedBlas&) = delete;
    SingleThreadedBlas& operator=(const SingleThreadedBlas&) = delete;

    using SetThreads = int (*)(int);
    static constexpr int kMaxLibraries = 4;

private:
    SetThreads set_[kMaxLibraries] = {};
    int previous_[kMaxLibraries] = {};
    int count_ = 0;
};

}  // namespace velqor
