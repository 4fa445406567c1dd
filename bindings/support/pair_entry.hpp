// The two-qubit synthesis entry as the modules call it: the gate-type name
// read, the single-qubit reports printed, a "CNOT" synthesis that misses the
// bound refused.
#pragma once

#include "common.hpp"

#include "cartan/orthogonal.hpp"

namespace velqor::py {

// A gate-type name of the entry ("CNOT", "CZ", "ISWAP", "CNOT-ISWAP",
// "CZ-ISWAP"); any other string is TwoQubitType::Other.
inline TwoQubitType parse_gate_type(nb::handle t) {
    static const std::pair<const char*, TwoQubitType> names[] = {
        {"CNOT", TwoQubitType::CNOT},         {"CZ", TwoQubitType::CZ},
        {"ISWAP", TwoQubitType::ISWAP},       {"CNOT-ISWAP", TwoQubitType::CNOT_ISWAP},
        {"CZ-ISWAP", TwoQubitType::CZ_ISWAP}};
    for (const auto& [name, type] : names)
        if (PyUnicode_CompareWithASCIIString(t.ptr(), name) == 0) return type;
    return TwoQubitType::Other;
}

// kak_entry on m with its reports printed.  A "CNOT" synthesis whose error
// misses the bound raises ValueError("kak error:", error, "U:", U), U being
// the caller's matrix object (when not given: m as a NumPy array, float64
// with `real`).
inline EntryResult entry_synthesis(const Mat4& m, TwoQubitType type, nb::handle U = nb::handle(), bool real = false) {
    EntryResult r = reporting([&](Diagnostics* d) { return kak_entry(m, type, d); });
    if (r.cnot_rejected) {
        nb::object input = U.is_valid() ? nb::borrow(U) : to_numpy(m, real);
        nb::object exc = nb::handle(PyExc_ValueError)("kak error:", r.error, "U:", input);
        PyErr_SetObject(PyExc_ValueError, exc.ptr());
        throw nb::python_error();
    }
    return r;
}

}  // namespace velqor::py
