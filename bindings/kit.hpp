// The kit's circuit model from C++: its classes, circuits made from the
// core's gate lists, and the matrix of a one- or two-qubit kit circuit.
#pragma once

#include "args.hpp"

#include <structmember.h>

#include "core/gates.hpp"
#include "core/types.hpp"

#include <vector>

namespace velqor::py {

struct Kit {
    nb::handle QuantumRegister, QuantumCircuit, Qubit;
    nb::handle RZ, RY, RX, SX, SXDG, H, U, CX, CZ, ISWAP, SWAP;
};
inline const Kit& kit() {
    static const Kit k = [] {
        const char* sg = "Velqor.gate.single_gate";
        const char* dg = "Velqor.gate.double_gate";
        return Kit{import_attr("Velqor.gate.bit", "QuantumRegister"),
                   import_attr("Velqor.circuit.quantum_circuit", "QuantumCircuit"),
                   import_attr("Velqor.gate.bit", "Qubit"),
                   import_attr(sg, "RZ"), import_attr(sg, "RY"), import_attr(sg, "RX"),
                   import_attr(sg, "SQRT_X"), import_attr(sg, "SQRT_X_DG"), import_attr(sg, "H"),
                   import_attr(sg, "U"), import_attr(dg, "CX"), import_attr(dg, "CZ"),
                   import_attr(dg, "ISWAP"), import_attr(dg, "SWAP")};
    }();
    return k;
}

// ---- making gates ----------------------------------------------------------------

// How a kit gate class is instantiated.  A class that names `_fields` in its
// own body (see the kit's Gate) and has no __new__ of its own is made
// directly: a new instance with its `on_qubits` slot (a new list) and its
// one field slot, if any, set.  Any other class is called.
struct GateMaker {
    nb::handle cls;
    PyTypeObject* type = nullptr;  // set when made directly
    Py_ssize_t on_qubits = 0;      // offsets of the object slots
    Py_ssize_t field = 0;

    GateMaker(nb::handle c, const char* field_name) : cls(c) {
        auto* t = reinterpret_cast<PyTypeObject*>(c.ptr());
        PyObject* fields = PyDict_GetItemString(t->tp_dict, "_fields");  // borrowed
        if (!fields || !PyTuple_Check(fields) || t->tp_new != PyBaseObject_Type.tp_new) return;
        const Py_ssize_t want = field_name ? 1 : 0;
        if (PyTuple_GET_SIZE(fields) != want) return;
        if (field_name && PyUnicode_CompareWithASCIIString(PyTuple_GET_ITEM(fields, 0), field_name) != 0) return;
        on_qubits = slot(t, "on_qubits");
        field = field_name ? slot(t, field_name) : 0;
        if (on_qubits > 0 && (field > 0 || !field_name)) type = t;
    }

    // The offset of a writable object slot of the class's instances, or 0.
    static Py_ssize_t slot(PyTypeObject* t, const char* name) {
        PyObject* d = PyObject_GetAttrString(reinterpret_cast<PyObject*>(t), name);
        if (!d) {
            PyErr_Clear();
            return 0;
        }
        Py_ssize_t offset = 0;
        if (Py_TYPE(d) == &PyMemberDescr_Type && PyType_IsSubtype(t, PyDescr_TYPE(d))) {
            const PyMemberDef* m = reinterpret_cast<PyMemberDescrObject*>(d)->d_member;
            if (m->type == T_OBJECT_EX && !(m->flags & READONLY)) offset = m->offset;
        }
        Py_DECREF(d);
        return offset;
    }

    // A gate on a (and b when given) with the field value `value` (may be null).
    nb::object operator()(nb::handle a, nb::handle b, nb::handle value) const {
        if (!type) {
            if (b.is_valid()) return cls(a, b);
            return value.is_valid() ? cls(a, value) : cls(a);
        }
        nb::object gate = nb::steal(type->tp_alloc(type, 0));
        if (!gate.is_valid()) throw nb::python_error();
        PyObject* list = PyList_New(b.is_valid() ? 2 : 1);
        if (!list) throw nb::python_error();
        PyList_SET_ITEM(list, 0, a.inc_ref().ptr());
        if (b.is_valid()) PyList_SET_ITEM(list, 1, b.inc_ref().ptr());
        // the new instance's slots are empty
        put(gate, on_qubits, list);
        if (field) put(gate, field, value.inc_ref().ptr());
        return gate;
    }

private:
    static void put(nb::handle obj, Py_ssize_t offset, PyObject* value) {
        *reinterpret_cast<PyObject**>(reinterpret_cast<char*>(obj.ptr()) + offset) = value;
    }
};

// One maker per gate kind, indexed by Op.
inline const GateMaker& gate_maker(Op op) {
    static const std::vector<GateMaker> makers = [] {
        const Kit& k = kit();
        std::vector<GateMaker> m;
        // In the order of Op: RZ, RY, RX, SX, SXDG, H, U, CX, CZ, ISWAP, SWAP.
        m.emplace_back(k.RZ, "theta");
        m.emplace_back(k.RY, "theta");
        m.emplace_back(k.RX, "theta");
        m.emplace_back(k.SX, nullptr);
        m.emplace_back(k.SXDG, nullptr);
        m.emplace_back(k.H, nullptr);
        m.emplace_back(k.U, "mat");
        m.emplace_back(k.CX, nullptr);
        m.emplace_back(k.CZ, nullptr);
        m.emplace_back(k.ISWAP, nullptr);
        m.emplace_back(k.SWAP, nullptr);
        return m;
    }();
    return makers.at(size_t(op));
}

// ---- circuits from gate lists -------------------------------------------------

// The kit gate of one gate-list entry, on the qubits a (and b for two-qubit gates).
inline nb::object make_gate(const GateOp& g, nb::handle a, nb::handle b = nb::handle()) {
    const GateMaker& make = gate_maker(g.op);
    switch (g.op) {
        case Op::RZ:
        case Op::RY:
        case Op::RX: {
            nb::object theta = nb::steal(PyFloat_FromDouble(g.theta));
            if (!theta.is_valid()) throw nb::python_error();
            return make(a, nb::handle(), theta);
        }
        case Op::SX:
        case Op::SXDG:
        case Op::H: return make(a, nb::handle(), nb::handle());
        case Op::U: return make(a, nb::handle(), to_numpy(g.mat));
        case Op::CX:
        case Op::CZ:
        case Op::ISWAP:
        case Op::SWAP: return make(a, b, nb::handle());
    }
    throw std::logic_error("unknown gate kind");
}

// Append the gates of seq to the circuit qc, gate qubit i being qubits[i].
inline void append_gates(nb::handle qc, const GateSeq& seq, const std::vector<nb::object>& qubits) {
    nb::object data = qc.attr("data");
    GcPause pause;
    for (const GateOp& g : seq) {
        nb::handle a = qubits.at(size_t(g.q0));
        nb::object gate = is_two_qubit(g.op) ? make_gate(g, a, qubits.at(size_t(g.q1))) : make_gate(g, a);
        if (PyList_Append(data.ptr(), gate.ptr()) != 0) throw nb::python_error();
    }
}

// A new kit circuit of num_qubits qubits on qreg (a register or, for one
// qubit, a qubit).  Every circuit the modules make is made here.
inline nb::object circuit_on(nb::handle num_qubits, nb::handle qreg) {
    return kit().QuantumCircuit(nb::arg("num_qubits") = num_qubits, nb::arg("qreg") = qreg);
}

// A new circuit on a new register of `width` qubits; the register's qubits
// are put in `qubits` when given.
inline nb::object new_circuit(nb::handle width, std::vector<nb::object>* qubits = nullptr) {
    nb::object reg = kit().QuantumRegister(nb::arg("size") = width);
    nb::object qc = circuit_on(width, reg);
    if (qubits) {
        const long n = nb::cast<long>(width);
        for (long i = 0; i < n; ++i) qubits->push_back(reg[i]);
    }
    return qc;
}

// A new circuit on a new register of nq qubits holding the gates of seq.
inline nb::object build_circuit(const GateSeq& seq, int nq) {
    std::vector<nb::object> qubits;
    nb::object qc = new_circuit(nb::int_(nq), &qubits);
    append_gates(qc, seq, qubits);
    return qc;
}

// ---- the matrix of a kit circuit ---------------------------------------------

// The kit's own Qubit is read directly; anything else as qubit_index does.
inline long gate_qubit(nb::handle q) {
    if (q.type().is(kit().Qubit)) return nb::cast<long>(q.attr("_index"));
    return qubit_index(q);
}

// The kind of a gate whose class is one of the kit's own; false for any other.
inline bool native_kind(nb::handle g, Op& kind) {
    const Kit& k = kit();
    nb::handle t = g.type();
    const std::pair<nb::handle, Op> table[] = {
        {k.RZ, Op::RZ}, {k.SX, Op::SX}, {k.CX, Op::CX}, {k.RY, Op::RY}, {k.RX, Op::RX}, {k.SXDG, Op::SXDG},
        {k.H, Op::H}, {k.U, Op::U}, {k.CZ, Op::CZ}, {k.ISWAP, Op::ISWAP}, {k.SWAP, Op::SWAP}};
    for (const auto& [cls, op] : table) {
        if (!t.is(cls)) continue;
        kind = op;
        return true;
    }
    return false;
}

// The gate-list form of a kit gate whose class is one of the kit's own; false
// for anything else (its `params` are read instead).  `theta(g)` reads a
// rotation's angle object.
template <class Theta>
bool native_gate(nb::handle g, GateOp& op, Theta&& theta) {
    if (!native_kind(g, op.op)) return false;
    if (op.op == Op::RZ || op.op == Op::RY || op.op == Op::RX) op.theta = real_arg(theta(g));
    if (op.op == Op::U) {
        static const nb::handle mat = nb::str("mat").release();
        MatrixArg m(g.attr(mat), "mat");
        if (m.rows != 2 || m.cols != 2) return false;
        m.into(op.mat);
    }
    return true;
}
inline bool native_gate(nb::handle g, GateOp& op) {
    static const nb::handle theta = nb::str("theta").release();
    return native_gate(g, op, [](nb::handle x) { return x.attr(theta); });
}

// acc <- G acc for the kit gate g of a circuit on n = 1 or 2 qubits (acc is
// Mat2 or Mat4).  Returns whether G was complex.
template <class M>
bool apply_kit_gate(M& acc, nb::handle g, int n) {
    GateOp op;
    if (native_gate(g, op)) {
        if (is_two_qubit(op.op)) {
            nb::object on = g.attr("on_qubits");
            const long a = gate_qubit(on[0]), b = gate_qubit(on[nb::len(on) - 1]);
            if (n == 2 && a != b) {
                op.q0 = a < b ? 0 : 1;
                op.q1 = 1 - op.q0;
                apply_2q_left(acc, op, 2);
                return true;
            }
        } else if constexpr (M::RowsAtCompileTime == 2) {
            apply_1q(acc, one_qubit_matrix(op), 1);
            return true;
        } else if (nb::len(nb::object(g.attr("on_qubits"))) == 1) {
            apply_1q_left(acc, one_qubit_matrix(op), gate_qubit(g.attr("target_qubit")) == 0 ? 0 : 1, 2);
            return true;
        }
    }
    // Any other gate: its own matrix.
    nb::object params = g.attr("params");
    MatrixArg p(params, "params");
    if (n == 2 && nb::len(nb::object(g.attr("on_qubits"))) == 1) {
        if (p.rows != 2 || p.cols != 2) throw nb::value_error("a one-qubit gate's matrix must be 2x2");
        Mat2 G;
        p.into(G);
        apply_1q_left(acc, G, gate_qubit(g.attr("target_qubit")) == 0 ? 0 : 1, 2);
        return p.is_complex();
    }
    if (p.cols != acc.rows() || p.rows != acc.rows()) throw nb::value_error("gate matrix does not fit the circuit");
    M P;
    p.into(P);
    acc = (P * acc).eval();
    return p.is_complex();
}

// numpy.eye(2**n), the matrix a circuit of n qubits other than one or two
// stands as.  Past 63 qubits NumPy refuses any such size, so 2**63 is asked
// for instead of building a number of n bits (which would not end).
inline nb::object identity_of_width(long n) {
    static nb::handle eye = import_attr("numpy", "eye");
    return eye(nb::int_(2).attr("__pow__")(nb::int_(n > 63 ? 63 : n)));
}

// The matrix G(m-1) ... G(0) of the m gates of a kit circuit on n = 1 or 2
// qubits (M is Mat2 or Mat4), the first gate acting first.  Returns whether
// any gate matrix was complex.
template <class M>
bool circuit_matrix(nb::handle qc, int n, M& acc) {
    const long m = nb::cast<long>(qc.attr("num_gate"));
    acc.setIdentity();
    bool any_complex = false;
    nb::object data = qc.type().is(kit().QuantumCircuit) ? nb::object(qc.attr("data")) : nb::object();
    if (data.is_valid() && PyList_CheckExact(data.ptr())) {
        // Each gate is held while its matrix is read: reading it runs Python
        // code, which may change the list.
        for (long i = 0; i < m && i < long(PyList_GET_SIZE(data.ptr())); ++i)
            any_complex |= apply_kit_gate(acc, nb::borrow(PyList_GET_ITEM(data.ptr(), i)), n);
    } else {
        for (long i = 0; i < m; ++i) any_complex |= apply_kit_gate(acc, qc[nb::int_(i)], n);
    }
    return any_complex;
}

}  // namespace velqor::py
