// The kit's circuit model from C++: its classes, circuits made from the
// core's gate lists, and the matrix of a one- or two-qubit kit circuit.
#pragma once

#include "args.hpp"
#include "core/gates.hpp"
#include "core/types.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

namespace velqor::py {

struct Kit {
    nb::handle QuantumRegister, QuantumCircuit, Qubit;
    nb::handle RZ, RY, RX, SX, SXDG, H, U, CX, CZ, ISWAP, SWAP;
};
inline const Kit& kit() {
    static const Kit* k = nullptr;
    return made_once(k, [] {
        const char* sg = "Velqor.gate.single_gate";
        const char* dg = "Velqor.gate.double_gate";
        return Kit{import_attr("Velqor.gate.bit", "QuantumRegister"),
                   import_attr("Velqor.circuit.quantum_circuit", "QuantumCircuit"),
                   import_attr("Velqor.gate.bit", "Qubit"),
                   import_attr(sg, "RZ"), import_attr(sg, "RY"), import_attr(sg, "RX"),
                   import_attr(sg, "SQRT_X"), import_attr(sg, "SQRT_X_DG"), import_attr(sg, "H"),
                   import_attr(sg, "U"), import_attr(dg, "CX"), import_attr(dg, "CZ"),
                   import_attr(dg, "ISWAP"), import_attr(dg, "SWAP")};
    });
}

// ---- names a module holds ---------------------------------------------------------

// Puts into m each of the space-separated `names`, as its callers and its
// signatures use them: np, nx and random (those modules), the kit's
// QuantumCircuit, QuantumRegister, Qubit, Gate and Instruction, and typing's
// List, Dict, Tuple, Optional and Union.
inline void put_names(nb::module_& m, const char* names) {
    static const struct {
        const char* name;
        const char* module;
        const char* attr;  // null: the module itself
    } known[] = {
        {"np", "numpy", nullptr},
        {"nx", "networkx", nullptr},
        {"random", "random", nullptr},
        {"QuantumCircuit", "Velqor.circuit.quantum_circuit", "QuantumCircuit"},
        {"QuantumRegister", "Velqor.gate.bit", "QuantumRegister"},
        {"Qubit", "Velqor.gate.bit", "Qubit"},
        {"Gate", "Velqor.gate.instruction", "Gate"},
        {"Instruction", "Velqor.gate.instruction", "Instruction"},
        {"List", "typing", "List"},
        {"Dict", "typing", "Dict"},
        {"Tuple", "typing", "Tuple"},
        {"Optional", "typing", "Optional"},
        {"Union", "typing", "Union"},
    };
    const std::string all(names);
    for (std::size_t at = 0; at < all.size();) {
        std::size_t end = all.find(' ', at);
        if (end == std::string::npos) end = all.size();
        const std::string name = all.substr(at, end - at);
        at = end + 1;
        if (name.empty()) continue;
        bool found = false;
        for (const auto& k : known) {
            if (name != k.name) continue;
            nb::object mod = nb::module_::import_(k.module);
            m.attr(k.name) = k.attr ? nb::object(mod.attr(k.attr)) : mod;
            found = true;
        }
        if (!found) throw std::logic_error("put_names: unknown name " + name);
    }
}

// Puts into m, for each (name, attr) pair, `attr` of `module` under `name`.
inline void put_from(nb::module_& m, const char* module,
                     std::initializer_list<std::pair<const char*, const char*>> names) {
    nb::module_ mod = nb::module_::import_(module);
    for (const auto& [name, attr] : names) m.attr(name) = mod.attr(attr);
}

// ---- qubits ------------------------------------------------------------------------

// What a qubit object's index() method returns, read from `_index` on the
// kit's own Qubit (whose index() returns it).
inline nb::object qubit_number(nb::handle q) {
    if (q.type().is(kit().Qubit)) return get_attr(q, VELQOR_NAME(_index));
    return get_attr(q, VELQOR_NAME(index))();
}

// The number of a qubit given as an int or as an object with an index()
// method.  Every module reads qubit numbers this way.
inline long qubit_index(nb::handle q) {
    if (PyLong_Check(q.ptr())) return nb::cast<long>(q);
    return nb::cast<long>(qubit_number(q));
}

// The IndexError for a gate whose `dim` x `dim` matrix needs more qubits
// than its on_qubits lists: the synthesised gates would have no qubit to
// land on.
[[noreturn]] inline void refuse_missing_qubits(nb::handle gate, long long dim, std::size_t listed) {
    const nb::object name = nb::getattr(gate, "name", nb::none());
    const std::string what = (name.is_none() ? std::string("the gate") : "gate '" + text(name) + "'") + " has a " +
                             std::to_string(dim) + "x" +
                             std::to_string(dim) + " params matrix, but its on_qubits lists only " +
                             std::to_string(listed) + " qubit(s)";
    throw nb::index_error(what.c_str());
}

// ---- objects made without calling their class ----------------------------------

// An attribute of a kit class set on new instances: through the class's own
// slot descriptor for it when bound to a class that has one (the descriptor's
// __set__ checks that the object is an instance of the slot's class), else by
// attribute assignment on its interned name.
class Field {
public:
    Field() = default;
    explicit Field(const char* name, PyTypeObject* t = nullptr) : name_(nb::steal(PyUnicode_InternFromString(name))) {
        if (!name_.is_valid()) throw nb::python_error();
        if (!t) return;
        nb::object d = nb::getattr(nb::handle(reinterpret_cast<PyObject*>(t)), name_, nb::none());
        if (Py_IS_TYPE(d.ptr(), &PyMemberDescr_Type)) slot_ = d;
    }
    void put(nb::handle obj, nb::handle value) const {
        const int r = slot_.is_valid() ? PyMemberDescr_Type.tp_descr_set(slot_.ptr(), obj.ptr(), value.ptr())
                                       : PyObject_SetAttr(obj.ptr(), name_.ptr(), value.ptr());
        if (r != 0) throw nb::python_error();
    }

private:
    nb::object name_, slot_;
};

// Whether class cls names, in its own body, `_fields` equal to `expected`:
// the attributes its __init__ sets, which the native modules then set
// themselves.
inline bool declares_fields(nb::handle cls, std::initializer_list<const char*> expected) {
    nb::object own = nb::getattr(cls, "__dict__", nb::none());
    PyObject* fields = own.is_none() ? nullptr : PyMapping_GetItemString(own.ptr(), "_fields");
    if (!fields) {
        PyErr_Clear();
        return false;
    }
    nb::object held = nb::steal(fields);
    if (!PyTuple_Check(fields) || PyTuple_GET_SIZE(fields) != Py_ssize_t(expected.size())) return false;
    Py_ssize_t i = 0;
    for (const char* name : expected) {
        PyObject* item = PyTuple_GET_ITEM(fields, i++);
        if (!PyUnicode_Check(item) || PyUnicode_CompareWithASCIIString(item, name) != 0) return false;
    }
    return true;
}

// Class cls, when it is made directly: no __new__ of its own and `_fields`
// equal to `expected`; else null.
inline PyTypeObject* direct_type(nb::handle cls, std::initializer_list<const char*> expected) {
    if (!PyType_Check(cls.ptr())) return nullptr;
    auto* t = reinterpret_cast<PyTypeObject*>(cls.ptr());
    return t->tp_new == PyBaseObject_Type.tp_new && declares_fields(cls, expected) ? t : nullptr;
}

// A new instance of t as object.__new__(t) makes it (no __init__).
inline nb::object bare_instance(PyTypeObject* t) {
    static nb::handle no_args = nb::tuple().release();
    PyObject* o = PyBaseObject_Type.tp_new(t, no_args.ptr(), nullptr);
    if (!o) throw nb::python_error();
    return nb::steal(o);
}

// ---- making gates ----------------------------------------------------------------

// How a kit gate class is instantiated.  A class that names `_fields` in its
// own body (see the kit's Gate) and has no __new__ of its own is made
// directly: a new instance with its `on_qubits` (a new list) and its one
// field, if any, set.  Any other class is called.
struct GateMaker {
    nb::handle cls;
    PyTypeObject* type = nullptr;  // set when made directly
    Field on_qubits, field;

    GateMaker(nb::handle c, const char* field_name) : cls(c) {
        type = field_name ? direct_type(c, {field_name}) : direct_type(c, {});
        with_field = field_name != nullptr;
        if (!type) return;
        on_qubits = Field("on_qubits", type);
        if (with_field) field = Field(field_name, type);
    }

    // A gate on a (and b when given) with the field value `value` (may be null).
    nb::object operator()(nb::handle a, nb::handle b, nb::handle value) const {
        if (!type) {
            if (b.is_valid()) return cls(a, b);
            return value.is_valid() ? cls(a, value) : cls(a);
        }
        nb::object list = nb::steal(PyList_New(b.is_valid() ? 2 : 1));
        if (!list.is_valid()) throw nb::python_error();
        PyList_SET_ITEM(list.ptr(), 0, a.inc_ref().ptr());
        if (b.is_valid()) PyList_SET_ITEM(list.ptr(), 1, b.inc_ref().ptr());
        nb::object gate = bare_instance(type);
        on_qubits.put(gate, list);
        if (with_field) field.put(gate, value);
        return gate;
    }

private:
    bool with_field = false;
};

// One maker per gate kind, indexed by Op.
inline const GateMaker& gate_maker(Op op) {
    static const std::vector<GateMaker>* made = nullptr;
    const std::vector<GateMaker>& makers = made_once(made, [] {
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
    });
    return makers.at(size_t(op));
}

// ---- circuits from gate lists -------------------------------------------------

// Float objects for the angles of the gates made in one call: one object
// per value seen lately (floats are immutable, so gates may share them; most
// angles of a synthesis are a few multiples of pi/2).
class AngleObjects {
public:
    nb::handle get(double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        Entry& e = table_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - kBits)];
        if (!e.obj.is_valid() || e.bits != bits) {
            PyObject* f = PyFloat_FromDouble(v);
            if (!f) throw nb::python_error();
            e.bits = bits;
            e.obj = nb::steal(f);
        }
        return e.obj;
    }

private:
    static constexpr int kBits = 8;
    struct Entry {
        std::uint64_t bits = 0;
        nb::object obj;
    };
    std::array<Entry, std::size_t(1) << kBits> table_;
};

// The kit gate of one gate-list entry, on the qubits a (and b for two-qubit
// gates); its angle object from `angles` when given.
inline nb::object make_gate(const GateOp& g, nb::handle a, nb::handle b = nb::handle(), AngleObjects* angles = nullptr) {
    const GateMaker& make = gate_maker(g.op);
    switch (g.op) {
        case Op::RZ:
        case Op::RY:
        case Op::RX: {
            if (angles) return make(a, nb::handle(), angles->get(g.theta));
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

// The kit gates of [first, last) put into the new list `list` (made at its
// final size) from index `at` on, gate qubit i being qubits[i].
inline void put_gates(nb::handle list, Py_ssize_t at, const GateOp* first, const GateOp* last,
                      const std::vector<nb::object>& qubits) {
    for (const GateOp* g = first; g != last; ++g) {
        nb::handle a = qubits.at(size_t(g->q0));
        nb::object gate = is_two_qubit(g->op) ? make_gate(*g, a, qubits.at(size_t(g->q1))) : make_gate(*g, a);
        PyList_SET_ITEM(list.ptr(), at++, gate.release().ptr());
    }
}

// The kit gates of seq in a new list, gate qubit i being qubits[i].
inline nb::object gate_list(const GateSeq& seq, const std::vector<nb::object>& qubits) {
    nb::object list = nb::steal(PyList_New(Py_ssize_t(seq.size())));
    if (!list.is_valid()) throw nb::python_error();
    GcPause pause;
    put_gates(list, 0, seq.data(), seq.data() + seq.size(), qubits);
    return list;
}

// Append the gates of seq to the circuit qc, gate qubit i being qubits[i].
inline void append_gates(nb::handle qc, const GateSeq& seq, const std::vector<nb::object>& qubits) {
    nb::object data = qc.attr("data");
    nb::object gates = gate_list(seq, qubits);
    if (PyList_SetSlice(data.ptr(), PY_SSIZE_T_MAX, PY_SSIZE_T_MAX, gates.ptr()) != 0) throw nb::python_error();
}

// ---- registers and circuits ------------------------------------------------------

// QuantumRegister(size) with its default name, its Qubits and
// QuantumCircuit(num_qubits, qreg) are made directly, as their __init__
// would make them, when each class names in its own body `_fields` equal to
// the attributes set here (see the kit's bit and quantum_circuit modules);
// otherwise the classes are called.
class CircuitMaker {
public:
    CircuitMaker() {
        const Kit& k = kit();
        reg_ = direct_type(k.QuantumRegister, {"size", "name", "_qubits"});
        qubit_ = direct_type(k.Qubit, {"register", "_index"});
        circuit_ = direct_type(k.QuantumCircuit, {"num_qubits", "qreg", "qubits", "name", "data", "measured"});
        // The register's default name, as its __init__ declares it.
        nb::object defaults = nb::getattr(nb::getattr(k.QuantumRegister, "__init__"), "__defaults__", nb::none());
        if (reg_ && nb::isinstance<nb::tuple>(defaults) && nb::len(defaults) == 2 && nb::isinstance<nb::str>(defaults[1]))
            reg_name_ = defaults[1];
        else
            reg_ = nullptr;
        for (const char* a : {"num_qubits", "qreg", "qubits", "name", "data", "measured"}) attrs_.emplace_back(a);
        size_ = Field("size", reg_);
        name_ = Field("name", reg_);
        qubits_ = Field("_qubits", reg_);
        register_ = Field("register", qubit_);
        index_ = Field("_index", qubit_);
    }

    // A new register of `size` qubits (any object QuantumRegister accepts),
    // its qubits appended to `qubits`.
    nb::object reg(nb::handle size, std::vector<nb::object>& qubits) const {
        long n = -1;
        if (PyLong_CheckExact(size.ptr())) {
            int overflow = 0;
            n = PyLong_AsLongAndOverflow(size.ptr(), &overflow);
            if (overflow) n = -1;
        }
        if (!reg_ || !qubit_ || n < 0 || n > (1L << 24)) {
            nb::object r = kit().QuantumRegister(nb::arg("size") = size);
            const long m = nb::cast<long>(size);
            for (long i = 0; i < m; ++i) qubits.push_back(r[i]);
            return r;
        }
        nb::object r = bare_instance(reg_);
        nb::object list = nb::steal(PyList_New(n));
        if (!list.is_valid()) throw nb::python_error();
        for (long i = 0; i < n; ++i) {
            nb::object q = bare_instance(qubit_);
            register_.put(q, r);
            index_.put(q, nb::int_(i));
            PyList_SET_ITEM(list.ptr(), i, q.inc_ref().ptr());
            qubits.push_back(std::move(q));
        }
        size_.put(r, size);
        name_.put(r, reg_name_);
        qubits_.put(r, list);
        return r;
    }

    // QuantumCircuit(num_qubits=num_qubits, qreg=qreg) holding `data` (a new
    // list of gates, or null for none); `qubits` are the register's qubits
    // when known.
    nb::object circuit(nb::handle num_qubits, nb::handle qreg, const std::vector<nb::object>* qubits,
                       nb::handle data) const {
        nb::object list;
        if (circuit_ && !num_qubits.is_none()) {
            if (qubit_ && Py_TYPE(qreg.ptr()) == qubit_) {
                list = nb::steal(PyList_New(1));
                if (!list.is_valid()) throw nb::python_error();
                PyList_SET_ITEM(list.ptr(), 0, qreg.inc_ref().ptr());
            } else if (qubits && reg_ && Py_TYPE(qreg.ptr()) == reg_) {
                list = nb::steal(PyList_New(Py_ssize_t(qubits->size())));
                if (!list.is_valid()) throw nb::python_error();
                for (size_t i = 0; i < qubits->size(); ++i)
                    PyList_SET_ITEM(list.ptr(), Py_ssize_t(i), (*qubits)[i].inc_ref().ptr());
            }
        }
        if (!list.is_valid()) {
            nb::object qc = kit().QuantumCircuit(nb::arg("num_qubits") = num_qubits, nb::arg("qreg") = qreg);
            if (data.is_valid()) qc.attr("data").attr("extend")(data);
            return qc;
        }
        nb::object qc = bare_instance(circuit_);
        nb::object gates = data.is_valid() ? nb::borrow(data) : nb::steal(PyList_New(0));
        nb::object measured = nb::steal(PyList_New(0));
        if (!gates.is_valid() || !measured.is_valid()) throw nb::python_error();
        const nb::handle values[] = {num_qubits, qreg, list, nb::none(), gates, measured};
        for (size_t i = 0; i < attrs_.size(); ++i) attrs_[i].put(qc, values[i]);
        return qc;
    }

private:
    PyTypeObject *reg_ = nullptr, *qubit_ = nullptr, *circuit_ = nullptr;
    Field size_, name_, qubits_, register_, index_;
    nb::object reg_name_;
    std::vector<Field> attrs_;
};

inline const CircuitMaker& circuit_maker() {
    static const CircuitMaker* m = nullptr;
    return made_once(m, [] { return CircuitMaker(); });
}

// A new kit circuit of num_qubits qubits on qreg (a register or, for one
// qubit, a qubit).  Every circuit the modules make is made here.
inline nb::object circuit_on(nb::handle num_qubits, nb::handle qreg) {
    return circuit_maker().circuit(num_qubits, qreg, nullptr, nb::handle());
}

// A new circuit on a new register of `width` qubits; the register's qubits
// are appended to `qubits` when given.
inline nb::object new_circuit(nb::handle width, std::vector<nb::object>* qubits = nullptr) {
    std::vector<nb::object> mine;
    nb::object reg = circuit_maker().reg(width, mine);
    nb::object qc = circuit_maker().circuit(width, reg, &mine, nb::handle());
    if (qubits) qubits->insert(qubits->end(), mine.begin(), mine.end());
    return qc;
}

// A new circuit on a new register of nq qubits holding the gates of seq.
inline nb::object build_circuit(const GateSeq& seq, int nq) {
    std::vector<nb::object> qubits;
    nb::object width = nb::int_(nq);
    nb::object reg = circuit_maker().reg(width, qubits);
    nb::object gates = gate_list(seq, qubits);
    return circuit_maker().circuit(width, reg, &qubits, gates);
}

// ---- the matrix of a kit circuit ---------------------------------------------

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
// A one-qubit gate's `params` p as its 2x2 matrix G; returns whether p is complex.
inline bool params_matrix2(const MatrixArg& p, Mat2& G) {
    if (p.rows != 2 || p.cols != 2) throw nb::value_error("a one-qubit gate's params must be 2x2");
    p.into(G);
    return p.is_complex();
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
            const long a = qubit_index(on[0]), b = qubit_index(on[nb::len(on) - 1]);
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
            apply_1q_left(acc, one_qubit_matrix(op), qubit_index(g.attr("target_qubit")) == 0 ? 0 : 1, 2);
            return true;
        }
    }
    // Any other gate: its own matrix, viewed in place once no more host code
    // is to run (which could resize the array under the view).
    nb::object params = g.attr("params");
    const bool one_of_two = n == 2 && nb::len(nb::object(g.attr("on_qubits"))) == 1;
    const int target = one_of_two && qubit_index(g.attr("target_qubit")) != 0 ? 1 : 0;
    MatrixArg p(params, "params");
    if (one_of_two) {
        if (p.rows != 2 || p.cols != 2) throw nb::value_error("a one-qubit gate's matrix must be 2x2");
        Mat2 G;
        p.into(G);
        apply_1q_left(acc, G, target, 2);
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
