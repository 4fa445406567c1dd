// block_resynth: the multi-qubit gate reduction pass.  Every gate on more
// than two qubits is synthesised by the Shannon decomposition on native
// threads, and the operations are spliced in where the gate stood, on the
// gate's own qubits.
#include "support/lapack_access.hpp"
#include "support/pass_support.hpp"

#include "core/runtime.hpp"

#include <algorithm>

using namespace velqor;
using namespace velqor::py;

namespace {

// The module object kept at init. process_unitary looks up unitary_decomposition on it at call
// time, so whatever that attribute is bound to when the call happens is what runs.
nb::handle module_handle;
// Default double_qubit_gate of unitary_reduction. It is released at init, so the list lives for
// the rest of the process and is shared by every call that takes the default.
nb::handle entry_default_list;   // ["cx"]
// Default double_qubit_gate of _process_unitary, kept alive the same way as the entry default.
nb::handle worker_default_list;  // ["cz"]
// Imported once at init. Its SHANNON attribute is the default method, and unitary_reduction tests
// the given method for membership in it.
nb::handle method_holder;        // DecompositionMethod

// Looked up on every call rather than cached, so the value always comes from the
// DecompositionMethod object held in method_holder.
nb::object shannon_name() { return method_holder.attr("SHANNON"); }

// Raises NotImplementedError whose text is the shared prefix followed by str(method). pool_stage
// uses it for any request it cannot serve.
[[noreturn]] void refuse(nb::handle method) {
    const std::string what = msg::kUnsupportedMethod + text(method);
    PyErr_SetString(PyExc_NotImplementedError, what.c_str());
    throw nb::python_error();
}

// One per wide gate. read_gate fills M, n and qubits from the gate's Python attributes, and the
// synthesis callable later fills seq from that C++ data alone.
struct WideTask {
    // The gate matrix, flagged real when the array's dtype was not complex.
    mux::Block M;
    // Number of qubits the matrix acts on, so the matrix side is 2^n.
    int n = 0;
    std::vector<nb::object> qubits;  // the gate's qubits by ascending index
    GateSeq seq;
};

// The gate's matrix and qubits, checked as the decomposition checks them.
void read_gate(WideTask& t, nb::handle gate) {
    nb::object on = gate.attr("on_qubits");
    nb::object params = gate.attr("params");
    MatrixArg a(params, "mat");
    if (a.rows != a.cols)
        throw nb::value_error(("mat must be a square matrix, got shape (" + std::to_string(a.rows) + ", " +
                               std::to_string(a.cols) + ")").c_str());
    t.M = mux::Block{a.matrix(), !a.is_complex()};
    if (!t.M.m.allFinite()) throw nb::value_error(msg::kNotFinite);
    while ((Eigen::Index(1) << (t.n + 1)) <= a.rows) ++t.n;
    // The matrix must have side 2^n with n >= 1. For rows = 6 the loop stops at n = 2, and 4 != 6,
    // so the assertion is raised. Rows of 1 or 0 are refused as well.
    if (a.rows < 2 || (Eigen::Index(1) << t.n) != a.rows) raise_assertion();
    std::vector<std::pair<long, nb::object>> order;
    for (nb::handle q : on) order.emplace_back(qubit_index(q), nb::borrow(q));
    // Sorts by qubit index. stable_sort keeps equal indices in their given order, so synthesis
    // slot i maps to the gate's i-th lowest-indexed qubit.
    std::stable_sort(order.begin(), order.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& [i, q] : order) t.qubits.push_back(q);
    // Too few qubits for the matrix is refused. Extra qubits stay in the list, but only slots
    // below n are referenced by the synthesis.
    if (t.qubits.size() < size_t(t.n))
        refuse_missing_qubits(gate, a.rows, t.qubits.size());
}

// What one synthesis round produces: replacement circuits plus counts of the operations they hold.
struct Stage {
    // Holds one entry per input gate, in the same order as the gates vector.
    std::vector<nb::object> replacement;  // per gate: the circuit of its synthesis
    // Each synthesised operation is counted once: in dqg when is_two_qubit holds for its op,
    // otherwise in sqg.
    long dqg = 0, sqg = 0;                 // operations on other than one qubit, on one qubit
};

// Synthesises every gate on native threads.
Stage pool_stage(const std::vector<nb::object>& gates, nb::handle double_qubit_gate, nb::handle method) {
    // Refusals come before any gate is read: method must be an exact str, the names must contain
    // 'cx', and the method must equal SHANNON. Any other method string is refused through refuse.
    require_exact_str(method, "decomposition_method");
    const int has_cx = PySequence_Contains(double_qubit_gate.ptr(), nb::str("cx").ptr());
    if (has_cx < 0) throw nb::python_error();
    if (!has_cx || !nb::borrow(method).equal(shannon_name())) refuse(method);

    // The LAPACK access is obtained once here and shared by every synthesis task.
    const mux::Lapack& L = lapack();
    std::vector<WideTask> tasks(gates.size());
    // Three callables: the first reads each gate, which touches Python objects; the second
    // synthesises using only the task's C++ data; the third rethrows a captured exception in the
    // caller.
    fan_out(
        gates.size(), [&](std::size_t i) { read_gate(tasks[i], gates[i]); },
        [&](std::size_t i) {
            WideTask& t = tasks[i];
            // Held for the scope of this one synthesis.
            SingleThreadedBlas single;
            // The synthesis works on local slots 0..n-1, for example {0, 1, 2} when n = 3.
            // append_gates later maps slot i to qubits[i].
            std::vector<int> slots(size_t(t.n));
            for (int s = 0; s < t.n; ++s) slots[size_t(s)] = s;
            mux::shannon(t.M, slots, L, t.seq);
        },
        [](std::exception_ptr e) { std::rethrow_exception(e); });

    Stage s;
    for (WideTask& t : tasks) {
        // Circuits are built after every synthesis has finished. The gates are appended on the
        // gate's own qubit objects, not on the new circuit's register.
        nb::object qc = new_circuit(nb::int_(t.n));
        append_gates(qc, t.seq, t.qubits);
        // Both counts add up over all gates, so the totals cover the whole stage.
        for (const GateOp& g : t.seq) (is_two_qubit(g.op) ? s.dqg : s.sqg) += 1;
        s.replacement.push_back(std::move(qc));
    }
    return s;
}

nb::tuple stage_result(const Stage& s, const std::vector<nb::object>& first) {
    // replacement_table pairs each replacement circuit with its block's first-gate entry. This
    // gives the dict and the key set that the public signature promises.
    auto [table, keys] = replacement_table(s.replacement, first);
    return nb::make_tuple(table, keys, s.dqg, s.sqg);
}

// Reads only the gate widths of the circuit and returns the position lists of its wide gates.
nb::object abstract_unirary_part(nb::handle circuit) {
    CircuitReader reader;
    return block_list(passes::find_wide_gates(reader.read(circuit, CircuitReader::Fields::Widths).c));
}

nb::object parallel_unitary_reduction(nb::handle circuit, nb::handle preprocessed_unitary_list,
                                      nb::handle double_qubit_gate, nb::handle decomposition_method) {
    require_exact_list(preprocessed_unitary_list, "preprocessed_unitary_list");
    require_list_or_none(double_qubit_gate, "double_qubit_gate");
    require_str_or_none(decomposition_method, "decomposition_method");
    // None, or any falsy value such as an empty list, falls back to a fresh ['cx'] list.
    nb::object names = truth(double_qubit_gate) ? nb::borrow(double_qubit_gate) : nb::object(string_list({"cx"}));
    // A falsy method falls back to SHANNON, so None and '' both select Shannon.
    nb::object method = truth(decomposition_method) ? nb::borrow(decomposition_method) : shannon_name();
    // The pause covers block subscription, the reads and the synthesis until this function
    // returns.
    GcPause pause;
    BlockTasks t = subscribe_blocks(circuit, preprocessed_unitary_list);
    std::vector<nb::object> gates;
    // Only the first gate of each subscribed block is synthesised. at(0) throws if a block is
    // empty.
    for (auto& gs : t.gates) gates.push_back(gs.at(0));
    return stage_result(pool_stage(gates, names, method), t.first);
}

nb::object process_unitary(nb::handle preprocessed_instruction_block, nb::handle double_qubit_gate,
                           nb::handle decomposition_method) {
    require_exact_list(preprocessed_instruction_block, "preprocessed_instruction_block");
    require_exact_list(double_qubit_gate, "double_qubit_gate");
    // Delegates to the Python unitary_decomposition bound on this module at init. Its result must
    // unpack into exactly three values, which are returned as a tuple.
    nb::object result = module_handle.attr("unitary_decomposition")(preprocessed_instruction_block, double_qubit_gate,
                                                                   decomposition_method);
    std::vector<nb::object> v = unpack(result, 3);
    return nb::make_tuple(v[0], v[1], v[2]);
}

nb::object unitary_reduction(nb::handle circuit, nb::handle double_qubit_gate, nb::handle decomposition_method) {
    require_exact_list(double_qubit_gate, "double_qubit_gate");
    // An empty circuit is refused before its type is checked.
    if (py_len(circuit) == 0) throw nb::value_error("QuantumCircuit is empty");
    if (!is_instance(circuit, kit().QuantumCircuit))
        throw nb::type_error("unitary reduction circuit must be of type QuantumCircuit");
    // Membership test in DecompositionMethod. A failed test propagates the Python error, and a
    // value that is not a member is refused with ValueError.
    const int known = PySequence_Contains(method_holder.ptr(), decomposition_method.ptr());
    if (known < 0) throw nb::python_error();
    if (!known) throw nb::value_error("unitary reduction decomposition_method must be 'shannon'");

    GcPause pause;
    CircuitReader reader;
    CircuitRead r = reader.read(circuit, CircuitReader::Fields::Widths);
    const std::vector<passes::Block> found = passes::find_wide_gates(r.c);
    // With no wide gates the circuit comes back unchanged with zero counts, and the later checks
    // on double_qubit_gate and the method are never reached.
    if (found.empty()) return nb::make_tuple(nb::borrow(circuit), 0, 0);
    require_str_or_none(decomposition_method, "decomposition_method");
    nb::object names = truth(double_qubit_gate) ? nb::borrow(double_qubit_gate) : nb::object(string_list({"cx"}));
    nb::object method = truth(decomposition_method) ? nb::borrow(decomposition_method) : shannon_name();
    std::vector<nb::object> gates;
    // b[0] is the position of the block's gate in the read circuit's gate list.
    for (const passes::Block& b : found) gates.push_back(r.gates[size_t(b[0])]);
    const Stage stage = pool_stage(gates, names, method);
    // The circuit is edited in place: each found gate is replaced by its synthesis, and the same
    // object is returned.
    splice_blocks(circuit, r.gates, found, stage.replacement);
    return nb::make_tuple(nb::borrow(circuit), stage.dqg, stage.sqg);
}

}  // namespace

NB_MODULE(block_resynth, m) {
    register_core_errors();
    // Kept so functions can find names bound on the module after init.
    module_handle = keep_module(m);
    put_names(m, "QuantumCircuit Gate");
    // Binds unitary_decomposition into the module namespace, where process_unitary finds it
    // through module_handle.
    put_from(m, "Velqor.circuit.decompose.unitary_decomposition", {{"unitary_decomposition", "unitary_decomposition"}});
    method_holder = import_attr("Velqor.circuit.decompose.decompositon_methods", "DecompositionMethod");
    m.attr("DecompositionMethod") = method_holder;
    entry_default_list = string_list({"cx"}).release();
    worker_default_list = string_list({"cz"}).release();
    // Evaluated once here and used as the default method of two entries.
    nb::object shannon = shannon_name();

    m.def("unitary_reduction", &unitary_reduction, nb::arg("circuit").none(),
          nb::arg("double_qubit_gate").none() = nb::borrow(entry_default_list),
          nb::arg("decomposition_method").none() = shannon,
          nb::sig("def unitary_reduction(circuit: QuantumCircuit, double_qubit_gate: typing.List[str] = ['cx'], "
                  "decomposition_method = 'shannon') -> typing.Tuple[QuantumCircuit, int, int]"),
          "Replace every gate on more than two qubits by its synthesis in native gates.\n\n"
          "Returns (circuit, number of inserted multi-qubit operations, number of inserted one-qubit operations).");
    m.def("_abstract_unirary_part", &abstract_unirary_part, nb::arg("circuit").none(),
          nb::sig("def _abstract_unirary_part(circuit: QuantumCircuit) -> typing.List[typing.List[int]]"));
    m.def("_parallel_unitary_reduction", &parallel_unitary_reduction, nb::arg("circuit").none(),
          nb::arg("preprocessed_unitary_list").none(), nb::arg("double_qubit_gate").none() = nb::none(),
          nb::arg("decomposition_method").none() = nb::none(),
          nb::sig("def _parallel_unitary_reduction(circuit: QuantumCircuit, preprocessed_unitary_list: "
                  "typing.List[typing.List[int]], double_qubit_gate: typing.Optional[typing.List[str]] = None, "
                  "decomposition_method: typing.Optional[str] = None) -> typing.Tuple[dict, set, int, int]"));
    m.def("_process_unitary", &process_unitary, nb::arg("preprocessed_instruction_block").none(),
          nb::arg("double_qubit_gate").none() = nb::borrow(worker_default_list),
          nb::arg("decomposition_method").none() = shannon,
          nb::sig("def _process_unitary(preprocessed_instruction_block: typing.List[Gate], double_qubit_gate: "
                  "typing.List[str] = ['cz'], decomposition_method = 'shannon') -> "
                  "typing.Tuple[QuantumCircuit, int, int]"));
    // Registers the circuit-renewal entry under these argument names.
    def_renew_circuit(m, "preprocessed_unitary_list", "processed_unitary_block_dict", "unitary_position_set", true);
}
