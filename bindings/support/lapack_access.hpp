// The host's LAPACK (SciPy's) for the Shannon decomposition.
#pragma once

#include "common.hpp"

#include "multiplexor/shannon.hpp"

#include <string>
#include <type_traits>

namespace velqor::py {

// The kinds of a LAPACK routine's parameters, one letter each: c (char*),
// i (int*), d (double*), z (complex double*).
template <class T>
constexpr char parameter_kind() {
    if constexpr (std::is_same_v<T, char*>) return 'c';
    else if constexpr (std::is_same_v<T, int*>) return 'i';
    else if constexpr (std::is_same_v<T, double*>) return 'd';
    else if constexpr (std::is_same_v<T, cd*>) return 'z';
    else return '?';
}
template <class... A>
std::string parameter_kinds(void (*)(A...)) {
    return std::string{parameter_kind<A>()...};
}

// The same letters for the signature that names a Cython capsule, such as
// "void (char *, int *, __pyx_t_double_complex *)"; "" for any other text.
inline std::string capsule_kinds(const char* signature) {
    if (!signature) return "";
    std::string s(signature);
    const std::string head = "void (";
    if (s.compare(0, head.size(), head) != 0 || s.back() != ')') return "";
    std::string kinds;
    for (std::size_t at = head.size(); at < s.size();) {
        std::size_t end = s.find(", ", at);
        if (end == std::string::npos) end = s.size() - 1;
        std::string type = s.substr(at, end - at);
        at = end + 2;
        if (type.size() < 3 || type.compare(type.size() - 2, 2, " *") != 0) return "";
        type.resize(type.size() - 2);
        auto ends = [&](const char* tail) {
            const std::size_t n = std::char_traits<char>::length(tail);
            return type.size() >= n && type.compare(type.size() - n, n, tail) == 0;
        };
        if (type == "char") kinds += 'c';
        else if (type == "int") kinds += 'i';
        else if (type == "double" || ends("_lapack_d")) kinds += 'd';
        else if (ends("double_complex") || ends("_lapack_z")) kinds += 'z';
        else return "";
    }
    return kinds;
}

// Loaded on first use (needs the GIL); the pointers are then usable from any
// thread.  Each routine's capsule must name the parameters this side passes:
// the capsules come from a dict that any code may write to.
inline const mux::Lapack& lapack() {
    static const mux::Lapack* L = nullptr;
    return made_once(L, [] {
        nb::object capi = nb::module_::import_("scipy.linalg.cython_lapack").attr("__pyx_capi__");
        auto get = [&](const char* name, auto fn) {
            nb::object cap = capi[name];
            const char* signature = PyCapsule_CheckExact(cap.ptr()) ? PyCapsule_GetName(cap.ptr()) : nullptr;
            if (capsule_kinds(signature) != parameter_kinds(fn))
                throw nb::type_error(("SciPy's LAPACK routine " + std::string(name) +
                                      " does not have the parameters it is called with").c_str());
            void* p = PyCapsule_GetPointer(cap.ptr(), signature);
            if (!p) throw nb::python_error();
            return reinterpret_cast<decltype(fn)>(p);
        };
        auto steps = [&](auto& st, const char* bdb, const char* orgqr, const char* orglq, const char* bbcsd) {
            st.bdb = get(bdb, st.bdb);
            st.orgqr = get(orgqr, st.orgqr);
            st.orglq = get(orglq, st.orglq);
            st.bbcsd = get(bbcsd, st.bbcsd);
        };
        mux::Lapack l;
        l.zuncsd = get("zuncsd", l.zuncsd);
        l.dorcsd = get("dorcsd", l.dorcsd);
        steps(l.complex_steps, "zunbdb", "zungqr", "zunglq", "zbbcsd");
        steps(l.real_steps, "dorbdb", "dorgqr", "dorglq", "dbbcsd");
        return l;
    });
}

}  // namespace velqor::py
