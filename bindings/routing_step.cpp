// routing_step: the kit's routing step.  Reads the circuit once into the
// flat form, routes it on the region's coupling graph with the router core
// and builds the routed circuit on the region's positions 0 .. k-1.
#include "support/common.hpp"
#include "support/circuit_reader.hpp"
#include "support/routing_errors.hpp"

#include "cartan/orthogonal.hpp"
#include "routing/router.hpp"

#include <algorithm>
#include <memory>
#include <unordered_map>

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

// Copies of kit gates placed on other qubits: a new instance of the gate's
// class, made by object.__new__ (its __init__ is not run), holding every slot
// of the original (each member descriptor of the class and its bases, private
// names included) and a copy of its instance dictionary, with `on_qubits`
// replaced.  A class names in `_qubit_slots` its other attributes that name
// qubits of `on_qubits` (a qubit, a list or tuple of them, or a gate on some
// of them): the copy maps these as `on_qubits` is mapped, position by
// position, and a gate held there is copied the same way, not shared.  The
// qubits named there are found through a map of the gate's qubits made once
// per gate (QubitMap), so a copy takes time in proportion to the qubits it
// moves, however many the gate has or however deep its gates are held.
//
// Storage is copied, not attributes re-assigned: slots through their member
// descriptors, the dictionary and the named attributes by the generic rules,
// so a class's own __setattr__ is not run.  Every step is a call of the
// host's public interface, which checks that a descriptor fits the object, so
// a descriptor of another class put on a gate class ends in a TypeError.
//
// One copier serves one call; what it learns of each class is kept for later
// calls and checked again, once per call, against the class's `__mro__`, its
// `on_qubits` and its `_qubit_slots`.
class GateCopier {
public:
    // A copy of `gate` on the qubits of `on`, a new list that the copy keeps.
    nb::object operator()(nb::handle gate, nb::handle on) { return copy_of(gate, on, nullptr); }

    // The same, on the `count` qubits `on`.
    nb::object operator()(nb::handle gate, PyObject* const* on, int count) {
        nb::object list = nb::steal(PyList_New(count));
        if (!list.is_valid()) throw nb::python_error();
        for (int i = 0; i < count; ++i) PyList_SET_ITEM(list.ptr(), i, nb::handle(on[i]).inc_ref().ptr());
        return (*this)(gate, list);
    }

private:
    // The copy of `gate` on `on`.  `from`, when given, holds the qubits `on`
    // was mapped from, each found as the very object of a distinct qubit of
    // the gate that holds this one: while `gate`'s own qubits are these
    // objects, no two of them are equal, which spares the test.
    nb::object copy_of(nb::handle gate, nb::handle on, const std::vector<nb::object>* from) {
        RecursionGuard guard;
        Nesting nesting(depth_);
        const Kind& kind = kind_of(Py_TYPE(gate.ptr()));
        nb::handle type = kind.facts.type;
        nb::object copy = nb::steal(kind.plain_new ? PyBaseObject_Type.tp_new(kind.type(), empty_tuple().ptr(), nullptr)
                                                   : PyObject_CallOneArg(object_new().ptr(), type.ptr()));
        if (!copy.is_valid()) throw nb::python_error();
        for (const nb::object& slot : kind.slots) {
            nb::object v = nb::steal(PyMemberDescr_Type.tp_descr_get(slot.ptr(), gate.ptr(), type.ptr()));
            if (!v.is_valid()) {
                if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw nb::python_error();
                PyErr_Clear();  // an unset slot stays unset
                continue;
            }
            slot_set(slot, copy, v);
        }
        if (kind.has_dict) {
            nb::object d = nb::steal(PyObject_GenericGetDict(gate.ptr(), nullptr));
            if (!d.is_valid()) throw nb::python_error();
            if (!PyDict_Check(d.ptr()) || PyDict_GET_SIZE(d.ptr()) > 0) {
                nb::object mine = nb::steal(PyDict_Check(d.ptr()) ? PyDict_Copy(d.ptr()) : nullptr);
                if (!mine.is_valid() || PyObject_GenericSetDict(copy.ptr(), mine.ptr(), nullptr) != 0)
                    throw nb::python_error();
            }
        }
        if (kind.on_qubits.is_valid()) slot_set(kind.on_qubits, copy, on);
        else if (PyObject_GenericSetAttr(copy.ptr(), on_qubits_name().ptr(), on.ptr()) != 0) throw nb::python_error();
        if (!kind.qubit_slots.empty()) map_qubit_slots(kind, gate, copy, on, from);
        return copy;
    }

    // What a description of a class was made from (each held).
    struct Facts {
        nb::object type, mro, on_qubits, qubit_slots;
        explicit Facts(PyTypeObject* t) : type(nb::borrow(reinterpret_cast<PyObject*>(t))) {
            mro = nb::getattr(type, "__mro__");
            on_qubits = nb::getattr(type, on_qubits_name(), nb::none());
            qubit_slots = nb::getattr(type, "_qubit_slots", nb::tuple());
        }
        bool operator==(const Facts& o) const {
            return type.is(o.type) && mro.is(o.mro) && on_qubits.is(o.on_qubits) && qubit_slots.is(o.qubit_slots);
        }
    };
    struct Kind {
        explicit Kind(Facts f) : facts(std::move(f)) {}
        PyTypeObject* type() const { return reinterpret_cast<PyTypeObject*>(facts.type.ptr()); }
        Facts facts;
        bool plain_new = false;               // object's own __new__, called directly
        bool has_dict = false;                // instances have a __dict__
        std::vector<nb::object> slots;        // member descriptors copied as they are
        nb::object on_qubits;                 // the member descriptor of `on_qubits`, or null: set by name
        std::vector<nb::object> qubit_slots;  // names from `_qubit_slots`
    };
    using Kinds = std::unordered_map<PyTypeObject*, std::shared_ptr<const Kind>>;

    struct RecursionGuard {
        RecursionGuard() {
            if (Py_EnterRecursiveCall(" while copying a gate")) throw nb::python_error();
        }
        ~RecursionGuard() { Py_LeaveRecursiveCall(); }
    };

    // Gates held by gates are copied by recursion, each level a few native
    // frames: the host's recursion limit, which may be set high, does not
    // bound the native stack, so the nesting has a bound of its own.
    static constexpr int kMaxNesting = 256;
    struct Nesting {
        int& depth;
        explicit Nesting(int& d) : depth(d) {
            if (depth >= kMaxNesting) {
                PyErr_SetString(PyExc_RecursionError, "gates held by gates are nested too deeply to copy");
                throw nb::python_error();
            }
            ++depth;
        }
        ~Nesting() { --depth; }
    };

    static nb::handle empty_tuple() {
        static nb::handle t = nb::tuple().release();
        return t;
    }
    static nb::handle object_new() {
        static nb::handle f = nb::object(import_attr("builtins", "object").attr("__new__")).release();
        return f;
    }
    static nb::handle on_qubits_name() {
        static nb::handle s = nb::steal(PyUnicode_InternFromString("on_qubits")).release();
        return s;
    }
    static nb::object generic_get(nb::handle obj, nb::handle name) {
        nb::object v = nb::steal(PyObject_GenericGetAttr(obj.ptr(), name.ptr()));
        if (!v.is_valid()) throw nb::python_error();
        return v;
    }
    static void slot_set(nb::handle slot, nb::handle obj, nb::handle value) {
        if (PyMemberDescr_Type.tp_descr_set(slot.ptr(), obj.ptr(), value.ptr()) != 0) throw nb::python_error();
    }

    const Kind& kind_of(PyTypeObject* t) {
        if (t == last_type_) return *last_;
        auto it = mine_.find(t);
        if (it == mine_.end()) it = mine_.emplace(t, known_kind(t)).first;
        last_type_ = t;
        last_ = it->second.get();
        return *last_;
    }

    // The kept description of t while the class still matches it, else a new one.
    static std::shared_ptr<const Kind> known_kind(PyTypeObject* t) {
        static Kinds* known = new Kinds();  // kept for the process; each entry holds its class
        Facts now(t);
        auto it = known->find(t);
        if (it != known->end() && it->second->facts == now) return it->second;
        std::shared_ptr<const Kind> kind = describe(std::move(now));
        if (known->size() >= 256) known->clear();  // classes made on the fly are not kept for ever
        (*known)[t] = kind;
        return kind;
    }

    static std::shared_ptr<const Kind> describe(Facts facts) {
        auto kind = std::make_shared<Kind>(std::move(facts));
        PyTypeObject* t = kind->type();
        kind->plain_new = t->tp_new == PyBaseObject_Type.tp_new;
        for (nb::handle cls : kind->facts.mro) {
            if (!PyType_Check(cls.ptr()) ||
                !(PyType_GetFlags(reinterpret_cast<PyTypeObject*>(cls.ptr())) & Py_TPFLAGS_HEAPTYPE))
                continue;  // built-in classes hold no slots of a gate
            nb::object items = nb::steal(PyMapping_Items(nb::getattr(cls, "__dict__").ptr()));
            if (!items.is_valid()) throw nb::python_error();
            for (nb::handle item : items) {
                nb::handle d = PyTuple_GET_ITEM(item.ptr(), 1);
                if (!Py_IS_TYPE(d.ptr(), &PyMemberDescr_Type)) continue;
                auto same = [&](const nb::object& s) { return s.is(d); };
                if (std::none_of(kind->slots.begin(), kind->slots.end(), same)) kind->slots.push_back(nb::borrow(d));
            }
        }
        // `on_qubits` as the class resolves it: one of the slots, or set by name.
        auto on = std::find_if(kind->slots.begin(), kind->slots.end(),
                               [&](const nb::object& s) { return s.is(kind->facts.on_qubits); });
        if (on != kind->slots.end()) {
            kind->on_qubits = *on;
            kind->slots.erase(on);
        }
        nb::object dict_offset = nb::getattr(kind->facts.type, "__dictoffset__", nb::int_(0));
        const int has_dict = PyObject_IsTrue(dict_offset.ptr());
        if (has_dict < 0) throw nb::python_error();
        kind->has_dict = has_dict == 1;
        nb::handle names = kind->facts.qubit_slots;
        if (!PyTuple_Check(names.ptr())) type_fail("_qubit_slots", "a tuple of attribute names", names);
        for (nb::handle n : names) {
            if (!PyUnicode_Check(n.ptr())) type_fail("_qubit_slots", "a tuple of attribute names", names);
            kind->qubit_slots.push_back(nb::borrow(n));
        }
        return kind;
    }

    // Where each qubit of a gate goes in its copy: old[k] (a qubit of the
    // gate's on_qubits) to on[k], for the first k whose old qubit is the
    // qubit asked for or equal to it.  A few qubits are searched in turn;
    // more are found through a map from each qubit object to its first
    // position and, for qubits that are not the very objects of on_qubits, a
    // dictionary keyed by the qubits themselves (they hash and compare like
    // their index), each made once, when first needed.  A qubit that cannot
    // be hashed, or that the dictionary does not hold, is searched for in
    // turn, as is every qubit when the dictionary cannot be made.
    class QubitMap {
    public:
        // `distinct`: no two of old's qubits are equal unless they are the same object.
        QubitMap(nb::handle old, nb::handle on, bool distinct)
            : n_(size_t(PyList_GET_SIZE(old.ptr()))), distinct_(distinct), trusted_(distinct) {
            if (n_ > kSearched) big_.resize(2 * n_);
            old_ = n_ > kSearched ? big_.data() : small_;
            new_ = old_ + n_;
            for (size_t k = 0; k < n_; ++k) {
                old_[k] = nb::borrow(PyList_GET_ITEM(old.ptr(), Py_ssize_t(k)));
                new_[k] = nb::borrow(PyList_GET_ITEM(on.ptr(), Py_ssize_t(k)));
            }
        }
        QubitMap(const QubitMap&) = delete;
        QubitMap& operator=(const QubitMap&) = delete;

        // Whether qubits are found otherwise than by a search in turn.
        bool mapped() const { return n_ > kSearched; }

        // The qubit of the copy standing for q; `found` tells whether q was
        // found as the very object of a qubit of a distinct on_qubits.
        nb::object operator()(nb::handle q, nb::handle name, bool& found) {
            found = false;
            if (!mapped()) return search(q, name);
            if (!indexed_) index();
            if (distinct_) {
                auto it = first_.find(q.ptr());
                if (it != first_.end()) {
                    found = true;
                    return new_[it->second];
                }
            }
            if (!dict_.is_valid() && !dict_failed_) make_dict();
            if (dict_.is_valid()) {
                PyObject* at = PyDict_GetItemWithError(dict_.ptr(), q.ptr());  // borrowed
                if (at != nullptr) {
                    const Py_ssize_t k = PyLong_AsSsize_t(at);
                    if (k >= 0 && size_t(k) < n_) return new_[size_t(k)];
                }
                if (PyErr_Occurred()) unless_ordinary_error();
            }
            return search(q, name);
        }

    private:
        static constexpr size_t kSearched = 8;  // up to this many qubits, a search in turn

        // Qubit objects to their first positions.  A repeated object means
        // the qubits are not distinct; else, unless the caller said so, the
        // dictionary tells.
        void index() {
            indexed_ = true;
            first_.reserve(n_);
            bool repeated = false;
            for (size_t k = 0; k < n_; ++k)
                if (!first_.emplace(old_[k].ptr(), k).second) repeated = true;
            if (repeated) distinct_ = false;
            else if (!trusted_) make_dict();
        }

        void make_dict() {
            nb::object d = nb::steal(PyDict_New());
            if (!d.is_valid()) throw nb::python_error();
            bool repeated = false;
            for (size_t k = 0; k < n_; ++k) {
                nb::object pos = nb::steal(PyLong_FromSsize_t(Py_ssize_t(k)));
                if (!pos.is_valid()) throw nb::python_error();
                PyObject* kept = PyDict_SetDefault(d.ptr(), old_[k].ptr(), pos.ptr());  // borrowed
                if (kept == nullptr) {
                    unless_ordinary_error();
                    dict_failed_ = true;
                    return;
                }
                if (kept != pos.ptr()) repeated = true;
            }
            dict_ = std::move(d);
            if (!trusted_) distinct_ = !repeated;
        }

        // The copy's qubit for q found by comparing q with old's qubits in turn.
        nb::object search(nb::handle q, nb::handle name) const {
            for (size_t k = 0; k < n_; ++k) {
                PyObject* o = old_[k].ptr();
                const int same = o == q.ptr() ? 1 : PyObject_RichCompareBool(o, q.ptr(), Py_EQ);
                if (same < 0) throw nb::python_error();
                if (same) return new_[k];
            }
            throw nb::value_error(("the gate's " + text(name) + " names " + text(nb::repr(q)) +
                                   ", which is not among its on_qubits")
                                      .c_str());
        }

        // A qubit's hash or comparison raised: an error of the ordinary kind
        // leaves the search in turn, any other goes on.
        static void unless_ordinary_error() {
            if (!PyErr_ExceptionMatches(PyExc_Exception)) throw nb::python_error();
            PyErr_Clear();
        }

        const size_t n_;
        nb::object small_[2 * kSearched];  // old's and on's qubits when few, else
        std::vector<nb::object> big_;      // here
        nb::object *old_, *new_;
        std::unordered_map<PyObject*, size_t> first_;  // qubit object -> its first position
        nb::object dict_;                              // qubit -> its first position (of its equals)
        bool distinct_;        // no two qubits equal: a qubit found as an object is found
        const bool trusted_;   // distinct as the caller said, not as the dictionary found
        bool indexed_ = false, dict_failed_ = false;
    };

    // The attributes named in `_qubit_slots` moved from gate's qubits to
    // `on`.  `from` as for copy_of.
    void map_qubit_slots(const Kind& kind, nb::handle gate, nb::handle copy, nb::handle on,
                         const std::vector<nb::object>* from) {
        nb::object old = nb::steal(PySequence_List(generic_get(gate, on_qubits_name()).ptr()));
        if (!old.is_valid()) throw nb::python_error();
        const Py_ssize_t n = PyList_GET_SIZE(old.ptr());
        if (PyList_GET_SIZE(on.ptr()) != n)
            throw nb::value_error(("a copy of this gate needs " + std::to_string(n) + " qubits, got " +
                                   std::to_string(PyList_GET_SIZE(on.ptr())))
                                      .c_str());
        // The gate's qubits are the objects its holder's copy found: distinct.
        bool distinct = from != nullptr && from->size() == size_t(n);
        for (Py_ssize_t k = 0; distinct && k < n; ++k)
            distinct = (*from)[size_t(k)].ptr() == PyList_GET_ITEM(old.ptr(), k);
        QubitMap moved(old, on, distinct);
        bool found;
        auto moved_list = [&](nb::handle qubits, nb::handle name, std::vector<nb::object>* source) {
            nb::object list = nb::steal(PyList_New(0));
            if (!list.is_valid()) throw nb::python_error();
            bool all_found = true;
            for (nb::handle q : qubits) {
                if (PyList_Append(list.ptr(), moved(q, name, found).ptr()) != 0) throw nb::python_error();
                all_found = all_found && found;
                if (source) source->push_back(nb::borrow(q));
            }
            if (source && !all_found) source->clear();
            return list;
        };
        static nb::handle gate_class = import_attr("Velqor.gate.instruction", "Gate");
        for (const nb::object& name : kind.qubit_slots) {
            nb::object v = nb::steal(PyObject_GenericGetAttr(copy.ptr(), name.ptr()));
            if (!v.is_valid()) {
                if (!PyErr_ExceptionMatches(PyExc_AttributeError)) throw nb::python_error();
                PyErr_Clear();  // unset: nothing to move
                continue;
            }
            nb::object mapped;
            if (nb::isinstance(v, gate_class)) {
                // the held gate's qubits, each found as the very object of a
                // qubit here, are passed on as such
                std::vector<nb::object> source;
                nb::object list = moved_list(generic_get(v, on_qubits_name()), name, moved.mapped() ? &source : nullptr);
                mapped = copy_of(v, list, source.empty() ? nullptr : &source);
            } else if (PyList_Check(v.ptr())) {
                mapped = moved_list(v, name, nullptr);
            } else if (PyTuple_Check(v.ptr())) {
                mapped = nb::steal(PyList_AsTuple(moved_list(v, name, nullptr).ptr()));
                if (!mapped.is_valid()) throw nb::python_error();
            } else {
                mapped = moved(v, name, found);
            }
            if (PyObject_GenericSetAttr(copy.ptr(), name.ptr(), mapped.ptr()) != 0) throw nb::python_error();
        }
    }

    Kinds mine_;  // the classes met in this call
    int depth_ = 0;  // gates being copied, one inside the other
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
            const cd v = sub.at(i, j);
            if (v != 0.0 && v != 1.0)
                bad("subgraph must hold only 0 and 1, got " + text(nb::object(subgraph[nb::make_tuple(i, j)])) +
                    " at [" + std::to_string(i) + ", " + std::to_string(j) + "]");
            const bool e = v != 0.0;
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
    for (const auto& [key, value] : dict_items(mapping)) {  // (a key's __index__ may change the dict)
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

    // The qubits marked for measurement (logical qubit numbers, in the
    // circuit's order); the routed circuit marks where each one ends.
    std::vector<long> measured;
    nb::object marks = nb::getattr(circuit, "measured", nb::none());
    if (!marks.is_none())
        for (nb::handle q : marks) {
            const long l = qubit_index(q);
            if (l < 0 || l >= width)
                bad("circuit.measured names qubit " + std::to_string(l) + ", but the circuit has qubits 0.." +
                    std::to_string(width - 1));
            measured.push_back(l);
        }
    nb::object name = nb::getattr(circuit, "name", nb::none());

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
    GateCopier clone;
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
            nb::object g = clone(gates[size_t(p.gate)], on, p.p1 != rt::Physical::none ? 2 : 1);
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
                PyList_SET_ITEM(out.ptr(), w++, clone(gates[size_t(p.gate)], on, b ? 2 : 1).release().ptr());
                continue;
            }
            PyObject* ab[2] = {a, b};
            PyObject* ba[2] = {b, a};
            PyList_SET_ITEM(out.ptr(), w++, clone(cx, ab, 2).release().ptr());
            PyList_SET_ITEM(out.ptr(), w++, clone(cx, ba, 2).release().ptr());
            PyList_SET_ITEM(out.ptr(), w++, clone(cx, ab, 2).release().ptr());
        }
        nb::object data = qc.attr("data");
        if (PyList_SetSlice(data.ptr(), PY_SSIZE_T_MAX, PY_SSIZE_T_MAX, out.ptr()) != 0) throw nb::python_error();
    }
    nb::dict final_mapping;
    for (int l = 0; l < n; ++l) final_mapping[nb::int_(l)] = at_position[size_t(res.final_l2p[rt::Logical(l)])];
    nb::setattr(qc, "final_mapping", final_mapping);
    nb::list routed_marks;
    for (long l : measured) routed_marks.append(int(res.final_l2p[rt::Logical(l)]));
    nb::setattr(qc, "measured", routed_marks);
    nb::setattr(qc, "name", name);
    return nb::make_tuple(qc, final_mapping);
}

// A copy of a kit gate on the given qubits, as the routing step makes it.
nb::object clone_gate(nb::handle gate, nb::handle on_qubits) {
    nb::object on = nb::steal(PySequence_List(on_qubits.ptr()));
    if (!on.is_valid()) throw nb::python_error();
    GateCopier copy;
    return copy(gate, on);
}

}  // namespace

NB_MODULE(routing_step, m) {
    m.def("clone_gate", &clone_gate, nb::arg("gate").none(), nb::arg("on_qubits").none(),
          "A copy of a kit gate on the qubits on_qubits (a new list of them, in the order of the gate's own).\n\n"
          "The copy is made without running the class's __init__ or __setattr__; it holds every slot of the gate\n"
          "and a copy of its instance dictionary.  Attributes named in the class's _qubit_slots (qubits, lists\n"
          "of qubits or gates on qubits of on_qubits) are moved onto the new qubits position by position; a gate\n"
          "held there is copied the same way.");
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
