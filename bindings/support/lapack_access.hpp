// The host's LAPACK (SciPy's) for the Shannon decomposition.
#pragma once

#include "common.hpp"

#include "multiplexor/shannon.hpp"

#include <type_traits>

namespace velqor::py {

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
        auto steps = [&](auto& st, const char* bdb, const char* orgqr, const char* orglq, const char* bbcsd) {
            using S = std::remove_reference_t<decltype(st)>;
            st.bdb = reinterpret_cast<decltype(S::bdb)>(get(bdb));
            st.orgqr = reinterpret_cast<decltype(S::orgqr)>(get(orgqr));
            st.orglq = reinterpret_cast<decltype(S::orglq)>(get(orglq));
            st.bbcsd = reinterpret_cast<decltype(S::bbcsd)>(get(bbcsd));
        };
        mux::Lapack l;
        l.zuncsd = reinterpret_cast<mux::zuncsd_fn>(get("zuncsd"));
        l.dorcsd = reinterpret_cast<mux::dorcsd_fn>(get("dorcsd"));
        steps(l.complex_steps, "zunbdb", "zungqr", "zunglq", "zbbcsd");
        steps(l.real_steps, "dorbdb", "dorgqr", "dorglq", "dbbcsd");
        return l;
    }();
    return L;
}

}  // namespace velqor::py
