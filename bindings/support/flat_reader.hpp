// Reading a kit circuit into the core's flat form, once per call.
#pragma once

#include "common.hpp"
#include "core/flat_circuit.hpp"

namespace velqor::py {

// Operand index of a qubit object or int; -1 for anything else.
inline int operand_index(nb::handle q) {
    if (PyLong_Check(q.ptr())) {
        long v = PyLong_AsLong(q.ptr());
        if (v == -1 && PyErr_Occurred()) { PyErr_Clear(); return -1; }
        return (v < 0 || v > 0x7fffffff) ? -1 : int(v);
    }
    nb::object idx = nb::getattr(q, "index", nb::none());
    if (idx.is_none()) return -1;
    nb::object v = idx();
    if (!PyLong_Check(v.ptr())) return -1;
    long i = PyLong_AsLong(v.ptr());
    if (i == -1 && PyErr_Occurred()) { PyErr_Clear(); return -1; }
    return (i < 0 || i > 0x7fffffff) ? -1 : int(i);
}

// The gates of `qc` (any iterable of gate objects with `name` and
// `on_qubits`) in order.  When `gates` is given, the gate objects are kept
// there, one per flat gate.
inline FlatCircuit read_flat_circuit(nb::handle qc, std::vector<nb::object>* gates = nullptr) {
    FlatCircuit fc;
    nb::object nq = nb::getattr(qc, "num_qubits", nb::none());
    if (PyLong_Check(nq.ptr())) fc.num_qubits = nb::cast<int>(nq);
    std::vector<int> ops;
    for (nb::handle g : qc) {
        nb::object name = g.attr("name");
        const std::string n = PyUnicode_Check(name.ptr()) ? nb::cast<std::string>(name) : text(name);
        ops.clear();
        for (nb::handle q : g.attr("on_qubits")) ops.push_back(operand_index(q));
        fc.add(n, ops.data(), int(ops.size()));
        if (gates) gates->push_back(nb::borrow(g));
    }
    return fc;
}

}  // namespace velqor::py
