// Reading a kit circuit (or any iterable of gates) once into the core's flat
// form: the one reader of every module that walks a circuit's gates.
#pragma once

#include "common.hpp"

#include "core/flat_circuit.hpp"
#include "passes/block_finders.hpp"

#include <algorithm>
#include <string>
#include <vector>

namespace velqor::py {

// A circuit (or a list of gates) read once: the finders' flat form, the gate
// objects in order, and the distinct name objects by name id.
struct CircuitRead {
    passes::PassCircuit c;
    std::vector<nb::object> gates;
    std::vector<nb::object> names;
};

class CircuitReader {
public:
    // Operand keys below this are qubit numbers.
    static constexpr int kQubits = 1 << 30;

    // An operand's key: the number of a qubit, as qubit_index reads it, when
    // it is below kQubits; anything else (an object without a working
    // index(), such as a string) a key of its own by its hash and equality.
    // `plain`: the operand is an instance of the kit's Qubit.
    int key(nb::handle q, bool& plain) {
        plain = is_instance(q, kit().Qubit);
        nb::object i;
        if (plain) {
            i = qubit_number(q);
        } else if (PyLong_Check(q.ptr())) {
            i = nb::borrow(q);
        } else {
            nb::object method = nb::steal(PyObject_GetAttr(q.ptr(), VELQOR_NAME(index).ptr()));
            if (method.is_valid()) i = nb::steal(PyObject_CallNoArgs(method.ptr()));
            if (!i.is_valid()) PyErr_Clear();
        }
        if (i.is_valid() && PyLong_Check(i.ptr())) {
            const long v = PyLong_AsLong(i.ptr());
            if (v >= 0 && v < kQubits) return int(v);
            if (PyErr_Occurred()) PyErr_Clear();
        }
        PyObject* found = PyDict_GetItemWithError(others_.ptr(), q.ptr());
        if (found) return nb::cast<int>(nb::handle(found));
        if (PyErr_Occurred()) throw nb::python_error();
        const int k = kQubits + int(PyDict_Size(others_.ptr()));
        if (PyDict_SetItem(others_.ptr(), q.ptr(), nb::int_(k).ptr()) != 0) throw nb::python_error();
        return k;
    }

    // What read() takes from each gate: `name`, `num_qubits` and `on_qubits`
    // (All), only `num_qubits` (Widths) or only `name` and `on_qubits`
    // (Operands; every width is then Other).
    enum class Fields { All, Widths, Operands };

    // Reads the gates of `gates` (iterated once).
    CircuitRead read(nb::handle gates, Fields fields = Fields::All) {
        const bool need_operands = fields != Fields::Widths;
        CircuitRead r;
        const Py_ssize_t hint = PyObject_LengthHint(gates.ptr(), 0);
        if (hint < 0) PyErr_Clear();
        if (hint > 0) {  // (only a hint: what iterating gives is read)
            const std::size_t n = std::min(std::size_t(hint), std::size_t(1) << 22);
            r.gates.reserve(n);
            r.c.width.reserve(n);
            r.c.plain.reserve(n);
            r.c.flat.reserve(n, need_operands ? 2 * n : 0);
        }
        nb::dict name_ids;
        nb::object last_name;
        int last_id = -1;
        std::vector<int> ops;
        for (nb::handle g : gates) {
            r.c.width.push_back(fields == Fields::Operands ? passes::Width::Other
                                                           : width_of(get_attr(g, VELQOR_NAME(num_qubits))));
            r.gates.push_back(nb::borrow(g));
            if (!need_operands) {
                r.c.flat.add(0, nullptr, 0);
                r.c.plain.push_back(0);
                continue;
            }
            nb::object on = get_attr(g, VELQOR_NAME(on_qubits));
            ops.clear();
            bool all_plain = true;
            auto add = [&](nb::handle q) {
                bool plain = false;
                ops.push_back(key(q, plain));
                all_plain = all_plain && plain;
            };
            if (PyList_CheckExact(on.ptr())) {
                // (a key may run host code that changes the list)
                for (Py_ssize_t k = 0; k < PyList_GET_SIZE(on.ptr()); ++k)
                    add(nb::borrow(PyList_GET_ITEM(on.ptr(), k)));
            } else {
                for (nb::handle q : on) add(q);
            }
            nb::object name = get_attr(g, VELQOR_NAME(name));
            int id;
            if (name.ptr() == last_name.ptr()) {
                id = last_id;
            } else {
                PyObject* found = PyDict_GetItemWithError(name_ids.ptr(), name.ptr());
                if (found) {
                    id = nb::cast<int>(nb::handle(found));
                } else {
                    if (PyErr_Occurred()) throw nb::python_error();
                    id = int(r.names.size());
                    r.names.push_back(name);
                    if (PyDict_SetItem(name_ids.ptr(), name.ptr(), nb::int_(id).ptr()) != 0) throw nb::python_error();
                }
                // a str held here is the same text when met again
                last_name = PyUnicode_CheckExact(name.ptr()) ? name : nb::object();
                last_id = id;
            }
            r.c.flat.add(id, ops.data(), int(ops.size()));
            r.c.plain.push_back(all_plain ? 1 : 0);
        }
        return r;
    }

private:
    nb::dict others_;

    static passes::Width width_of(nb::handle n) {
        using passes::Width;
        if (PyLong_CheckExact(n.ptr())) {
            int overflow = 0;
            const long v = PyLong_AsLongAndOverflow(n.ptr(), &overflow);
            if (overflow > 0) return Width::Many;
            if (overflow < 0) return Width::Other;
            return v == 1 ? Width::One : v == 2 ? Width::Two : v > 2 ? Width::Many : Width::Other;
        }
        auto cmp = [&](long x, int op) {
            nb::object o = nb::steal(PyObject_RichCompare(n.ptr(), nb::int_(x).ptr(), op));
            if (!o.is_valid()) throw nb::python_error();
            return truth(o);
        };
        if (cmp(1, Py_EQ)) return Width::One;
        if (cmp(2, Py_EQ)) return Width::Two;
        return cmp(2, Py_GT) ? Width::Many : Width::Other;
    }
};

// Refuses operand k of gate number `pos` unless it is a number: an int, or
// an object whose index() returns one (then only out of range).
inline void require_qubit_number(nb::handle gate, std::size_t pos, int k) {
    static const char* rule = "a qubit is an integer or has an index() method that returns one";
    nb::object q = nb::steal(PySequence_GetItem(get_attr(gate, VELQOR_NAME(on_qubits)).ptr(), k));
    if (!q.is_valid()) throw nb::python_error();
    if (PyLong_Check(q.ptr())) return;
    if (PyUnicode_Check(q.ptr()) || PyBytes_Check(q.ptr())) not_a_qubit(q, pos, gate, rule);
    nb::object method = nb::steal(PyObject_GetAttr(q.ptr(), VELQOR_NAME(index).ptr()));
    nb::object i = method.is_valid() ? nb::steal(PyObject_CallNoArgs(method.ptr())) : nb::object();
    if (!i.is_valid() || !PyLong_Check(i.ptr())) not_a_qubit(q, pos, gate, rule);
}

// The gates of `qc` as the router takes them: names as text, each operand
// that is a number outside the qubit numbers -1 (anything else is refused);
// the gate objects are kept in `gates`, one per flat gate.
inline FlatCircuit read_flat_circuit(nb::handle qc, std::vector<nb::object>& gates) {
    CircuitReader reader;
    CircuitRead r = reader.read(qc, CircuitReader::Fields::Operands);
    FlatCircuit fc;
    std::vector<int> ids;
    for (const nb::object& name : r.names)
        ids.push_back(fc.intern(PyUnicode_Check(name.ptr()) ? nb::cast<std::string>(name) : text(name)));
    const FlatCircuit& keyed = r.c.flat;
    fc.reserve(keyed.size(), keyed.qubits.size());
    fc.qubits = keyed.qubits;
    for (std::size_t i = 0; i < keyed.size(); ++i)
        for (int k = 0; k < keyed.arity(i); ++k) {
            int& q = fc.qubits[std::size_t(keyed.offset[i]) + std::size_t(k)];
            if (q < CircuitReader::kQubits) continue;
            require_qubit_number(r.gates[i], i, k);
            q = -1;
        }
    fc.offset = keyed.offset;
    for (int id : keyed.name_id) fc.name_id.push_back(ids[size_t(id)]);
    gates = std::move(r.gates);
    return fc;
}

}  // namespace velqor::py
