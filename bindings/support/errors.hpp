// The core's failures as the host's exceptions, and the core's reports
// printed.  Every module calls register_core_errors() once when it loads;
// a core exception then reaches Python as:
//   NonUnitaryFactor   ValueError("<matrix> must be a unitary matrix!")
//   LinAlgError        numpy.linalg.LinAlgError(message)
//   ShapeError         AssertionError()
// and the standard ones as nanobind maps them (std::invalid_argument:
// ValueError, std::out_of_range: IndexError, std::bad_alloc: MemoryError).
#pragma once

#include "args.hpp"

#include "core/diagnostics.hpp"
#include "core/errors.hpp"
#include "core/messages.hpp"

#include <exception>
#include <utility>

namespace velqor::py {

// Raise NumPy's LinAlgError with the given message.
[[noreturn]] inline void raise_lin_alg_error(const char* what) {
    static nb::handle lin_alg_error = import_attr("numpy.linalg", "LinAlgError");
    PyErr_SetString(lin_alg_error.ptr(), what);
    throw nb::python_error();
}

// Raise AssertionError without a message.
[[noreturn]] inline void raise_assertion() {
    PyErr_SetNone(PyExc_AssertionError);
    throw nb::python_error();
}

inline void translate_core_error(const std::exception_ptr& p, void*) {
    try {
        std::rethrow_exception(p);
    } catch (const NonUnitaryFactor& e) {
        const std::string what = text(to_numpy(e.factor)) + msg::kMustBeUnitary;
        PyErr_SetString(PyExc_ValueError, what.c_str());
    } catch (const LinAlgError& e) {
        static nb::handle lin_alg_error = import_attr("numpy.linalg", "LinAlgError");
        PyErr_SetString(lin_alg_error.ptr(), *e.what() ? e.what() : "linear algebra failure");
    } catch (const ShapeError&) {
        PyErr_SetNone(PyExc_AssertionError);
    }
}

inline void register_core_errors() {
    static bool registered = false;
    if (registered) return;
    registered = true;
    nb::register_exception_translator(&translate_core_error);
}

// Print the reports of a core call (the self-check failures of its
// single-qubit decompositions).
inline void report(const Diagnostics& d) {
    if (d.empty()) return;
    static nb::handle print = import_attr("builtins", "print");
    for (const ZyzFailure& f : d.zyz_failures) {
        print("#############Failed!#################");
        print(f.delta, f.gamma, f.sigma);
        print("compose_V:", to_numpy(f.compose_V));
        print("V:", to_numpy(f.V));
        print("ZYZ mat error:", f.error);
    }
}

// f(Diagnostics*) with the reports printed afterwards, also when it fails.
template <class F>
auto reporting(F&& f) -> decltype(f(std::declval<Diagnostics*>())) {
    Diagnostics d;
    try {
        auto out = f(&d);
        report(d);
        return out;
    } catch (...) {
        report(d);
        throw;
    }
}

}  // namespace velqor::py
