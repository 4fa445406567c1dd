#include "runtime.hpp"

#include <cstddef>
#include <cstring>
#include <mutex>

#if defined(__linux__)
#include <dlfcn.h>
#include <link.h>
#endif

namespace velqor {

namespace {

// Every OpenBLAS loaded in the process is limited: NumPy and SciPy may each
// bring their own copy, and the LAPACK routines the core calls run on
// SciPy's.  The set is found again whenever libraries were loaded since the
// last look (a BLAS may be loaded after the first call).
struct Limiters {
    SingleThreadedBlas::SetThreads fns[SingleThreadedBlas::kMaxLibraries];
    int count = 0;
};

#if defined(__linux__)
// The loader's count of objects loaded so far (grows with every dlopen).
unsigned long long loaded_objects() {
    unsigned long long adds = 0;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t size, void* data) {
            if (size >= offsetof(dl_phdr_info, dlpi_adds) + sizeof(info->dlpi_adds))
                *static_cast<unsigned long long*>(data) = info->dlpi_adds;
            return 1;
        },
        &adds);
    return adds;
}

Limiters find_limiters() {
    Limiters found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            auto* out = static_cast<Limiters*>(data);
            if (!info->dlpi_name || !std::strstr(info->dlpi_name, "openblas")) return 0;
            if (out->count == SingleThreadedBlas::kMaxLibraries) return 1;
            void* h = dlopen(info->dlpi_name, RTLD_LAZY | RTLD_NOLOAD);
            if (!h) return 0;
            void* f = dlsym(h, "openblas_set_num_threads_local");
            dlclose(h);
            if (f) out->fns[out->count++] = reinterpret_cast<SingleThreadedBlas::SetThreads>(f);
            return 0;
        },
        &found);
    return found;
}
#endif

Limiters current_limiters() {
#if defined(__linux__)
    static std::mutex lock;
    static Limiters cached;
    static unsigned long long seen = 0;
    const unsigned long long adds = loaded_objects();
    std::lock_guard<std::mutex> guard(lock);
    if (adds == 0 || adds != seen) {
        cached = find_limiters();
        seen = adds;
    }
    return cached;
#else
    return {};
#endif
}

}  // namespace

SingleThreadedBlas::SingleThreadedBlas() {
    const Limiters l = current_limiters();
    for (int i = 0; i < l.count; ++i) {
        set_[i] = l.fns[i];
        previous_[i] = l.fns[i](1);
    }
    count_ = l.count;
}

SingleThreadedBlas::~SingleThreadedBlas() {
    for (int i = count_ - 1; i >= 0; --i)
        if (previous_[i] > 0) set_[i](previous_[i]);
}

}  // namespace velqor
