// initial_placer: the first logical-to-physical mapping, and the router's
// inputs: the gate dependency graph with its front layer, the hop-distance
// matrix of the coupling graph and a random initial mapping.
//
// The entries reach the private helpers through the module's namespace, so a
// replacement placed there is the one called.
#include "common.hpp"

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

void require_exact_list(nb::handle h, const char* name) {
    if (!PyList_CheckExact(h.ptr())) type_fail(name, "list", h);
}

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

nb::dict get_dag_mapping(nb::handle instructions) {
    require_exact_list(instructions, "instructions");
    const Py_ssize_t n = PyList_GET_SIZE(instructions.ptr());
    const size_t count = static_cast<size_t>(n);
    std::vector<nb::object> gates(count), controls(count), targets(count);
    std::vector<int> control(count), target(count);
    QubitIds ids;
    for (Py_ssize_t i = 0; i < n; ++i) {
        nb::handle g = PyList_GET_ITEM(instructions.ptr(), i);
        gates[size_t(i)] = nb::borrow(g);
        controls[size_t(i)] = g.attr("control_qubit");
        targets[size_t(i)] = g.attr("target_qubit");
        control[size_t(i)] = ids(controls[size_t(i)]);
        target[size_t(i)] = ids(targets[size_t(i)]);
    }
    const std::vector<Dependency> table = dependency_table(control, target, ids.count());
    nb::dict mapping;
    for (const Dependency& d : table) {
        const size_t g = size_t(d.gate), p = size_t(d.pred);
        nb::object q = d.slot == 0 ? controls[g] : targets[g];
        mapping[nb::make_tuple(q, d.gate, gates[g])] = nb::make_tuple(d.pred, gates[p]);
    }
    return mapping;
}

nb::object create_dag(nb::handle dag_mapping) {
    if (!PyDict_CheckExact(dag_mapping.ptr())) type_fail("dag_mapping", "dict", dag_mapping);
    nb::list edges;
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(dag_mapping.ptr(), &pos, &key, &value)) {
        nb::handle k(key), v(value);
        nb::object pred = nb::make_tuple(nb::object(v[1]), nb::object(v[0]));
        nb::object curr = nb::make_tuple(nb::object(k[2]), nb::object(k[1]));
        edges.append(nb::make_tuple(pred, curr));
    }
    nb::object dag = networkx().attr("DiGraph")();
    dag.attr("add_edges_from")(edges);
    return dag;
}

nb::object get_circuit_dag(nb::handle circuit) {
    nb::object instructions = nb::steal(PySequence_List(circuit.ptr()));
    if (!instructions.is_valid()) throw nb::python_error();
    nb::object dag = module_fn("_create_dag")(module_fn("_get_dag_mapping")(instructions));
    // Gates that share no qubit with another gate are in no edge; they join
    // as nodes after the connected ones, in circuit order.
    nb::list missing;
    const Py_ssize_t n = PyList_GET_SIZE(instructions.ptr());
    for (Py_ssize_t i = 0; i < n; ++i) {
        nb::object node = nb::make_tuple(nb::borrow(PyList_GET_ITEM(instructions.ptr(), i)), i);
        const int has = PySequence_Contains(dag.ptr(), node.ptr());
        if (has < 0) throw nb::python_error();
        if (!has) missing.append(node);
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
    auto general = [&]() { return nx.attr("floyd_warshall_numpy")(coupling_graph); };
    const int is_graph = PyObject_IsInstance(coupling_graph.ptr(), nb::object(nx.attr("Graph")).ptr());
    if (is_graph < 0) throw nb::python_error();
    if (!is_graph || nb::cast<bool>(coupling_graph.attr("is_multigraph")())) return general();

    // Unweighted graphs (no edge carries a weight) by breadth-first search.
    nb::object nodes = nb::steal(PySequence_List(nb::object(coupling_graph.attr("nodes")()).ptr()));
    if (!nodes.is_valid()) throw nb::python_error();
    const Py_ssize_t n = PyList_GET_SIZE(nodes.ptr());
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
        offset[size_t(++u)] = int(nbr.size());
    }
    if (u != n) return general();
    std::vector<double> d;
    {
        nb::gil_scoped_release release;
        d = hop_distances(int(n), offset, nbr);
    }
    static nb::handle empty = import_attr("numpy", "empty");
    static nb::handle float64 = import_attr("numpy", "float64");
    nb::object out = empty(nb::make_tuple(n, n), float64);
    Py_buffer b;
    if (PyObject_GetBuffer(out.ptr(), &b, PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE) != 0) throw nb::python_error();
    std::copy(d.begin(), d.end(), static_cast<double*>(b.buf));
    PyBuffer_Release(&b);
    return out;
}

nb::dict get_initial_mapping(nb::handle circuit, nb::handle coupling_graph) {
    nb::object physical = nb::steal(PySequence_List(nb::object(coupling_graph.attr("nodes")()).ptr()));
    if (!physical.is_valid()) throw nb::python_error();
    nb::object logical = kit().QuantumRegister(circuit.attr("num_qubits"));
    nb::getattr(module_fn("random"), "shuffle")(physical);
    nb::dict mapping;
    const Py_ssize_t n = PyList_GET_SIZE(physical.ptr());
    Py_ssize_t i = 0;
    for (nb::handle q : logical) {
        if (i >= n) break;
        mapping[q] = nb::borrow(PyList_GET_ITEM(physical.ptr(), i++));
    }
    return mapping;
}

}  // namespace

NB_MODULE(initial_placer, m) {
    module_handle = m.ptr();
    nb::module_ typing = nb::module_::import_("typing");
    m.attr("np") = np_module();
    m.attr("nx") = nb::module_::import_("networkx");
    m.attr("random") = nb::module_::import_("random");
    m.attr("QuantumCircuit") = kit().QuantumCircuit;
    m.attr("QuantumRegister") = kit().QuantumRegister;
    m.attr("Qubit") = kit().Qubit;
    m.attr("List") = typing.attr("List");
    m.attr("Dict") = typing.attr("Dict");
    m.attr("Tuple") = typing.attr("Tuple");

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
}
