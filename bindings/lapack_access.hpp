// The host's LAPACK (SciPy's) for the Shannon decomposition, and keeping
// OpenBLAS to one thread per calling thread while the decomposition runs.
#pragma once

#include "common.hpp"
#include "multiplexor/shannon.hpp"

#include <cstring>
#include <string>
#include <vector>

#if defined(__linux__)
#include <dlfcn.h>
#include <link.h>
#endif

namespace velqor::py {

// The decomposition makes thousands of small LAPACK calls.  BLAS threads
// only add hand-off costs there, and they oversubscribe the cores when the
// decompositions already run one per core, so the calls run on the calling
// thread alone.  OpenBLAS can limit the calling thread only; with another
// LAPACK nothing is changed.
using set_threads_fn = int (*)(int);

inline set_threads_fn find_thread_limiter() {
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

inline set_threads_fn& thread_limiter() {
    static set_threads_fn f = nullptr;
    return f;
}

// Loaded on first use (needs the GIL); the pointers are then usable from any thread.
inline const mux::Lapack& lapack() {
    static const mux::Lapack L = [] {
        nb::object capi = nb::module_::import_("scipy.linalg.cython_lapack").attr("__pyx_capi__");
        auto get = [&](const char* name) {
            nb::object cap = capi[name];
            void* p = PyCapsule_GetPointer(cap.ptr(), PyCapsule_GetName(cap.ptr()));
            if (!p) throw nb::python_error();
            return p;
        };
        mux::Lapack l;
        l.zuncsd = reinterpret_cast<mux::zuncsd_fn>(get("zuncsd"));
        l.dorcsd = reinterpret_cast<mux::dorcsd_fn>(get("dorcsd"));
        thread_limiter() = find_thread_limiter();
        return l;
    }();
    return L;
}

// OpenBLAS on one thread for the current thread while in scope.
struct SingleThreadedBlas {
    set_threads_fn set = thread_limiter();
    int previous = 0;
    SingleThreadedBlas() {
        if (set) previous = set(1);
    }
    ~SingleThreadedBlas() {
        if (set && previous > 0) set(previous);
    }
    SingleThreadedBlas(const SingleThreadedBlas&) = delete;
    SingleThreadedBlas& operator=(const SingleThreadedBlas&) = delete;
};

}  // namespace velqor::py
