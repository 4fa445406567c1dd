// Reading a kit circuit into the core's flat form, once per call.
#pragma once

#include "common.hpp"
#include "core/flat_circuit.hpp"

namespace velqor::py {

// Operand index of the qubit q (an int, or an object whose index() returns
// one) of gate number `pos`; -1 for a number beyond 0 .. 2**31-1, which the
// core refuses as a qubit outside the circuit.  Anything else is refused.
inline int operand_index(nb::handle q, std::size_t pos, nb::handle gate) {
    static const char* rule = "a qubit is an integer or has an index() method that returns one";
    nb::object v = nb::borrow(q);
    if (!PyLong_Check(q.ptr())) {
        if (PyUnicode_Check(q.ptr()) || PyBytes_Check(q.ptr())) not_a_qubit(q, pos, gate, rule);
        static nb::handle index_name = nb::steal(PyUnicode_InternFromString("index")).release();
        nb::object idx = nb::steal(PyObject_GetAttr(q.ptr(), index_name.ptr()));
        if (!idx.is_valid()) {
            if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw nb::python_error();
            PyErr_Clear();
            not_a_qubit(q, pos, gate, rule);
        }
        v = nb::steal(PyObject_CallNoArgs(idx.ptr()));
        if (!v.is_valid() && !PyErr_ExceptionMatches(PyExc_TypeError)) throw nb::python_error();
        if (!v.is_valid() || !PyLong_Check(v.ptr())) not_a_qubit(q, pos, gate, rule);
    }
    int overflow = 0;
    const long long i = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
    if (i == -1 && PyErr_Occurred()) throw nb::python_error();
    return (overflow || i < 0 || i > 0x7fffffff) ? -1 : int(i);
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
        for (nb::handle q : g.attr("on_qubits")) ops.push_back(operand_index(q, fc.size(), g));
        fc.add(n, ops.data(), int(ops.size()));
        if (gates) gates->push_back(nb::borrow(g));
    }
    return fc;
}

}  // namespace velqor::py
