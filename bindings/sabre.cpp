// sabre: the SABRE router class.  execute_sabre_algorithm turns its Python
// inputs (front layer, NetworkX dependency graph and coupling graph, mapping
// dictionary, distance matrix) into the router core's arrays, routes, and
// builds the output circuit from the original gate objects; the helper
// methods work on the Python objects directly.
#include "support/common.hpp"
#include "support/routing_errors.hpp"

#include "routing/router.hpp"

#include <unordered_map>

using namespace velqor;
using namespace velqor::py;
namespace rt = velqor::routing;

namespace {

struct Names {
    nb::handle SWAPGate, QuantumRegister, QuantumCircuit, min;
};
Names names;

// mapping.get(q)
nb::object get(nb::handle mapping, nb::handle q) {
    // Returns a new reference to the stored value, or None when the key is absent, so an unmapped
    // qubit becomes None instead of raising KeyError; only a failing `__hash__` or `__eq__`
    // propagates as an error.
    PyObject* v = PyDict_GetItemWithError(mapping.ptr(), q.ptr());
    if (!v && PyErr_Occurred()) throw nb::python_error();
    return v ? nb::borrow(v) : nb::none();
}

// Accepts only an exact int, so bool and other int subclasses raise TypeError, and only the range
// 0 to 0x3fffffff is allowed. A value too large for long makes PyLong_AsLong return -1 with an
// error set; the error is cleared, and the -1 then fails the range check. So 2**70 raises
// ValueError, while 7 returns 7.
int exact_index(nb::handle h, const char* what) {
    if (!PyLong_CheckExact(h.ptr()))
        throw nb::type_error((std::string(what) + " must be int, not " + py_type_name(h)).c_str());
    const long v = PyLong_AsLong(h.ptr());
    if (v == -1 && PyErr_Occurred()) PyErr_Clear();
    if (v < 0 || v > 0x3fffffff)
        throw nb::value_error((std::string(what) + " " + text(h) + " is not a valid physical qubit number").c_str());
    return int(v);
}

// Keeps the three constructor arguments as given. The helpers below query coupling_graph, and
// execute also converts distance_matrix and sizes the output circuit by num_qubits.
struct Sabre {
    nb::object distance_matrix, coupling_graph, num_qubits;

    // ---- helpers on the Python objects -------------------------------------
    bool is_gate_executable(nb::handle gate, nb::handle qubit_mapping) const {
        require_exact_type(qubit_mapping, &PyDict_Type, "qubit_mapping", "dict");
        nb::object on = gate.attr("on_qubits");
        nb::object p1 = get(qubit_mapping, nb::object(on[0]));
        nb::object p2 = get(qubit_mapping, nb::object(on[1]));
        return truth(coupling_graph.attr("has_edge")(p1, p2));
    }

    nb::tuple physical_neighbours(nb::handle control, nb::handle target) const {
        require_exact_type(control, &PyLong_Type, "control_physical_qubit", "int");
        require_exact_type(target, &PyLong_Type, "target_physical_qubit", "int");
        nb::object nbr = coupling_graph.attr("neighbors");
        return nb::make_tuple(nbr(control), nbr(target));
    }

    static nb::tuple physical_qubit(nb::handle control, nb::handle target, nb::handle qubit_mapping) {
        require_exact_type(qubit_mapping, &PyDict_Type, "qubit_mapping", "dict");
        return nb::make_tuple(get(qubit_mapping, control), get(qubit_mapping, target));
    }

    // Reverse lookup: keys and values are snapshots in the same dict order, so position i of
    // values pairs with position i of keys. PySequence_Index finds the first equal value, which
    // raises ValueError for a physical qubit no logical qubit sits on, and it costs a linear scan
    // per neighbour.
    static nb::list logical_neighbours(nb::handle physical, nb::handle qubit_mapping) {
        require_exact_type(qubit_mapping, &PyDict_Type, "qubit_mapping", "dict");
        nb::list keys = nb::steal<nb::list>(PyDict_Keys(qubit_mapping.ptr()));
        nb::list values = nb::steal<nb::list>(PyDict_Values(qubit_mapping.ptr()));
        nb::list out;
        for (nb::handle p : physical) {
            const Py_ssize_t i = PySequence_Index(values.ptr(), p.ptr());
            if (i < 0) throw nb::python_error();
            out.append(nb::handle(keys)[i]);
        }
        return out;
    }

    nb::tuple qubit_neighbours(nb::handle control, nb::handle target, nb::handle qubit_mapping) const {
        nb::tuple p = physical_qubit(control, target, qubit_mapping);
        nb::tuple n = physical_neighbours(p[0], p[1]);
        return nb::make_tuple(logical_neighbours(n[0], qubit_mapping), logical_neighbours(n[1], qubit_mapping));
    }

    // Works on a copy, so the caller's dict is left as it was. For example, {a: 0, b: 1} with a
    // SWAP on (a, b) gives a new {a: 1, b: 0}.
    static nb::dict update_mapping(nb::handle swap_gate, nb::handle qubit_mapping) {
        require_exact_type(qubit_mapping, &PyDict_Type, "qubit_mapping", "dict");
        nb::object on = swap_gate.attr("on_qubits");
        nb::object a = on[0], b = on[1];
        nb::object pa = get(qubit_mapping, a), pb = get(qubit_mapping, b);
        nb::dict copy = nb::steal<nb::dict>(PyDict_Copy(qubit_mapping.ptr()));
        copy[a] = pb;
        copy[b] = pa;
        return copy;
    }

    // Replays qc gate by gate on a private copy of the mapping. Because a SWAP updates temp before
    // its own coupling check, the SWAP itself is checked against the exchanged positions. Gates
    // become dict keys here, so they must be hashable.
    nb::dict rewiring_correctness(nb::handle qc, nb::handle qubit_mapping) const {
        require_exact_type(qubit_mapping, &PyDict_Type, "qubit_mapping", "dict");
        nb::dict forbidden;
        nb::object temp = nb::steal(PyDict_Copy(qubit_mapping.ptr()));
        for (nb::handle gate : qc) {
            // The name match ignores case, because name is upper-cased before the comparison.
            if (gate.attr("name").attr("upper")().equal(nb::str("SWAP"))) temp = update_mapping(gate, temp);
            if (is_gate_executable(gate, temp)) continue;
            forbidden[gate] = nb::make_tuple(get(temp, nb::object(gate.attr("control_qubit"))),
                                             get(temp, nb::object(gate.attr("target_qubit"))));
        }
        return forbidden;
    }

    // ---- the routing run ------------------------------------------------------
    nb::tuple execute(nb::handle front_layer_gates, nb::handle qubit_mapping, nb::handle circuit_dag) const {
        require_exact_type(front_layer_gates, &PyList_Type, "front_layer_gates", "list");
        require_exact_type(qubit_mapping, &PyDict_Type, "qubit_mapping", "dict");
        nb::list front = nb::borrow<nb::list>(front_layer_gates);
        nb::dict mapping = nb::borrow<nb::dict>(qubit_mapping);

        // Logical qubits: mapping entries in order.
        std::vector<nb::object> keys;
        std::vector<int> l2p, decay_index;
        nb::dict logical_id;
        {
            // Maps each physical qubit to the first logical qubit placed on it, so a second
            // placement is caught; {x: 3, y: 3} fails when y is read.
            std::unordered_map<int, int> taken;
            for (auto [key, value] : mapping) {
                const int l = int(keys.size());
                const int p = exact_index(value, "physical qubit number");
                if (!taken.emplace(p, l).second)
                    throw nb::value_error(("qubit_mapping places two logical qubits on the physical qubit " + std::to_string(p)).c_str());
                keys.push_back(nb::borrow(key));
                l2p.push_back(p);
                // Clamps whatever qubit_index returns into the range -1 to 0x3fffffff before
                // narrowing it to int.
                decay_index.push_back(int(std::max(-1L, std::min(long(qubit_index(key)), 0x3fffffffL))));
                // Lets the `logical` lambda below turn a gate's qubit object back into its number
                // l.
                logical_id[key] = l;
            }
        }
        // Coupling graph: the node numbers and their neighbours in order.
        std::vector<std::pair<int, std::vector<int>>> rows;
        {
            nb::object neighbors = coupling_graph.attr("neighbors");
            // Node numbers and neighbour numbers must each pass exact_index. The neighbour order
            // of each row follows NetworkX iteration.
            for (nb::handle node : coupling_graph) {
                rows.emplace_back(exact_index(node, "coupling graph node"), std::vector<int>());
                for (nb::handle q : neighbors(node)) rows.back().second.push_back(exact_index(q, "coupling graph node"));
            }
        }
        const rt::Coupling cp = routing_call([&] { return rt::Coupling::of_rows(rows); });
        rt::Distances dist;
        {
            // The matrix is flattened row-major: in a 3x3 matrix, entry (1, 2) lands at d[1*3+2] =
            // d[5]. Complex input is rejected first, so taking real() drops nothing.
            MatrixArg dm(distance_matrix, "distance_matrix");
            if (dm.is_complex()) throw nb::type_error("distance_matrix must hold real numbers");
            dist.rows = int(dm.rows);
            dist.cols = int(dm.cols);
            dist.d.resize(size_t(dm.rows) * size_t(dm.cols));
            for (Eigen::Index i = 0; i < dm.rows; ++i)
                for (Eigen::Index j = 0; j < dm.cols; ++j) dist.d[size_t(i * dm.cols + j)] = dm.at(i, j).real();
        }
        // The dependency graph as far as it is reachable from the front layer.
        rt::DepGraph g;
        // nodes maps an id to its dependency-graph node (a tuple whose item 0 is the gate), and
        // node_id maps back. Ids are handed out in order of discovery.
        std::vector<nb::object> nodes;
        nb::dict node_id;
        std::vector<int> start;
        auto id_of = [&](nb::handle node) {
            PyObject* v = PyDict_GetItemWithError(node_id.ptr(), node.ptr());
            if (v) return int(PyLong_AsLong(v));
            if (PyErr_Occurred()) throw nb::python_error();
            // Only a node seen for the first time is type-checked; nodes already seen return their
            // stored id.
            require_exact_type(node, &PyTuple_Type, "gate_details", "tuple");
            const int id = int(nodes.size());
            nodes.push_back(nb::borrow(node));
            node_id[node] = id;
            return id;
        };
        // An unknown qubit raises KeyError carrying that qubit, unless the dict lookup itself
        // already set an error.
        auto logical = [&](nb::handle qubit) {
            PyObject* v = PyDict_GetItemWithError(logical_id.ptr(), qubit.ptr());
            if (!v) {
                if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, qubit.ptr());
                throw nb::python_error();
            }
            return int(PyLong_AsLong(v));
        };
        for (nb::handle node : front) {
            // The front nodes take ids 0, 1, … in list order. If nodes did not grow, id_of found
            // an existing entry, which means the same node appears twice.
            const size_t before = nodes.size();
            start.push_back(id_of(node));
            if (nodes.size() == before) throw nb::value_error("front_layer_gates holds a gate twice");
        }
        nb::object successors = circuit_dag.attr("successors");
        std::vector<int> succ;
        // nodes.size() is re-read on each pass, and successors found by id_of are appended, so
        // this is a breadth-first walk over every node reachable from the front. Each node's
        // add_node is followed directly by its add_successors, which keeps the core's node v
        // aligned with id v.
        for (size_t v = 0; v < nodes.size(); ++v) {
            nb::object gate = nodes[v][0];
            g.add_node(rt::Logical(logical(gate.attr("control_qubit"))), rt::Logical(logical(gate.attr("target_qubit"))));
            if (g.q0.back() == g.q1.back())
                throw nb::value_error("a gate of the dependency graph acts twice on one qubit");
            succ.clear();
            for (nb::handle s : successors(nodes[v])) succ.push_back(id_of(s));
            g.add_successors(succ.data(), int(succ.size()));
        }

        // On failure the front list shows the front layer of that moment.
        rt::Placement final_l2p;
        // Seeded with the start ids, so a failure that happens before the core reports progress
        // restores the original front layer.
        std::vector<int> front_left = start;
        std::vector<rt::Event> events;
        try {
            events = routing_call([&] {
                return rt::route_module(g, cp, dist, rt::placement_of(l2p), rt::PerQubit<rt::Logical, int>(decay_index),
                                        start, final_l2p, &front_left);
            });
        } catch (...) {
            // On any exception the caller's front list is overwritten in place with the nodes
            // still pending, and then the exception is re-raised unchanged.
            nb::list left;
            for (int v : front_left) left.append(nodes[size_t(v)]);
            if (PyList_SetSlice(front.ptr(), 0, PY_SSIZE_T_MAX, left.ptr()) != 0) throw nb::python_error();
            throw;
        }

        nb::object reg = names.QuantumRegister(num_qubits);
        nb::object qc = names.QuantumCircuit(nb::arg("num_qubits") = num_qubits, nb::arg("qreg") = reg);
        nb::object append = qc.attr("append");
        bool swapped = false;
        for (const rt::Event& e : events) {
            // A non-negative node appends the original gate object. Otherwise the event is a SWAP
            // between logical qubits l0 and l1, built on their original key objects.
            if (e.node >= 0) {
                append(nb::arg("gate") = nodes[size_t(e.node)][0]);
            } else {
                swapped = true;
                append(names.SWAPGate(keys[size_t(e.l0)], keys[size_t(e.l1)]));
            }
        }
        // On success the front list is emptied in place, since every reachable gate has been
        // emitted.
        if (PyList_SetSlice(front.ptr(), 0, PY_SSIZE_T_MAX, nullptr) != 0) throw nb::python_error();
        // With no SWAP the mapping cannot have moved, so the caller's dict object itself is
        // returned. Otherwise a new dict is built in the same key order from the core's final
        // placement.
        if (!swapped) return nb::make_tuple(qc, mapping);
        nb::dict out;
        for (size_t l = 0; l < keys.size(); ++l) out[keys[l]] = int(final_l2p[rt::Logical(l)]);
        return nb::make_tuple(qc, out);
    }
};

// One entry of 0.001 per mapping entry, so a mapping of three qubits gives [0.001, 0.001, 0.001].
nb::list initialize_decay(nb::handle qubit_mapping) {
    require_exact_type(qubit_mapping, &PyDict_Type, "qubit_mapping", "dict");
    nb::list out;
    for (Py_ssize_t i = 0, n = PyDict_Size(qubit_mapping.ptr()); i < n; ++i) out.append(0.001);
    return out;
}

// Returns true when the successor's gate shares a control or target qubit with any front-layer
// gate. Qubits are compared by hash and equality through a set. For example, a successor on (q1,
// q4) against a front gate on (q4, q2) gives true.
bool is_dependent(nb::handle successor_details, nb::handle front_layer_gates) {
    require_exact_type(successor_details, &PyTuple_Type, "successor_details", "tuple");
    require_exact_type(front_layer_gates, &PyList_Type, "front_layer_gates", "list");
    nb::object gate = successor_details[0];
    nb::object qubits = nb::steal(PySet_New(nullptr));
    for (const char* side : {"control_qubit", "target_qubit"})
        if (PySet_Add(qubits.ptr(), gate.attr(side).ptr()) != 0) throw nb::python_error();
    for (nb::handle entry : nb::borrow<nb::list>(front_layer_gates)) {
        nb::object other = entry[0];
        for (const char* side : {"control_qubit", "target_qubit"}) {
            const int r = PySet_Contains(qubits.ptr(), other.attr(side).ptr());
            if (r < 0) throw nb::python_error();
            if (r) return true;
        }
    }
    return false;
}

// Takes the smallest dict value and its first position in dict value order, then uses that
// position to index the candidate list. Ties therefore pick the earliest candidate, and the dict
// order must follow the list order.
nb::object find_min_score(nb::handle heuristic_score, nb::handle swap_candidate_list) {
    require_exact_type(heuristic_score, &PyDict_Type, "heuristic_score", "dict");
    require_exact_type(swap_candidate_list, &PyList_Type, "swap_candidate_list", "list");
    nb::list values = nb::steal<nb::list>(PyDict_Values(heuristic_score.ptr()));
    nb::object least = names.min(values);
    const Py_ssize_t i = PySequence_Index(values.ptr(), least.ptr());
    if (i < 0) throw nb::python_error();
    return swap_candidate_list[i];  // (checked: the dict may hold more values than the list)
}

// Adds 0.001 to the two decay entries found by calling .index() on the gate's first two qubits.
// The result of the in-place add is stored back at the same position, so floats are updated as
// well. The same list object is returned.
nb::object update_decay(nb::handle min_score_swap_gate, nb::handle decay_parameter) {
    require_exact_type(decay_parameter, &PyList_Type, "decay_parameter", "list");
    nb::list qubits = nb::steal<nb::list>(PySequence_List(min_score_swap_gate.attr("on_qubits").ptr()));
    if (!qubits.is_valid()) throw nb::python_error();
    nb::object step = nb::float_(0.001);
    for (size_t k = 0; k < 2; ++k) {
        nb::object i = nb::object(nb::handle(qubits)[k]).attr("index")();  // (checked: a gate may list fewer)
        nb::object v = nb::steal(PyNumber_InPlaceAdd(nb::object(decay_parameter[i]).ptr(), step.ptr()));
        if (!v.is_valid()) throw nb::python_error();
        decay_parameter[i] = v;
    }
    return nb::borrow(decay_parameter);
}

// Every gate adds 1, a "SWAP" adds 3 instead, and a "CNOT" adds 1 + 1 = 2. So [CNOT, SWAP, H]
// counts 2 + 3 + 1 = 6. A name that is not a str is compared through its text() form.
long cnot_count(nb::handle qc) {
    long total = 0;
    for (nb::handle gate : qc.attr("data")) {
        nb::object name = gate.attr("name");
        const std::string t = PyUnicode_Check(name.ptr()) ? nb::cast<std::string>(name) : text(name);
        if (t == "CNOT") total += 1;
        total += t == "SWAP" ? 3 : 1;
    }
    return total;
}

}  // namespace

// Imports the Python classes and functions the router needs and exposes them as module attributes
// before SABRE is defined.
NB_MODULE(sabre, m) {
    const char* routing_pkg = "Velqor.circuit.decompose.routing.";
    put_names(m, "QuantumCircuit QuantumRegister Qubit Gate np");
    m.attr("SWAPGate") = import_attr("Velqor.gate.double_gate", "SWAP");
    m.attr("heuristic_function") = import_attr((std::string(routing_pkg) + "heuristic").c_str(), "heuristic_function");
    m.attr("Graph") = import_attr("networkx", "Graph");
    m.attr("DiGraph") = import_attr("networkx", "DiGraph");
    m.attr("NodeView") = import_attr("networkx.classes.reportviews", "NodeView");
    names = Names{m.attr("SWAPGate"), m.attr("QuantumRegister"), m.attr("QuantumCircuit"),
                  import_attr("builtins", "min")};
    // names holds plain handles, so these references keep the three classes alive even if the
    // module attributes are later rebound.
    for (nb::handle h : {names.SWAPGate, names.QuantumRegister, names.QuantumCircuit}) h.inc_ref();

    nb::class_<Sabre>(m, "SABRE",
                      "SWAP-insertion router over a coupling graph (a NetworkX Graph on the physical qubit\n"
                      "numbers) scored by heuristic_function.")
        .def("__init__",
             [](Sabre* self, nb::handle distance_matrix, nb::handle coupling_graph, nb::handle num_qubits) {
                 // Only num_qubits is checked here; distance_matrix and coupling_graph are first
                 // validated when execute_sabre_algorithm converts them.
                 require_exact_int(num_qubits, "num_qubits");
                 new (self) Sabre{nb::borrow(distance_matrix), nb::borrow(coupling_graph), nb::borrow(num_qubits)};
             },
             nb::arg("distance_matrix").none(), nb::arg("coupling_graph").none(), nb::arg("num_qubits").none())
        .def_ro("distance_matrix", &Sabre::distance_matrix)
        .def_ro("coupling_graph", &Sabre::coupling_graph)
        .def_ro("num_qubits", &Sabre::num_qubits)
        .def("execute_sabre_algorithm", &Sabre::execute, nb::arg("front_layer_gates").none(),
             nb::arg("qubit_mapping").none(), nb::arg("circuit_dag").none(),
             "Route the gates of the dependency graph from the front layer (emptied in place) and the\n"
             "starting mapping (left unchanged).  Returns (routed circuit, final mapping); the final\n"
             "mapping is the given dictionary itself when no SWAP was inserted.")
        .def_static("_initialize_decay_parameter", &initialize_decay, nb::arg("qubit_mapping").none())
        .def("_is_gate_executable", &Sabre::is_gate_executable, nb::arg("gate").none(), nb::arg("qubit_mapping").none())
        .def_static("_is_dependent_on_successors", &is_dependent, nb::arg("successor_details").none(),
                    nb::arg("front_layer_gates").none())
        .def("_get_qubit_neighbours", &Sabre::qubit_neighbours, nb::arg("control_logical_qubit").none(),
             nb::arg("target_logical_qubit").none(), nb::arg("qubit_mapping").none())
        .def_static("_get_physical_qubit", &Sabre::physical_qubit, nb::arg("control_logical_qubit").none(),
                    nb::arg("target_logical_qubit").none(), nb::arg("qubit_mapping").none())
        .def("_get_physical_qubit_neighbours", &Sabre::physical_neighbours, nb::arg("control_physical_qubit").none(),
             nb::arg("target_physical_qubit").none())
        .def_static("_get_logical_qubit_neighbours", &Sabre::logical_neighbours,
                    nb::arg("physical_qubit_neighbours").none(), nb::arg("qubit_mapping").none())
        .def_static("_update_initial_mapping", &Sabre::update_mapping, nb::arg("swap_gate").none(),
                    nb::arg("qubit_mapping").none())
        .def_static("_find_min_score_swap_gate", &find_min_score, nb::arg("heuristic_score").none(),
                    nb::arg("swap_candidate_list").none())
        .def_static("_update_decay_parameter", &update_decay, nb::arg("min_score_swap_gate").none(),
                    nb::arg("decay_parameter").none())
        .def("rewiring_correctness", &Sabre::rewiring_correctness, nb::arg("qc").none(), nb::arg("qubit_mapping").none(),
             "Replay qc from the starting mapping, following its SWAP gates; returns {gate: (physical\n"
             "control, physical target)} for every gate on uncoupled physical qubits.")
        .def_static("cnot_count", &cnot_count, nb::arg("qc").none(),
                    "Gate count weighing gates named \"CNOT\" 2 and \"SWAP\" 3.");
}
