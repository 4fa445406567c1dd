// synth_dispatch: synthesis of one gate on more than two qubits by the
// requested method, moved onto the gate's own qubits.
#include "support/common.hpp"

#include <algorithm>

using namespace velqor;
using namespace velqor::py;

namespace {

// Both are set once when the module is initialised, before unitary_decomposition can run.
nb::handle shannon_fn, shannon_name;

// Raises NotImplementedError with the method's text appended to the unsupported-method message,
// and never returns.
[[noreturn]] void refuse(nb::handle method) {
    const std::string what = msg::kUnsupportedMethod + text(method);
    PyErr_SetString(PyExc_NotImplementedError, what.c_str());
    throw nb::python_error();
}

// A failing containment check is raised as the host's exception rather than read as absence.
bool contains(nb::handle seq, const char* name) {
    const int r = PySequence_Contains(seq.ptr(), nb::str(name).ptr());
    if (r < 0) throw nb::python_error();
    return r == 1;
}

nb::tuple unitary_decomposition(nb::handle inputs, nb::handle double_qubit_gate, nb::handle decomposition_method) {
    require_exact_list(inputs, "inputs");
    require_exact_list(double_qubit_gate, "double_qubit_gate");
    require_exact_str(decomposition_method, "decomposition_method");
    // Only the Shannon method with "cx" among the two-qubit gates is accepted; otherwise the
    // requested method is named in the refusal, even when "cx" is the missing piece.
    if (!contains(double_qubit_gate, "cx")) refuse(decomposition_method);
    if (!nb::borrow(decomposition_method).equal(shannon_name)) refuse(decomposition_method);

    // Only inputs[0] is synthesised, and an empty list raises from this subscription.
    nb::object gate = inputs[nb::int_(0)];
    nb::object circuit = shannon_fn(gate.attr("params"));

    // The gate's qubits by ascending index: local qubit i lands on the i-th lowest.
    nb::object on = gate.attr("on_qubits");
    // The stable sort keeps qubits with equal indices in their given order; e.g. indices [5, 2, 7]
    // sort to [2, 5, 7], so local qubit 0 goes to 2, 1 to 5 and 2 to 7.
    std::vector<std::pair<long, nb::object>> order;
    for (nb::handle q : on) order.emplace_back(qubit_index(q), nb::borrow(q));
    std::stable_sort(order.begin(), order.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });

    const long width = nb::cast<long>(circuit.attr("num_qubits"));
    // The gate needs at least as many qubits as the circuit's width; the size passed is 1 <<
    // width, e.g. 8 for a width of 3.
    if (order.size() < size_t(width)) refuse_missing_qubits(gate, 1LL << width, order.size());

    // Operations on exactly one qubit count in sqg, and every other operation counts in dqg.
    long dqg = 0, sqg = 0;
    for (nb::handle op : circuit) {
        nb::object old = op.attr("on_qubits");
        const Py_ssize_t n = py_len(old);
        nb::list moved;
        for (Py_ssize_t i = 0; i < n; ++i) {
            const long k = qubit_index(old[nb::int_(i)]);
            // A local index that has no counterpart among the gate's qubits raises IndexError.
            if (k < 0 || size_t(k) >= order.size()) throw nb::index_error("list index out of range");
            moved.append(order[size_t(k)].second);
        }
        // The synthesised circuit's operations are rewritten in place before it is returned.
        nb::setattr(op, "on_qubits", moved);
        if (n == 1) ++sqg;
        else ++dqg;
    }
    return nb::make_tuple(circuit, dqg, sqg);
}

}  // namespace

NB_MODULE(synth_dispatch, m) {
    register_core_errors();
    // These imports run during module import, so a failure in them also fails the module's import.
    nb::object shannon = nb::module_::import_("Velqor.circuit.decompose.unitary_decomposition.multiplexor_synth")
                             .attr("quantum_shannon_decomposition");
    nb::handle methods = import_attr("Velqor.circuit.decompose.decompositon_methods", "DecompositionMethod");
    shannon_fn = shannon.inc_ref();
    // unitary_decomposition compares the requested method with this value using ==.
    shannon_name = nb::object(methods.attr("SHANNON")).release();
    m.attr("quantum_shannon_decomposition") = shannon;
    m.attr("DecompositionMethod") = methods;
    put_names(m, "QuantumCircuit Gate");

    m.def("unitary_decomposition", &unitary_decomposition, nb::arg("inputs").none(),
          nb::arg("double_qubit_gate").none(), nb::arg("decomposition_method").none(),
          nb::sig("def unitary_decomposition(inputs: typing.List[Gate], double_qubit_gate: typing.List[str], "
                  "decomposition_method: str) -> typing.Tuple[QuantumCircuit, int, int]"),
          "Synthesise the gate inputs[0] by the given method and move the result onto its qubits.\n\n"
          "Returns (circuit, number of multi-qubit operations, number of one-qubit operations).");
}
