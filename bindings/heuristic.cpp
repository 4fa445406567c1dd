// heuristic: the SABRE router's cost function on the router's Python objects
// (front layer, dependency graph, mapping dictionary, SWAP gate).  The score
// itself is the router core's heuristic_score.
#include "support/common.hpp"

#include "routing/router.hpp"

using namespace velqor;
using namespace velqor::py;

namespace {

// mapping[qubit], raising KeyError(qubit) for an absent qubit.
nb::object mapped(nb::handle mapping, nb::handle qubit) {
    // PyDict_GetItemWithError returns null both for a missing key and for a failed lookup. Only
    // the missing case is turned into KeyError(qubit), the same error plain dict indexing gives.
    // Hashing errors pass through unchanged.
    PyObject* v = PyDict_GetItemWithError(mapping.ptr(), qubit.ptr());
    if (!v) {
        if (!PyErr_Occurred()) PyErr_SetObject(PyExc_KeyError, qubit.ptr());
        throw nb::python_error();
    }
    return nb::borrow(v);
}

nb::list create_extended_successor_set(nb::handle F, nb::handle circuit_dag) {
    require_exact_type(F, &PyList_Type, "F", "list");
    nb::list E;
    nb::object successors = circuit_dag.attr("successors");
    for (nb::handle node : nb::borrow<nb::list>(F)) {
        for (nb::handle s : successors(node)) {
            E.append(s);
            // The size is checked after the first append, so the k-th successor is doubled while
            // 2k-1 ≤ 20. That covers entries 1 to 10, and entry 11 (size 21) is added once.
            // Duplicates across different front-layer gates are kept.
            if (E.size() <= 20) E.append(s);
        }
    }
    return E;
}

nb::object calculate_distance(nb::handle gate_details, nb::handle distance_matrix, nb::handle initial_mapping) {
    require_exact_type(gate_details, &PyTuple_Type, "gate_details", "tuple");
    require_exact_type(initial_mapping, &PyDict_Type, "initial_mapping", "dict");
    // Only the first element of the tuple is used as the gate. Its mapped qubits index
    // distance_matrix as the pair (c, t).
    nb::object gate = gate_details[0];
    nb::object c = mapped(initial_mapping, gate.attr("control_qubit"));
    nb::object t = mapped(initial_mapping, gate.attr("target_qubit"));
    return distance_matrix[nb::make_tuple(c, t)];
}

nb::dict simulate_swap(nb::handle initial_mapping, nb::handle swap_gate) {
    require_exact_type(initial_mapping, &PyDict_Type, "initial_mapping", "dict");
    nb::object a = qubit_number(swap_gate.attr("control_qubit"));
    nb::object b = qubit_number(swap_gate.attr("target_qubit"));
    nb::dict given = nb::borrow<nb::dict>(initial_mapping);
    // The copy is written to while the loop reads the original. A logical qubit just moved to b
    // therefore cannot be matched again and moved back.
    nb::dict new_mapping = nb::steal<nb::dict>(PyDict_Copy(given.ptr()));
    for (const auto& [logical, physical] : dict_items(given)) {
        // For example, {q0: 3, q1: 5} with a SWAP on 3 and 5 gives {q0: 5, q1: 3}. Physical values
        // equal to neither index are left unchanged.
        if (physical.equal(a)) new_mapping[logical] = b;
        else if (physical.equal(b)) new_mapping[logical] = a;
    }
    return new_mapping;
}

double heuristic_function(nb::handle F, nb::handle circuit_dag, nb::handle initial_mapping, nb::handle distance_matrix,
                          nb::handle swap_gate, nb::handle decay_parameter) {
    require_exact_type(F, &PyList_Type, "F", "list");
    require_exact_type(initial_mapping, &PyDict_Type, "initial_mapping", "dict");
    // All three type checks run before any host object is called.
    require_exact_type(decay_parameter, &PyList_Type, "decay_parameter", "list");
    nb::list E = create_extended_successor_set(F, circuit_dag);
    nb::object qubits = swap_gate.attr("on_qubits");
    // The decay weights are looked up by the SWAP's two on_qubits, used as indices into the decay
    // list.
    const double decay0 = real_arg(decay_parameter[nb::object(qubits[0])]);
    const double decay1 = real_arg(decay_parameter[nb::object(qubits[1])]);
    nb::dict new_mapping = simulate_swap(initial_mapping, swap_gate);
    std::vector<double> f, e, e_swapped;
    for (nb::handle node : nb::borrow<nb::list>(F)) f.push_back(real_arg(calculate_distance(node, distance_matrix, initial_mapping)));
    for (nb::handle node : E) {
        e.push_back(real_arg(calculate_distance(node, distance_matrix, initial_mapping)));
        // Each extended-set entry is measured under both the current mapping and the swapped
        // mapping. A doubled entry therefore counts twice in both e and e_swapped.
        e_swapped.push_back(real_arg(calculate_distance(node, distance_matrix, new_mapping)));
    }
    // The empty front-layer check comes only after every distance has been computed. Errors from
    // the lookups are therefore raised first. An empty E is not checked here.
    if (f.empty()) {
        PyErr_SetString(PyExc_ZeroDivisionError, "division by zero");
        throw nb::python_error();
    }
    return routing::heuristic_score(f, e, e_swapped, decay0, decay1);
}

}  // namespace

NB_MODULE(heuristic, m) {
    // None is accepted for every argument, so require_exact_type reports the wrong-type error
    // itself.
    m.def("heuristic_function", &heuristic_function, nb::arg("F").none(), nb::arg("circuit_dag").none(),
          nb::arg("initial_mapping").none(), nb::arg("distance_matrix").none(), nb::arg("swap_gate").none(),
          nb::arg("decay_parameter").none(),
          nb::sig("def heuristic_function(F: list, circuit_dag, initial_mapping: dict, distance_matrix, swap_gate, "
                  "decay_parameter: list) -> float"),
          "Score of a candidate SWAP (lower is better): the decayed mean distance of the front layer F\n"
          "and of its extended successor list under initial_mapping, plus the squared swap benefit\n"
          "over the list's length.");
    m.def("_create_extended_successor_set", &create_extended_successor_set, nb::arg("F").none(),
          nb::arg("circuit_dag").none(), nb::sig("def _create_extended_successor_set(F: list, circuit_dag) -> list"),
          "The successors of the front layer's gates in order, the first ten entries twice.");
    m.def("_calculate_distance", &calculate_distance, nb::arg("gate_details").none(), nb::arg("distance_matrix").none(),
          nb::arg("initial_mapping").none(),
          nb::sig("def _calculate_distance(gate_details: tuple, distance_matrix, initial_mapping: dict)"),
          "Distance-matrix entry of the gate's mapped control and target qubits.");
    // Only the simulated mapping is exposed here; the SWAP's qubits are reduced to their numbers
    // by qubit_number.
    m.def("simulate_swap", &simulate_swap, nb::arg("initial_mapping").none(), nb::arg("swap_gate").none(),
          nb::sig("def simulate_swap(initial_mapping: dict, swap_gate) -> dict"),
          "A copy of the mapping in which the physical numbers equal to the SWAP qubits' indices are exchanged.");
}
