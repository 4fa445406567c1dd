// initial_placer: the first logical-to-physical mapping, and the router's
// inputs: the gate dependency graph with its front layer, the hop-distance
// matrix of the coupling graph and a random initial mapping.
//
// The entries reach the private helpers through the module's namespace, so a
// replacement placed there is the one called.
#include "support/common.hpp"


#include <new>
#include <unordered_map>

#include "placement/dependency.hpp"
#include "placement/distance.hpp"

using namespace velqor;
using namespace velqor::py;
using namespace velqor::placement;

namespace {

nb::handle module_handle;

nb::object module_fn(const char* name) { return nb::getattr(module_handle, name); }

nb::object networkx() { return module_fn("nx"); }

nb::dict first_mapping(nb::handle physical_qubits) {
    require_exact_list(physical_qubits, "physical_qubits");
    nb::dict mapping;
    const Py_ssize_t n = PyList_GET_SIZE(physical_qubits.ptr());
    for (Py_ssize_t i = 0; i < n; ++i) mapping[nb::int_(i)] = nb::borrow(PyList_GET_ITEM(physical_qubits.ptr(), i));
    return mapping;
}

// ---- dependency graph -------------------------------------------------------------

// Dense ids of qubit objects under the host's hashing and equality; objects
// seen before are recognised by identity first.
class QubitIds {
public:
    int operator()(nb::handle q) {
        auto it = by_object_.find(q.ptr());
        if (it != by_object_.end()) return it->second;
        PyObject* found = PyDict_GetItemWithError(by_value_.ptr(), q.ptr());
        int id;
        if (found) {
            id = int(PyLong_AsLong(found));
        } else {
            if (PyErr_Occurred()) throw nb::python_error();
            id = count_++;
            if (PyDict_SetItem(by_value_.ptr(), q.ptr(), nb::int_(id).ptr()) != 0) throw nb::python_error();
        }
        by_object_.emplace(q.ptr(), id);  // q stays alive: the caller holds its gate
        return id;
    }
    int count() const { return count_; }

private:
    std::unordered_map<PyObject*, int> by_object_;
    nb::dict by_value_;
    int count_ = 0;
};

// The two qubits of every gate, as objects and as dense ids.
struct GateQubits {
    std::vector<nb::object> gates, controls, targets;
    std::vector<int> control, target;
    int num_qubits = 0;
};

GateQubits read_gate_qubits(nb::handle instructions) {
    // A tuple of the gates: reading their qubits runs host code, which may
    // change the list.
    nb::object held = nb::steal(PySequence_Tuple(instructions.ptr()));
    if (!held.is_valid()) throw nb::python_error();
    const size_t n = static_cast<size_t>(PyTuple_GET_SIZE(held.ptr()));
    GateQubits r;
    r.gates.resize(n);
    r.controls.resize(n);
    r.targets.resize(n);
    r.control.resize(n);
    r.target.resize(n);
    QubitIds ids;
    for (size_t i = 0; i < n; ++i) {
        nb::handle g = PyTuple_GET_ITEM(held.ptr(), Py_ssize_t(i));
        r.gates[i] = nb::borrow(g);
        r.controls[i] = g.attr("control_qubit");
        r.targets[i] = g.attr("target_qubit");
        r.control[i] = ids(r.controls[i]);
        r.target[i] = ids(r.targets[i]);
    }
    r.num_qubits = ids.count();
    return r;
}

nb::dict get_dag_mapping(nb::handle instructions) {
    require_exact_list(instructions, "instructions");
    GcPause pause;
    const GateQubits q = read_gate_qubits(instructions);
    nb::dict mapping;
    for (const Dependency& d : dependency_table(q.control, q.target, q.num_qubits)) {
        const size_t g = size_t(d.gate), p = size_t(d.pred);
        nb::handle qubit = d.slot == 0 ? q.controls[g] : q.targets[g];
        mapping[nb::make_tuple(qubit, d.gate, q.gates[g])] = nb::make_tuple(d.pred, q.gates[p]);
    }
    return mapping;
}

// A new DiGraph grown edge by edge, then node by node, with the outcome of
// add_edges_from / add_nodes_from.  When the graph keeps its nodes and
// adjacency in the dictionaries _node, _succ and _pred (checked once against
// the public methods), they are filled directly; otherwise the public
// methods are called.
class DagBuilder {
public:
    DagBuilder() : dag_(networkx().attr("DiGraph")()) {
        if (direct_fill_matches()) {
            node_ = dag_.attr("_node");
            succ_ = dag_.attr("_succ");
            pred_ = dag_.attr("_pred");
            // (the graph's dictionary factories may have been changed since the probe)
            direct_ = PyDict_CheckExact(node_.ptr()) && PyDict_CheckExact(succ_.ptr()) && PyDict_CheckExact(pred_.ptr());
        }
    }

    void add_edge(nb::handle u, nb::handle v) {
        if (!direct_) {
            pending_edges_.append(nb::make_tuple(u, v));
            return;
        }
        add_node(u);
        add_node(v);
        // Held: comparing keys runs host code, which may change the graph.
        nb::object out = item(succ_, u);
        nb::object data = nb::borrow(PyDict_GetItemWithError(out.ptr(), v.ptr()));
        if (!data.is_valid()) {
            if (PyErr_Occurred()) throw nb::python_error();
            data = nb::steal(PyDict_New());
        }
        set(out, v, data);
        set(item(pred_, v), u, data);
    }

    void add_node(nb::handle n) {
        if (!direct_) {
            pending_nodes_.append(n);
            return;
        }
        const int known = PyDict_Contains(node_.ptr(), n.ptr());
        if (known < 0) throw nb::python_error();
        if (known) return;
        if (n.is_none()) throw nb::value_error("None cannot be a node");
        set(succ_, n, nb::steal(PyDict_New()));
        set(pred_, n, nb::steal(PyDict_New()));
        set(node_, n, nb::steal(PyDict_New()));
    }

    nb::object finish() {
        if (!direct_) {
            if (PyList_GET_SIZE(pending_edges_.ptr())) dag_.attr("add_edges_from")(pending_edges_);
            if (PyList_GET_SIZE(pending_nodes_.ptr())) dag_.attr("add_nodes_from")(pending_nodes_);
        }
        return dag_;
    }

private:
    // dict[key], which must be a dict itself.
    static nb::object item(nb::handle dict, nb::handle key) {
        PyObject* v = PyDict_GetItemWithError(dict.ptr(), key.ptr());
        if (!v) {
            if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, key.ptr());
            throw nb::python_error();
        }
        if (!PyDict_Check(v)) throw nb::type_error("the graph's adjacency must hold dicts");
        return nb::borrow(v);
    }
    static void set(nb::handle dict, nb::handle key, nb::handle value) {
        if (PyDict_SetItem(dict.ptr(), key.ptr(), value.ptr()) != 0) throw nb::python_error();
    }

    // Whether filling the dictionaries gives what the public methods give.
    static bool direct_fill_matches() {
        // Decided on first use, under the GIL (a plain variable rather than a
        // guarded static: the probe runs Python code, which may let another
        // thread in; at worst both probe).
        static int verdict = -1;
        if (verdict < 0) verdict = probe_direct_fill();
        return verdict == 1;
    }

    static int probe_direct_fill() {
        try {
            nb::object a = nb::make_tuple("a", 0), b = nb::make_tuple("b", 1);
            nb::object c = nb::make_tuple("c", 2), d = nb::make_tuple("d", 3);
            nb::list edges;
            edges.append(nb::make_tuple(a, b));
            edges.append(nb::make_tuple(c, b));
            edges.append(nb::make_tuple(a, b));
            edges.append(nb::make_tuple(b, c));
            nb::list nodes;
            nodes.append(d);
            nodes.append(a);
            nb::object reference = networkx().attr("DiGraph")();
            reference.attr("add_edges_from")(edges);
            reference.attr("add_nodes_from")(nodes);

            DagBuilder probe(true);
            for (nb::handle e : edges) probe.add_edge(nb::object(e[0]), nb::object(e[1]));
            for (nb::handle n : nodes) probe.add_node(n);
            nb::object built = probe.finish();
            if (!nb::object(built.attr("_adj")).is(built.attr("_succ"))) return 0;
            static const char* views[] = {"nodes", "edges", "in_degree", "out_degree", "pred", "succ"};
            auto listed = [](nb::handle g, const char* view) {
                return nb::steal(PySequence_List(nb::object(g.attr(view)).ptr()));
            };
            for (const char* v : views)
                if (!listed(built, v).equal(listed(reference, v))) return 0;
            for (const char* v : {"_node", "_succ", "_pred"})
                if (!nb::object(built.attr(v)).equal(reference.attr(v))) return 0;
            return 1;
        } catch (const nb::python_error&) {
            return 0;
        }
    }

    explicit DagBuilder(bool) : dag_(networkx().attr("DiGraph")()), direct_(true) {
        node_ = dag_.attr("_node");
        succ_ = dag_.attr("_succ");
        pred_ = dag_.attr("_pred");
    }

    nb::object dag_, node_, succ_, pred_;
    nb::list pending_edges_, pending_nodes_;
    bool direct_ = false;
};

nb::object create_dag(nb::handle dag_mapping) {
    if (!PyDict_CheckExact(dag_mapping.ptr())) type_fail("dag_mapping", "dict", dag_mapping);
    GcPause pause;
    DagBuilder dag;
    for (const auto& [k, v] : dict_items(dag_mapping)) {
        dag.add_edge(nb::make_tuple(nb::object(v[1]), nb::object(v[0])), nb::make_tuple(nb::object(k[2]), nb::object(k[1])));
    }
    return dag.finish();
}

nb::handle own_dag_mapping, own_create_dag;

nb::object get_circuit_dag(nb::handle circuit) {
    nb::object instructions = nb::steal(PySequence_List(circuit.ptr()));
    if (!instructions.is_valid()) throw nb::python_error();
    nb::object table_fn = module_fn("_get_dag_mapping"), dag_fn = module_fn("_create_dag");
    if (table_fn.is(own_dag_mapping) && dag_fn.is(own_create_dag)) {
        // The module's own helpers: the same graph without the table as a dictionary.
        GcPause pause;
        const GateQubits q = read_gate_qubits(instructions);
        std::vector<nb::object> node(q.gates.size());
        for (size_t i = 0; i < node.size(); ++i) node[i] = nb::make_tuple(q.gates[i], i);
        DagBuilder dag;
        for (const Dependency& d : dependency_table(q.control, q.target, q.num_qubits))
            dag.add_edge(node[size_t(d.pred)], node[size_t(d.gate)]);
        // Gates that share no qubit with another gate are in no edge; they
        // join as nodes after the connected ones, in circuit order.
        for (const nb::object& v : node) dag.add_node(v);
        return dag.finish();
    }
    nb::object dag = dag_fn(table_fn(instructions));
    nb::list missing;
    // (the replacements, and the containment tests, may change the list)
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(instructions.ptr()); ++i) {
        nb::object v = nb::make_tuple(nb::borrow(PyList_GET_ITEM(instructions.ptr(), i)), i);
        const int has = PySequence_Contains(dag.ptr(), v.ptr());
        if (has < 0) throw nb::python_error();
        if (!has) missing.append(v);
    }
    if (PyList_GET_SIZE(missing.ptr()) > 0) dag.attr("add_nodes_from")(missing);
    return dag;
}

nb::list initialize_front_layer(nb::handle circuit_dag) {
    nb::list front;
    for (nb::handle pair : circuit_dag.attr("in_degree")) {
        nb::object degree = pair[1];
        const int zero = PyObject_RichCompareBool(degree.ptr(), nb::int_(0).ptr(), Py_EQ);
        if (zero < 0) throw nb::python_error();
        if (zero) front.append(nb::object(pair[0]));
    }
    return front;
}

nb::tuple preprocess_input_circuit(nb::handle circuit) {
    nb::object dag = module_fn("_get_circuit_dag")(circuit);
    nb::object front = module_fn("_initialize_front_layer")(dag);
    return nb::make_tuple(front, dag);
}

// ---- distances and the random mapping ---------------------------------------------

nb::object get_distance_matrix(nb::handle coupling_graph) {
    nb::object nx = networkx();
    auto general = [&]() {
        // An array stands for a graph of shape[0] nodes; one whose distance
        // matrix cannot fit in memory is refused before NetworkX walks it.
        if (is_ndarray(coupling_graph)) {
            nb::object shape = coupling_graph.attr("shape");
            const double n = nb::len(shape) ? nb::cast<double>(shape[0]) : 0.0;
            require_memory(n * n * sizeof(double));
        }
        return nx.attr("floyd_warshall_numpy")(coupling_graph);
    };
    const int is_graph = PyObject_IsInstance(coupling_graph.ptr(), nb::object(nx.attr("Graph")).ptr());
    if (is_graph < 0) throw nb::python_error();
    if (!is_graph || nb::cast<bool>(coupling_graph.attr("is_multigraph")())) return general();

    // Unweighted graphs (no edge carries a weight) by breadth-first search.
    nb::object nodes = nb::steal(PySequence_List(nb::object(coupling_graph.attr("nodes")()).ptr()));
    if (!nodes.is_valid()) throw nb::python_error();
    const Py_ssize_t n = PyList_GET_SIZE(nodes.ptr());  // (a list of our own)
    nb::dict index;
    for (Py_ssize_t i = 0; i < n; ++i) index[nb::handle(PyList_GET_ITEM(nodes.ptr(), i))] = nb::int_(i);
    std::vector<int> offset(size_t(n) + 1, 0), nbr;
    nb::str weight("weight");
    Py_ssize_t u = 0;
    for (nb::handle entry : coupling_graph.attr("adjacency")()) {
        nb::object neighbours = entry[1];
        for (nb::handle v : neighbours) {
            nb::object data = neighbours[v];
            const int weighted = PySequence_Contains(data.ptr(), weight.ptr());
            if (weighted < 0) throw nb::python_error();
            if (weighted) return general();
            nbr.push_back(nb::cast<int>(index[v]));
        }
        if (u == n) return general();  // more rows than nodes
        offset[size_t(++u)] = int(nbr.size());
    }
    if (u != n) return general();
    std::vector<double> d;
    {
        nb::gil_scoped_release release;
        d = hop_distances(int(n), offset, nbr);
    }
    nb::object out = new_array(NPY_DOUBLE, {n, n});
    std::copy(d.begin(), d.end(), array_data<double>(out));
    return out;
}

nb::dict get_initial_mapping(nb::handle circuit, nb::handle coupling_graph) {
    nb::object physical = nb::steal(PySequence_List(nb::object(coupling_graph.attr("nodes")()).ptr()));
    if (!physical.is_valid()) throw nb::python_error();
    nb::object logical = kit().QuantumRegister(circuit.attr("num_qubits"));
    nb::getattr(module_fn("random"), "shuffle")(physical);
    nb::dict mapping;
    Py_ssize_t i = 0;
    for (nb::handle q : logical) {
        // (the list is the one the shuffle saw; hashing a qubit may change it)
        if (i >= PyList_GET_SIZE(physical.ptr())) break;
        mapping[q] = nb::borrow(PyList_GET_ITEM(physical.ptr(), i++));
    }
    return mapping;
}

}  // namespace

NB_MODULE(initial_placer, m) {
    module_handle = keep_module(m);
    put_names(m, "np nx random QuantumCircuit QuantumRegister Qubit List Dict Tuple");

    m.def("first_mapping", &first_mapping, nb::arg("physical_qubits").none(),
          nb::sig("def first_mapping(physical_qubits: typing.List[int]) -> typing.Dict[int, int]"),
          "Map logical qubit i to physical_qubits[i].");
    m.def("preprocess_input_circuit", &preprocess_input_circuit, nb::arg("circuit").none(),
          "(front layer, dependency graph) of a circuit of two-qubit gates; the graph's nodes are\n"
          "(gate, position) pairs, an edge leading from the latest earlier gate on a qubit.");
    m.def("get_distance_matrix", &get_distance_matrix, nb::arg("coupling_graph").none(),
          "Shortest path lengths between the coupling graph's nodes, in its node order.");
    m.def("get_initial_mapping", &get_initial_mapping, nb::arg("circuit").none(), nb::arg("coupling_graph").none(),
          "A random mapping of the qubits of a fresh register as wide as the circuit onto the graph's nodes.");
    m.def("_get_circuit_dag", &get_circuit_dag, nb::arg("circuit").none());
    m.def("_get_dag_mapping", &get_dag_mapping, nb::arg("instructions").none());
    m.def("_create_dag", &create_dag, nb::arg("dag_mapping").none());
    m.def("_initialize_front_layer", &initialize_front_layer, nb::arg("circuit_dag").none());
    own_dag_mapping = nb::object(m.attr("_get_dag_mapping")).release();
    own_create_dag = nb::object(m.attr("_create_dag")).release();
}
