// routing_step: the kit's routing step.  Reads the circuit once into the
// flat form, routes it on the region's coupling graph with the router core
// and builds the routed circuit on the region's positions 0 .. k-1.
#include "support/common.hpp"
#include "support/circuit_reader.hpp"
#include "support/routing_errors.hpp"

#include "cartan/orthogonal.hpp"
#include "routing/router.hpp"

#include <algorithm>
#include <unordered_map>

#include <structmember.h>

using namespace velqor;
using namespace velqor::py;
namespace rt = velqor::routing;

namespace {

// An integer argument element (int or NumPy integer, not bool) or -1 with
// ok == false.
bool integer_value(nb::handle h, long long& out) {
    if (PyBool_Check(h.ptr())) return false;
    PyObject* i = PyNumber_Index(h.ptr());
    if (!i) {
        PyErr_Clear();
        return false;
    }
    out = PyLong_AsLongLong(i);
    Py_DECREF(i);
    if (out == -1 && PyErr_Occurred()) {
        PyErr_Clear();
        return false;
    }
    return true;
}

// The offset of the object slot that member descriptor `descr` reads (a
// plain writable slot holding any object), or -1.
Py_ssize_t object_slot_offset(PyObject* descr, bool writable = false) {
    if (Py_TYPE(descr) != &PyMemberDescr_Type) return -1;
    const PyMemberDef* m = reinterpret_cast<PyMemberDescrObject*>(descr)->d_member;
    if (m->type != T_OBJECT_EX || (writable && (m->flags & READONLY))) return -1;
    return m->offset;
}

// Copies of gate objects placed on other qubits: a new instance of the same
// class with the same slot and instance attributes, only `on_qubits` replaced.
class Cloner {
public:
    // A copy of `gate` on the `count` qubits `on` (new references are taken).
    PyObject* operator()(PyObject* gate, PyObject* const* on, int count) {
        PyTypeObject* t = Py_TYPE(gate);
        if (t != last_type_) {
            auto it = kinds_.find(t);
            if (it == kinds_.end()) it = kinds_.emplace(t, describe(t)).first;
            last_type_ = t;
            last_ = &it->second;
        }
        const Kind& kind = *last_;
        nb::object copy = nb::steal(t->tp_new == PyBaseObject_Type.tp_new ? t->tp_alloc(t, 0) : object_new(t));
        if (!copy.is_valid()) throw nb::python_error();
        for (const nb::object& name : kind.slots) {
            PyObject* v = PyObject_GetAttr(gate, name.ptr());
            if (!v) {  // an unset slot stays unset
                PyErr_Clear();
                continue;
            }
            const int r = PyObject_SetAttr(copy.ptr(), name.ptr(), v);
            Py_DECREF(v);
            if (r != 0) throw nb::python_error();
        }
        if (t->tp_dictoffset != 0) {
            PyObject** src = _PyObject_GetDictPtr(gate);
            if (src && *src) {
                nb::object d = nb::steal(PyDict_Copy(*src));
                if (!d.is_valid() || PyObject_SetAttrString(copy.ptr(), "__dict__", d.ptr()) != 0) throw nb::python_error();
            }
        }
        PyObject* list = PyList_New(count);
        if (!list) throw nb::python_error();
        for (int i = 0; i < count; ++i) {
            Py_INCREF(on[i]);
            PyList_SET_ITEM(list, i, on[i]);
        }
        if (kind.on_qubits_offset >= 0) {  // the slot itself, as its descriptor would set it
            PyObject** field = reinterpret_cast<PyObject**>(reinterpret_cast<char*>(copy.ptr()) + kind.on_qubits_offset);
            Py_XSETREF(*field, list);
        } else {
            const int r = PyObject_SetAttrString(copy.ptr(), "on_qubits", list);
            Py_DECREF(list);
            if (r != 0) throw nb::python_error();
        }
        return copy.release().ptr();
    }

private:
    struct Kind {
        std::vector<nb::object> slots;   // attributes to copy
        Py_ssize_t on_qubits_offset = -1;  // a plain object slot, or -1
    };

    static PyObject* object_new(PyTypeObject* t) {
        static nb::handle f = nb::object(import_attr("builtins", "object").attr("__new__")).release();
        return f(nb::handle(reinterpret_cast<PyObject*>(t))).release().ptr();
    }
    static Kind describe(PyTypeObject* t) {
        Kind kind;
        nb::handle type(reinterpret_cast<PyObject*>(t));
        for (nb::handle cls : type.attr("__mro__")) {
            nb::object s = nb::getattr(cls, "__slots__", nb::none());
            if (s.is_none()) continue;
            if (PyUnicode_Check(s.ptr())) s = nb::make_tuple(s);
            for (nb::handle n : s) {
                const std::string name = nb::cast<std::string>(nb::str(n));
                if (name == "on_qubits" || name == "__dict__" || name == "__weakref__") continue;
                kind.slots.push_back(nb::borrow(n));
            }
        }
        nb::str key("on_qubits");
        PyObject* descr = _PyType_Lookup(t, key.ptr());
        if (descr) kind.on_qubits_offset = object_slot_offset(descr, true);
        return kind;
    }
    std::unordered_map<PyTypeObject*, Kind> kinds_;
    PyTypeObject* last_type_ = nullptr;
    const Kind* last_ = nullptr;
};

// The SWAP written in the circuit's two-qubit basis: the synthesis of the
// SWAP matrix for a cz or iswap basis, made once.
const GateSeq& swap_circuit(TwoQubitType type) {
    static const auto make = [](TwoQubitType t) {
        Mat4 s = Mat4::Zero();
        s(0, 0) = s(1, 2) = s(2, 1) = s(3, 3) = 1.0;
        EntryResult r = kak_entry(s, t);
        return r.seq;
    };
    static const GateSeq cz = make(TwoQubitType::CZ);
    static const GateSeq iswap = make(TwoQubitType::ISWAP);
    return type == TwoQubitType::CZ ? cz : iswap;
}

[[noreturn]] void bad(const std::string& what) { throw nb::value_error(what.c_str()); }

nb::tuple route(nb::handle circuit, nb::handle subgraph, nb::handle logical_to_physical_first_mapping,
                  nb::handle physical_qubit_fidelity) {
    const Kit& k = kit();
    if (!nb::isinstance(circuit, k.QuantumCircuit)) type_fail("circuit", "a QuantumCircuit", circuit);
    if (!physical_qubit_fidelity.is_none() && !PyList_Check(physical_qubit_fidelity.ptr()))
        type_fail("physical_qubit_fidelity", "a list or None", physical_qubit_fidelity);
    if (!PyDict_Check(logical_to_physical_first_mapping.ptr()))
        type_fail("logical_to_physical_first_mapping", "a dict", logical_to_physical_first_mapping);
    nb::object width_obj = circuit.attr("num_qubits");
    if (!PyLong_CheckExact(width_obj.ptr())) type_fail("circuit.num_qubits", "int", width_obj);
    const long width = nb::cast<long>(width_obj);

    // The region: a symmetric 0/1 adjacency matrix on positions 0 .. k-1.
    MatrixArg sub(subgraph, "subgraph");
    if (sub.rows != sub.cols)
        bad("subgraph must be a square matrix, got " + std::to_string(sub.rows) + "x" + std::to_string(sub.cols));
    const int n = int(sub.rows);
    if (n != width)
        bad("subgraph has " + std::to_string(n) + " qubits but the circuit has " + std::to_string(width));
    std::vector<std::vector<int>> adj(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            const bool e = sub.at(i, j) != 0.0;
            if (e != (sub.at(j, i) != 0.0)) bad("subgraph must be symmetric");
            if (e && i != j) adj[size_t(i)].push_back(j);
        }

    // The first mapping: logical 0 .. k-1 to distinct chip qubits; region
    // position = rank of the chip qubit.
    nb::dict mapping = nb::borrow<nb::dict>(logical_to_physical_first_mapping);
    if (long(mapping.size()) != width)
        bad("logical_to_physical_first_mapping must have the keys 0.." + std::to_string(width - 1) + ", got " +
            std::to_string(mapping.size()) + " entries");
    std::vector<long long> chip(static_cast<size_t>(n));
    std::vector<nb::object> chip_obj(static_cast<size_t>(n));
    std::vector<std::uint8_t> seen(static_cast<size_t>(n), 0);
    for (auto [key, value] : mapping) {
        long long l;
        if (!integer_value(key, l) || l < 0 || l >= width || seen[size_t(l)])
            bad("logical_to_physical_first_mapping must have the keys 0.." + std::to_string(width - 1) + ", got " +
                text(nb::repr(key)));
        seen[size_t(l)] = 1;
        long long p;
        if (!integer_value(value, p))
            throw nb::type_error(("physical qubit numbers must be integers, got " + text(nb::repr(value)) + " for logical qubit " +
                                  std::to_string(l)).c_str());
        chip[size_t(l)] = p;
        chip_obj[size_t(l)] = nb::borrow(value);
    }
    std::vector<int> rank(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) rank[size_t(i)] = i;
    std::sort(rank.begin(), rank.end(), [&](int a, int b) { return chip[size_t(a)] < chip[size_t(b)]; });
    std::vector<int> l2p(static_cast<size_t>(n));
    std::vector<nb::object> at_position(static_cast<size_t>(n));
    for (int r = 0; r < n; ++r) {
        const int l = rank[size_t(r)];
        if (r > 0 && chip[size_t(rank[size_t(r - 1)])] == chip[size_t(l)])
            bad("logical_to_physical_first_mapping maps two logical qubits to the chip qubit " + std::to_string(chip[size_t(l)]));
        l2p[size_t(l)] = r;
        at_position[size_t(r)] = chip_obj[size_t(l)];
    }

    std::vector<nb::object> gates;
    FlatCircuit fc = read_flat_circuit(circuit, gates);
    fc.num_qubits = n;
    // The basis of the inserted SWAPs: the circuit's own two-qubit gate when
    // it uses cz only or iswap only, cx otherwise.
    int kinds = 0, two_qubit_id = -1;
    {
        std::vector<std::uint8_t> counted(fc.names.size(), 0);
        for (size_t i = 0; i < fc.size(); ++i)
            if (fc.arity(i) == 2 && !counted[size_t(fc.name_id[i])]) {
                counted[size_t(fc.name_id[i])] = 1;
                ++kinds;
                two_qubit_id = fc.name_id[i];
            }
    }
    const std::string basis = kinds == 1 ? fc.names[size_t(two_qubit_id)] : "cx";

    const rt::RouteResult res = routing_call(
        [&] {
            nb::gil_scoped_release release;
            return rt::route_circuit(fc, rt::Coupling(adj), rt::placement_of(l2p));
        },
        &fc);

    nb::object reg = k.QuantumRegister(n);
    nb::object qc = k.QuantumCircuit(nb::arg("num_qubits") = n, nb::arg("qreg") = reg);
    std::vector<nb::object> qubits;
    for (int i = 0; i < n; ++i) qubits.push_back(reg[i]);
    GcPause pause;
    Cloner clone;
    const GateSeq* swap_seq = nullptr;
    if (basis == "cz") swap_seq = &swap_circuit(TwoQubitType::CZ);
    else if (basis == "iswap") swap_seq = &swap_circuit(TwoQubitType::ISWAP);
    if (swap_seq) {
        // SWAPs in the circuit's own basis, appended gate by gate
        nb::object data = qc.attr("data");
        for (const rt::Placed& p : res.out) {
            if (p.gate < 0) {
                append_gates(qc, *swap_seq, {qubits[size_t(p.p0)], qubits[size_t(p.p1)]});
                continue;
            }
            PyObject* on[2] = {qubits[size_t(p.p0)].ptr(), p.p1 != rt::Physical::none ? qubits[size_t(p.p1)].ptr() : nullptr};
            nb::object g = nb::steal(clone(gates[size_t(p.gate)].ptr(), on, p.p1 != rt::Physical::none ? 2 : 1));
            if (PyList_Append(data.ptr(), g.ptr()) != 0) throw nb::python_error();
        }
    } else {
        // SWAPs as three cx gates, copies of one cx made by its class; the
        // gate list is filled in one go
        nb::object cx;
        if (n >= 2) cx = k.CX(qubits[0], qubits[1]);
        nb::object out = nb::steal(PyList_New(Py_ssize_t(res.out.size() + 2 * size_t(res.swaps))));
        if (!out.is_valid()) throw nb::python_error();
        Py_ssize_t w = 0;
        for (const rt::Placed& p : res.out) {
            PyObject* a = qubits[size_t(p.p0)].ptr();
            PyObject* b = p.p1 != rt::Physical::none ? qubits[size_t(p.p1)].ptr() : nullptr;
            if (p.gate >= 0) {
                PyObject* on[2] = {a, b};
                PyList_SET_ITEM(out.ptr(), w++, clone(gates[size_t(p.gate)].ptr(), on, b ? 2 : 1));
                continue;
            }
            PyObject* ab[2] = {a, b};
            PyObject* ba[2] = {b, a};
            PyList_SET_ITEM(out.ptr(), w++, clone(cx.ptr(), ab, 2));
            PyList_SET_ITEM(out.ptr(), w++, clone(cx.ptr(), ba, 2));
            PyList_SET_ITEM(out.ptr(), w++, clone(cx.ptr(), ab, 2));
        }
        nb::object data = qc.attr("data");
        if (PyList_SetSlice(data.ptr(), PY_SSIZE_T_MAX, PY_SSIZE_T_MAX, out.ptr()) != 0) throw nb::python_error();
    }
    nb::dict final_mapping;
    for (int l = 0; l < n; ++l) final_mapping[nb::int_(l)] = at_position[size_t(res.final_l2p[rt::Logical(l)])];
    nb::setattr(qc, "final_mapping", final_mapping);
    return nb::make_tuple(qc, final_mapping);
}

}  // namespace

NB_MODULE(routing_step, m) {
    m.def("routing", &route, nb::arg("circuit").none(), nb::arg("subgraph").none(),
          nb::arg("logical_to_physical_first_mapping").none(), nb::arg("physical_qubit_fidelity").none() = nb::none(),
          nb::sig("def routing(circuit, subgraph, logical_to_physical_first_mapping, physical_qubit_fidelity=None) "
                  "-> typing.Tuple[QuantumCircuit, typing.Dict[int, int]]"),
          "Route a circuit of one- and two-qubit gates on a region of a chip.\n\n"
          "subgraph is the region's k x k adjacency matrix (rows in ascending chip-qubit order),\n"
          "logical_to_physical_first_mapping maps the logical qubits 0..k-1 to distinct chip qubits.\n"
          "Returns (routed circuit on the positions 0..k-1, final mapping logical -> chip qubit);\n"
          "the routed circuit also carries the final mapping as its attribute final_mapping.\n"
          "physical_qubit_fidelity is accepted and not used.");
}
