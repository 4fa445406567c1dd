#include "runtime.hpp"

#include <atomic>
#include <cstring>
#include <string>
#include <vector>

#if defined(__linux__)
#include <dlfcn.h>
#include <link.h>
#endif

namespace velqor {

namespace {

using set_threads_fn = int (*)(int);

// OpenBLAS's per-thread limiter, looked up once among the loaded libraries
// (nullptr when there is none).
set_threads_fn find_thread_limiter() {
#if defined(__linux__)
    std::vector<std::string> libs;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* data) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "openblas"))
                static_cast<std::vector<std::string>*>(data)->push_back(info->dlpi_name);
            return 0;
        },
        &libs);
    for (const std::string& path : libs) {
        void* h = dlopen(path.c_str(), RTLD_LAZY | RTLD_NOLOAD);
        if (!h) continue;
        void* f = dlsym(h, "openblas_set_num_threads_local");
        dlclose(h);
        if (f) return reinterpret_cast<set_threads_fn>(f);
    }
#endif
    return nullptr;
}

// Found once; looked for again while none is found, since the BLAS may be
// loaded after the first call.
set_threads_fn thread_limiter() {
    static std::atomic<set_threads_fn> found{nullptr};
    set_threads_fn f = found.load(std::memory_order_acquire);
    if (!f && (f = find_thread_limiter())) found.store(f, std::memory_order_release);
    return f;
}

}  // namespace

SingleThreadedBlas::SingleThreadedBlas() {
    if (set_threads_fn set = thread_limiter()) previous_ = set(1);
}

SingleThreadedBlas::~SingleThreadedBlas() {
    if (previous_ > 0) thread_limiter()(previous_);
}

}  // namespace velqor
