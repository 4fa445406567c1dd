// layer_planner: the layer scheduler.  The circuit is read once into walk
// records; the per-qubit sequences and the layers are built by the core
// (src/schedule), and the tables handed back hold the caller's gate objects.
#include "support/common.hpp"
#include "support/duration_table.hpp"

#include <climits>
#include <unordered_map>

#include "schedule/layers.hpp"

using namespace velqor;
using namespace velqor::py;
using velqor::schedule::Element;
using velqor::schedule::Sequences;
using velqor::schedule::Time;
using velqor::schedule::WalkGate;

namespace {

// Set once when the module is imported, from the kit's QuantumCircuit class; schedule_with_layer
// tests circuits against it with isinstance.
nb::handle quantum_circuit_type;

// The key goes inside a one-element tuple so that a key which is itself a tuple is reported whole
// rather than unpacked into the KeyError's arguments.
[[noreturn]] void raise_key_error(nb::handle key) {
    PyErr_SetObject(PyExc_KeyError, nb::make_tuple(key).ptr());
    throw nb::python_error();
}

// Looked up on each call; used for print and max.
nb::object builtin(const char* name) { return nb::module_::import_("builtins").attr(name); }

// The scheduler's name of a gate: "SQRT_X" (one qubit) is "sx", "CNOT" (two
// qubits) is "cx", any other name is lower-cased.
nb::object normalized_name(nb::handle name, int arity) {
    // The special name depends on arity, so a one-qubit "CNOT" only becomes "cnot" and a two-qubit
    // "SQRT_X" becomes "sqrt_x".
    const char* special = arity == 1 ? "SQRT_X" : "CNOT";
    // A name that is not a str skips the comparison and must have its own lower() method.
    if (PyUnicode_Check(name.ptr()) && PyUnicode_CompareWithASCIIString(name.ptr(), special) == 0)
        return nb::str(arity == 1 ? "sx" : "cx");
    return name.attr("lower")();
}

// A duration as a Time: integers stay integers (exactly up to 2^53), any
// other real number is a float.
Time to_time(nb::handle v, int src) {
    // Example: 60 is within 2^53 and becomes an exact integer entry; 2**60 is outside and becomes
    // a float entry. An int too large even for long long also takes the float path, where
    // PyLong_AsDouble may raise.
    if (PyLong_Check(v.ptr())) {
        int overflow = 0;
        const long long x = PyLong_AsLongLongAndOverflow(v.ptr(), &overflow);
        // -1 is also a valid result, so only a pending error marks a failure.
        if (x == -1 && PyErr_Occurred()) throw nb::python_error();
        if (!overflow && x <= (1LL << 53) && x >= -(1LL << 53)) return Time::entry(double(x), true, src);
        const double d = PyLong_AsDouble(v.ptr());
        if (d == -1.0 && PyErr_Occurred()) throw nb::python_error();
        return Time::entry(d, false, src);
    }
    // Floats and other non-int reals go through real_arg and are never marked as integers.
    return Time::entry(real_arg(v), false, src);
}

// Ints pass through to_time with src -1 so that large ints are converted exactly as table entries
// are.
double real_value(nb::handle v) { return PyLong_Check(v.ptr()) ? to_time(v, -1).v : real_arg(v); }

// The smallest duration that is not zero, as min() over the table's values.
double min_nonzero_duration(nb::handle duration) {
    // Values are compared with Python's != against int 0, so 0.0 and False are skipped too. With
    // {'rz': 0.0, 'sx': 20.0, 'cx': 60.0} the result is 20.0. A table that is empty or all zero
    // raises the same ValueError that min() on an empty sequence would.
    bool found = false;
    double best = 0.0;
    nb::object zero = nb::int_(0);
    for (const auto& [key, value] : dict_items(duration)) {
        const int ne = PyObject_RichCompareBool(value.ptr(), zero.ptr(), Py_NE);
        if (ne < 0) throw nb::python_error();
        if (!ne) continue;
        const double v = real_value(value);
        if (!found || v < best) best = v;
        found = true;
    }
    if (!found) throw nb::value_error("min() iterable argument is empty");
    return best;
}

// Duration entries looked up by gate name; every distinct name object is
// normalised and looked up once per call.
class Durations {
public:
    explicit Durations(nb::handle table) : table_(table) {}

    // cache_[0] serves arity 1 and cache_[1] arity 2, so arity must be 1 or 2; one name object is
    // normalised separately per arity because the SQRT_X/CNOT rule depends on it.
    int id_of(nb::handle name, int arity) {
        auto& cache = cache_[arity - 1];
        auto it = cache.find(name.ptr());
        if (it != cache.end()) return it->second;
        nb::object key = normalized_name(name, arity);
        // The value is borrowed from the table. A normalised name that is missing raises KeyError
        // with that normalised key, e.g. KeyError('h') for a gate named "H".
        PyObject* v = PyDict_GetItemWithError(table_.ptr(), key.ptr());
        if (!v) {
            if (PyErr_Occurred()) throw nb::python_error();
            raise_key_error(key);
        }
        // An id indexes times_ and values_ together, and the Time keeps the id as src, so
        // to_python can hand back the caller's own table object.
        const int id = int(times_.size());
        values_.push_back(nb::borrow(v));
        times_.push_back(to_time(v, id));
        // Holding the name object keeps its address from being reused by another object while it
        // serves as a cache key.
        names_.push_back(nb::borrow(name));
        cache.emplace(name.ptr(), id);
        return id;
    }
    const std::vector<Time>& times() const { return times_; }

    // A time with no table entry (negative src) is rebuilt: an int when marked integral, otherwise
    // a float.
    nb::object to_python(const Time& t) const {
        if (t.src >= 0) return values_[size_t(t.src)];
        if (t.is_int) return nb::steal(PyLong_FromLongLong((long long)t.v));
        return nb::float_(t.v);
    }

private:
    nb::handle table_;
    std::unordered_map<PyObject*, int> cache_[2];
    std::vector<nb::object> names_, values_;  // kept alive: the cache is keyed by address
    std::vector<Time> times_;
};

// Qubit objects to their index(), each object asked once per call.
class QubitIndex {
public:
    // n is the qubit count; every accepted index lies in [0, n).
    explicit QubitIndex(long n) : n_(n) {}
    // The index of q, a qubit of gate number `pos`.
    int operator()(nb::handle q, std::size_t pos, nb::handle gate) {
        auto it = cache_.find(q.ptr());
        if (it != cache_.end()) return it->second;
        static const char* rule = "a qubit has an index() method that returns its integer index";
        // str and bytes are refused before qubit_number is tried.
        if (PyUnicode_Check(q.ptr()) || PyBytes_Check(q.ptr())) not_a_qubit(q, pos, gate, rule);
        nb::object idx;
        try {
            // A TypeError from qubit_number is restored as the pending exception just before
            // not_a_qubit raises its own error; any other error propagates unchanged.
            idx = qubit_number(q);
        } catch (nb::python_error& e) {
            if (!e.matches(PyExc_TypeError)) throw;
            e.restore();  // the cause of the refusal
            not_a_qubit(q, pos, gate, rule);
        }
        int overflow = 0;
        // A non-int index, one that overflows long, a negative one or one at or past n raises
        // KeyError with the index object; with n = 3, an index of 3 gives KeyError(3).
        const long v = PyLong_Check(idx.ptr()) ? PyLong_AsLongAndOverflow(idx.ptr(), &overflow) : -1;
        if (!PyLong_Check(idx.ptr()) || overflow || v < 0 || v >= n_) raise_key_error(idx);
        // Holding q keeps its address valid as a cache key for the rest of the call.
        held_.push_back(nb::borrow(q));
        cache_.emplace(q.ptr(), int(v));
        return int(v);
    }

private:
    long n_;
    std::unordered_map<PyObject*, int> cache_;
    std::vector<nb::object> held_;
};

// Returns 1 or 2, or 0 for any other qubit count; a 0 record still occupies a position in the
// walk. An exact int takes the fast path; anything else is compared with ==, so 2.0 gives 2 and
// True gives 1.
int gate_arity(nb::handle g) {
    nb::object nq = g.attr("num_qubits");
    if (PyLong_CheckExact(nq.ptr())) {
        int overflow = 0;
        const long v = PyLong_AsLongAndOverflow(nq.ptr(), &overflow);
        return overflow ? 0 : (v == 1 ? 1 : v == 2 ? 2 : 0);
    }
    for (int k : {1, 2}) {
        const int eq = PyObject_RichCompareBool(nq.ptr(), nb::int_(k).ptr(), Py_EQ);
        if (eq < 0) throw nb::python_error();
        if (eq) return k;
    }
    return 0;
}

// An exact int is required. Values above INT_MAX raise ValueError, while negative values,
// including negative overflow, become 0 qubits.
long qubit_count(nb::handle qubit_num) {
    require_exact_int(qubit_num, "qubit_num");
    int overflow = 0;
    const long n = PyLong_AsLongAndOverflow(qubit_num.ptr(), &overflow);
    if (overflow > 0 || n > INT_MAX) throw nb::value_error("qubit_num is too large");
    return overflow < 0 ? 0 : std::max(n, 0L);
}

// Phase 1 on a circuit: the sequences, with the gate objects (by id) in `gates`.
struct Walked {
    // gates is indexed by record number, which is the gate's position in the circuit, so the gate
    // ids in seq's elements index into it directly.
    Sequences seq;
    std::vector<nb::object> gates;
};

// For each gate, the duration lookup runs before the qubits are indexed, so an unknown gate name
// raises KeyError before a bad qubit is reported. Record positions (records.size()) are passed to
// index for its error messages.
Walked walk_circuit(nb::handle circuit, long n, Durations& durations) {
    QubitIndex index(n);
    Walked w;
    std::vector<WalkGate> records;
    for (nb::handle g : circuit) {
        WalkGate r;
        r.kind = gate_arity(g);
        if (r.kind != 0) {
            r.duration = durations.id_of(nb::object(g.attr("name")), r.kind);
            nb::object on = g.attr("on_qubits");
            r.q0 = index(nb::object(on[nb::int_(0)]), records.size(), g);
            if (r.kind == 2) {
                r.q1 = index(nb::object(on[nb::int_(1)]), records.size(), g);
                // on_qubits must be an exact list, checked only after both indices have been read.
                require_exact_list(on, "double_qubit");
            }
        }
        // Every gate gets a record and a held object, including arity-0 gates, so record number
        // and position in gates stay aligned.
        records.push_back(r);
        w.gates.push_back(nb::borrow(g));
    }
    w.seq = schedule::build_sequences(int(n), records, durations.times());
    return w;
}

// {qubit: [[time, depth, gate, ...], ...]} of the walked sequences.
nb::dict sequences_to_dict(const Walked& w, const Durations& durations) {
    // Garbage collection is paused while the many small lists are created.
    GcPause pause;
    nb::dict out;
    for (size_t q = 0; q < w.seq.size(); ++q) {
        nb::list elements;
        for (const Element& e : w.seq[q]) {
            nb::list el;
            el.append(durations.to_python(e.time));
            el.append(nb::steal(PyLong_FromLongLong((long long)e.depth)));
            for (int g : e.gates) el.append(w.gates[size_t(g)]);
            elements.append(el);
        }
        out[nb::int_(q)] = elements;
    }
    return out;
}

// The text of sequences_to_dict(w) as the host prints a dictionary, made
// without building it; each gate's repr is taken once.
nb::str sequences_text(const Walked& w, const Durations& durations) {
    // reprs and known are indexed by gate id; a two-qubit gate appears in the elements of both its
    // qubits, but its repr is taken only once.
    std::vector<std::string> reprs(w.gates.size());
    std::vector<char> known(w.gates.size(), 0);
    auto append_repr = [](std::string& out, nb::handle h) {
        nb::object r = nb::repr(h);
        Py_ssize_t size = 0;
        const char* data = PyUnicode_AsUTF8AndSize(r.ptr(), &size);
        if (!data) throw nb::python_error();
        out.append(data, size_t(size));
    };
    // Example: qubit 0 with one element of time 20.0, depth 0 and gate g, and qubit 1 idle, gives
    // "{0: [[20.0, 0, repr(g)]], 1: []}". The depth is printed with to_string, which matches an
    // int's repr.
    std::string out = "{";
    for (size_t q = 0; q < w.seq.size(); ++q) {
        if (q) out += ", ";
        out += std::to_string(q) + ": [";
        for (size_t p = 0; p < w.seq[q].size(); ++p) {
            const Element& e = w.seq[q][p];
            out += p ? ", [" : "[";
            append_repr(out, durations.to_python(e.time));
            out += ", " + std::to_string((long long)e.depth);
            for (int g : e.gates) {
                if (!known[size_t(g)]) {
                    append_repr(reprs[size_t(g)], w.gates[size_t(g)]);
                    known[size_t(g)] = 1;
                }
                out += ", ";
                out += reprs[size_t(g)];
            }
            out += "]";
        }
        out += "]";
    }
    out += "}";
    return nb::str(out.data(), out.size());
}

// The LayerTable of a plan: layer -> one list of gates per qubit.  `gates_of`
// appends the gates of element p of qubit q to a list.
template <class GatesOf>
nb::dict layer_table(const schedule::LayerPlan& plan, size_t n, GatesOf&& gates_of) {
    // The flat entries are indexed layer * n + qubit; with n = 3, layer 2 of qubit 1 is entry 7.
    // plan.layer_of[q][p] is the layer of element p of qubit q and must be below plan.layers.
    GcPause pause;
    std::vector<nb::list> entries;  // layer * n + qubit
    entries.reserve(size_t(plan.layers) * n);
    for (size_t i = 0; i < size_t(plan.layers) * n; ++i) entries.emplace_back();
    for (size_t q = 0; q < n; ++q)
        for (size_t p = 0; p < plan.layer_of[q].size(); ++p)
            gates_of(q, p, entries[size_t(plan.layer_of[q][p]) * n + q]);
    // Each layer maps to a row of n lists, where a qubit with no gate in that layer gets an empty
    // list.
    nb::dict out;
    for (int layer = 0; layer < plan.layers; ++layer) {
        nb::list row;
        for (size_t q = 0; q < n; ++q) row.append(entries[size_t(layer) * n + q]);
        out[nb::int_(layer)] = row;
    }
    return out;
}

// ---- module functions -------------------------------------------------------

nb::dict gate_list_to_qubit_gate_dict(nb::handle circuit, nb::handle qubit_num, nb::handle duration) {
    // The qubit count is checked before the duration table.
    const long n = qubit_count(qubit_num);
    require_exact_dict(duration, "duration");
    Durations durations(duration);
    return sequences_to_dict(walk_circuit(circuit, n, durations), durations);
}

nb::dict qubit_gate_list_to_layer(nb::handle qubit_gate_dict, nb::handle duration) {
    require_exact_dict(qubit_gate_dict, "qubit_gate_dict");
    require_exact_dict(duration, "duration");
    // Qubits 0..n-1, where n is the dict's size, must all be keys; a missing one raises KeyError
    // when its sequence is read.
    const size_t n = size_t(PyDict_Size(qubit_gate_dict.ptr()));
    // The sequences of qubits 0..n-1 and their lengths first, then the
    // shortest duration, then the elements themselves.
    std::vector<nb::object> sequences;
    for (size_t q = 0; q < n; ++q) {
        sequences.push_back(qubit_gate_dict[nb::int_(q)]);
        // Each sequence must support len(), which is checked before any of its elements are read.
        nb::len(sequences.back());
    }
    const double min_nonzero = min_nonzero_duration(duration);

    // Gates get ids by identity, so an object in elements of two qubits
    // links those elements.
    Sequences seq(n);
    std::vector<std::vector<std::vector<nb::object>>> items(n);
    std::unordered_map<PyObject*, int> ids;
    for (size_t q = 0; q < n; ++q) {
        const nb::object& elements = sequences[q];
        for (nb::handle e : elements) {
            Element el;
            // The time is always taken as a real number, never an exact integer. The depth is read
            // with real_value, so ints and floats are both accepted.
            el.time = Time::real(real_value(nb::object(e[nb::int_(0)])));
            el.depth = real_value(nb::object(e[nb::int_(1)]));
            std::vector<nb::object> gates;
            // Everything from index 2 onward in an element is a gate.
            nb::object rest = e[nb::slice(nb::int_(2), nb::none(), nb::none())];
            for (nb::handle g : rest) {
                // emplace keeps the existing id when the object has been seen before; a new object
                // gets the next id, so the first three distinct gates get 0, 1 and 2. The objects
                // stay alive through items.
                auto it = ids.emplace(g.ptr(), int(ids.size())).first;
                el.gates.push_back(it->second);
                gates.push_back(nb::borrow(g));
            }
            seq[q].push_back(std::move(el));
            items[q].push_back(std::move(gates));
        }
    }
    const schedule::LayerPlan plan = schedule::plan_layers(seq, min_nonzero);
    return layer_table(plan, n, [&](size_t q, size_t p, nb::list& to) {
        for (const nb::object& g : items[q][p]) to.append(g);
    });
}

nb::dict schedule_with_layer(nb::handle circuit, nb::handle duration) {
    // The duration table is checked before the circuit, and any falsy circuit, such as an empty
    // list, returns {} without the type check.
    require_exact_dict(duration, "duration");
    if (!truth(circuit)) return nb::dict();
    if (!nb::isinstance(circuit, quantum_circuit_type))
        throw nb::type_error("circuit must be of type QuantumCircuit");
    const long n = qubit_count(nb::object(circuit.attr("num_qubits")));

    Durations durations(duration);
    // Garbage collection is paused only while the walk runs.
    const Walked w = [&] {
        GcPause pause;
        return walk_circuit(circuit, n, durations);
    }();
    // The sequences are printed before planning, so they still appear when an all-zero table later
    // raises ValueError.
    builtin("print")(sequences_text(w, durations));

    const schedule::LayerPlan plan = schedule::plan_layers(w.seq, min_nonzero_duration(duration));
    return layer_table(plan, w.seq.size(), [&](size_t q, size_t p, nb::list& to) {
        for (int g : w.seq[q][p].gates) to.append(w.gates[size_t(g)]);
    });
}

// ---- the walk's steps on the caller's own tables ----------------------------

// Depth of a new element of `seq`: 0, or the last element's depth + 1.
nb::object next_depth(nb::handle seq) {
    // The depth is incremented with Python addition, so the new depth keeps the type of the
    // previous one: a float depth stays a float.
    if (nb::len(seq) == 0) return nb::int_(0);
    nb::object last = seq[nb::int_(-1)][nb::int_(1)];
    PyObject* d = PyNumber_Add(last.ptr(), nb::int_(1).ptr());
    if (!d) throw nb::python_error();
    return nb::steal(d);
}

// Writes the open run of `qubit` as a new element of its sequence.
nb::object add_gate_to_qubit_gate_dict(nb::handle qubit_gate_dict, nb::handle cur_element,
                                       nb::handle cur_element_time, nb::handle qubit) {
    require_exact_dict(qubit_gate_dict, "qubit_gate_dict");
    require_exact_dict(cur_element, "cur_element");
    require_exact_dict(cur_element_time, "cur_element_time");
    // The sequence is found by the qubit's number, while the run and its time are looked up by the
    // qubit object itself.
    nb::object seq = qubit_gate_dict[qubit_number(qubit)];
    nb::object run = cur_element[qubit];
    nb::list el;
    el.append(cur_element_time[qubit]);
    el.append(next_depth(seq));
    for (nb::handle g : run) el.append(g);
    seq.attr("append")(el);
    // Returns the same dict that was passed in, now changed.
    return nb::borrow(qubit_gate_dict);
}

// Appends [duration, depth, gate] to the sequence of `qubit`.
nb::object add_double_gate_to_qubit_gate_dict(nb::handle qubit_gate_dict, nb::handle duration, nb::handle gate,
                                              nb::handle qubit) {
    require_exact_dict(qubit_gate_dict, "qubit_gate_dict");
    require_exact_dict(duration, "duration");
    nb::object idx = qubit_number(qubit);
    // The name is normalised as a two-qubit gate, so "CNOT" is looked up as "cx"; a missing name
    // raises KeyError.
    nb::object time = duration[normalized_name(nb::object(gate.attr("name")), 2)];
    nb::object seq = qubit_gate_dict[idx];
    nb::list el;
    el.append(time);
    el.append(next_depth(seq));
    el.append(gate);
    seq.attr("append")(el);
    return nb::borrow(qubit_gate_dict);
}

// Gives the last elements of the gate's qubits the larger of their depths.
nb::object adapt_double_qubit_gate_depth(nb::handle qubit_gate_dict, nb::handle double_qubit) {
    require_exact_dict(qubit_gate_dict, "qubit_gate_dict");
    require_exact_list(double_qubit, "double_qubit");
    nb::list depths;
    // Depths are collected by indexing the dict with each qubit object as given; builtins max
    // picks the largest. With depths 3 and 5, both last elements get 5.
    for (nb::handle q : double_qubit) depths.append(qubit_gate_dict[q][nb::int_(-1)][nb::int_(1)]);
    nb::object deepest = builtin("max")(depths);
    for (nb::handle q : double_qubit) {
        // Here the sequences are found by qubit_number(q), and the same depth object is written
        // into both last elements.
        nb::object last = qubit_gate_dict[qubit_number(q)][nb::int_(-1)];
        last[nb::int_(1)] = deepest;
    }
    return nb::borrow(qubit_gate_dict);
}

// Takes no arguments and returns None.
void declared_without_behaviour() {}

}  // namespace

NB_MODULE(layer_planner, m) {
    // This must run before any function that tests against quantum_circuit_type.
    quantum_circuit_type = kit().QuantumCircuit;
    m.attr("QuantumCircuit") = quantum_circuit_type;
    put_names(m, "Gate Instruction Qubit");

    nb::dict table = default_duration_table();
    m.attr("DEFAULT_DURATION") = table;

    // .none() lets None through to each function's own checks. The sig string shows the default
    // table as text only.
    m.def("schedule_with_layer", &schedule_with_layer, nb::arg("circuit").none(),
          nb::arg("duration").none() = table,
          nb::sig("def schedule_with_layer(circuit: QuantumCircuit, duration: typing.Dict[str, float] = "
                  "{'rz': 0.0, 'sx': 20.0, 'cz': 60.0, 'cx': 60.0, 'iswap': 60.0}) "
                  "-> typing.Dict[int, typing.List[typing.List[Instruction]]]"),
          "Schedule the circuit into layers by the gate durations.\n\n"
          "Prints the per-qubit sequences {qubit: [[time, depth, gate, ...], ...]}, then returns\n"
          "{layer: [gates of qubit 0, gates of qubit 1, ...]}.  The two halves of a two-qubit\n"
          "gate always share a layer.  An empty circuit gives {}.");
    m.def("_qubit_gate_list_to_layer", &qubit_gate_list_to_layer, nb::arg("qubit_gate_dict").none(),
          nb::arg("duration").none(),
          nb::sig("def _qubit_gate_list_to_layer(qubit_gate_dict: typing.Dict[int, list], "
                  "duration: typing.Dict[str, float]) -> typing.Dict[int, typing.List[typing.List[Instruction]]]"),
          "Cut per-qubit sequences into layers.");
    // Bound to the no-op declared_without_behaviour, so calling it with any argument raises
    // TypeError.
    m.def("schedule_partitioned_by_DQG_with_layer", &declared_without_behaviour,
          "Reserved for scheduling partitioned by two-qubit gates; does nothing.");
    m.def("_gate_list_to_qubit_gate_dict", &gate_list_to_qubit_gate_dict, nb::arg("circuit").none(),
          nb::arg("qubit_num").none(), nb::arg("duration").none(),
          nb::sig("def _gate_list_to_qubit_gate_dict(circuit: QuantumCircuit, qubit_num: int, "
                  "duration: typing.Dict[str, float]) -> typing.Dict[int, list]"),
          "The per-qubit sequences {qubit: [[time, depth, gate, ...], ...]} of the circuit.");
    m.def("_add_gate_to_qubit_gate_dict", &add_gate_to_qubit_gate_dict, nb::arg("qubit_gate_dict").none(),
          nb::arg("cur_element").none(), nb::arg("cur_element_time").none(), nb::arg("qubit").none(),
          "Write the open run of the qubit as a new element of its sequence.");
    m.def("_add_double_gate_to_qubit_gate_dict", &add_double_gate_to_qubit_gate_dict,
          nb::arg("qubit_gate_dict").none(), nb::arg("duration").none(), nb::arg("gate").none(),
          nb::arg("qubit").none(), "Append a two-qubit gate as a new element of the qubit's sequence.");
    m.def("_adapt_double_qubit_gate_depth", &adapt_double_qubit_gate_depth, nb::arg("qubit_gate_dict").none(),
          nb::arg("double_qubit").none(), "Give both qubits' last elements the larger of their depths.");
}
