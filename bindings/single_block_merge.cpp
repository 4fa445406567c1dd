// single_block_merge: the single-qubit block reduction pass.  One-qubit
// gates (level -1), runs holding a gate outside the basis (level 0) or every
// run (level 1) are rewritten in the basis gates by the kit's single-qubit
// block decomposition and spliced in where each block began.
#include "support/pass_support.hpp"

using namespace velqor;
using namespace velqor::py;

namespace {

// Kept alive for the process, so SQG_decomposition is fetched from the module at each call and a
// replacement on the module takes effect.
nb::handle module_handle;       // SQG_decomposition is looked up here at call time
// Owns a reference released from string_list and never dropped. The same list object is the
// default for every call that omits basis_single_qubit_gate.
nb::handle entry_default_list;  // ["rz", "sx"]

const char* const MSG_WIDE = "SQG reduction error: circuit contains gate with non-single and non-double qubit gate.";

// read holds the circuit's gates and gate names. Each block lists positions into read.gates, and
// one_qubit_gates counts the gates of Width::One.
struct Found {
    CircuitRead read;
    std::vector<passes::Block> blocks;
    long one_qubit_gates = 0;
};

// Reads the circuit and finds the blocks of the level (-1, 0 or 1).
Found find_blocks(nb::handle circuit, nb::handle basis, int level) {
    Found f;
    CircuitReader reader;
    f.read = reader.read(circuit);
    const passes::PassCircuit& c = f.read.c;
    // first_wide_gate gives a negative value when every gate is one- or two-qubit. Any other
    // position aborts before any gate is counted.
    const long wide = passes::first_wide_gate(c);
    if (wide >= 0) throw nb::value_error(MSG_WIDE);
    // Both tables are indexed by name id, so each distinct gate name is tested against basis at
    // most once per call, however many gates share it.
    std::vector<std::uint8_t> non_basis(f.read.names.size(), 0);
    std::vector<std::uint8_t> known(f.read.names.size(), 0);
    for (std::size_t g = 0; g < c.width.size(); ++g) {
        if (c.width[g] != passes::Width::One) continue;
        ++f.one_qubit_gates;
        if (c.flat.arity(g) < 1) throw nb::index_error("list index out of range");
        const int id = c.flat.name_id[g];
        // At level 1 the basis test is skipped, so non_basis stays all zero and basis is never
        // read. That is why abstract_one can pass None.
        if (level == 1 || known[size_t(id)]) continue;
        nb::object name = f.read.names[size_t(id)];
        // Level 0 compares the lowercased name and level -1 compares it as is. With basis ["rz",
        // "sx"], a gate named "RZ" is in the basis at level 0 (non_basis 0) but outside it at
        // level -1 (non_basis 1).
        if (level == 0) name = name.attr("lower")();
        const int r = PySequence_Contains(basis.ptr(), name.ptr());
        if (r < 0) throw nb::python_error();
        non_basis[size_t(id)] = r ? 0 : 1;
        known[size_t(id)] = 1;
    }
    f.blocks = passes::find_single_blocks(c, level, non_basis);
    return f;
}

int checked_level(nb::handle optimization_level) {
    int overflow = 0;
    // The overflow flag catches ints too large for a C long, so 2**70 is refused with the same
    // ValueError as 2.
    const long v = PyLong_AsLongAndOverflow(optimization_level.ptr(), &overflow);
    if (overflow || v < -1 || v > 1) throw nb::value_error("SQG reduction optimization_level must be -1, 0 or 1");
    return int(v);
}

struct Stage {
    std::vector<nb::object> replacement;  // per block: what the decomposition returned first
    nb::object total;                     // the sum of its integers
};

// Rewrites every block (the gates of block i are gates[i]) with the
// decomposition found in the module at call time, on the calling thread.
Stage pool_stage(const std::vector<std::vector<nb::object>>& gates, nb::handle basis) {
    // The decomposition is looked up once per call. Each block is copied into a fresh list, and
    // every block is decomposed before any result is unpacked.
    nb::object decompose = module_handle.attr("SQG_decomposition");
    std::vector<nb::object> results;
    results.reserve(gates.size());
    for (const std::vector<nb::object>& block : gates) {
        nb::list list;
        for (const nb::object& g : block) list.append(g);
        results.push_back(decompose(list, basis));
    }
    Stage s;
    s.total = nb::int_(0);
    s.replacement.reserve(results.size());
    for (const nb::object& r : results) {
        // Each result must unpack into exactly two items. The first is the block's replacement and
        // the second is added to the total, so results (x, 1) and (y, 2) give a total of 3.
        std::vector<nb::object> v = unpack(r, 2);
        s.replacement.push_back(v[0]);
        // PyNumber_InPlaceAdd returns a new reference or null on error, so the object is stolen
        // and then checked for validity.
        s.total = nb::steal(PyNumber_InPlaceAdd(s.total.ptr(), v[1].ptr()));
        if (!s.total.is_valid()) throw nb::python_error();
    }
    return s;
}

nb::tuple stage_result(const Stage& s, const std::vector<nb::object>& first) {
    auto [table, keys] = replacement_table(s.replacement, first);
    return nb::make_tuple(table, keys, s.total);
}

nb::object default_basis(nb::handle basis) {
    // Both None and an empty list fall back to a new ["rz", "sx"] list on each call.
    return truth(basis) ? nb::borrow(basis) : nb::object(string_list({"rz", "sx"}));
}

nb::object finder_result(nb::handle circuit, nb::handle basis, int level) {
    Found f = find_blocks(circuit, basis, level);
    return nb::make_tuple(block_list(f.blocks), f.one_qubit_gates);
}

nb::object abstract_part(nb::handle circuit, nb::handle basis, nb::handle optimization_level) {
    require_exact_list(basis, "basis_single_qubit_gate");
    require_exact_int(optimization_level, "optimization_level");
    int overflow = 0;
    const long v = PyLong_AsLongAndOverflow(optimization_level.ptr(), &overflow);
    // Same range as checked_level, but with this function's own error message.
    if (overflow || v < -1 || v > 1) throw nb::value_error("no block finder for this optimization_level");
    return finder_result(circuit, basis, int(v));
}

nb::object abstract_minus_one(nb::handle circuit, nb::handle basis) {
    require_exact_list(basis, "basis_single_qubit_gate");
    return finder_result(circuit, basis, -1);
}
nb::object abstract_zero(nb::handle circuit, nb::handle basis) {
    require_exact_list(basis, "basis_single_qubit_gate");
    return finder_result(circuit, basis, 0);
}
nb::object abstract_one(nb::handle circuit) { return finder_result(circuit, nb::none(), 1); }

// Checks the block list and basis types first, then pauses the cyclic collector for the rest of
// the call, while blocks are gathered, decomposed and tabulated.
nb::object parallel_SQN_block_reduction(nb::handle circuit, nb::handle preprocessed_block_list, nb::handle basis) {
    require_exact_list(preprocessed_block_list, "preprocessed_block_list");
    require_list_or_none(basis, "basis_single_qubit_gate");
    GcPause pause;
    BlockTasks t = subscribe_blocks(circuit, preprocessed_block_list);
    return stage_result(pool_stage(t.gates, default_basis(basis)), t.first);
}

nb::object process_singe_SQG_block(nb::handle preprocessed_instruction_block, nb::handle basis) {
    require_exact_list(preprocessed_instruction_block, "preprocessed_instruction_block");
    require_exact_list(basis, "basis_single_qubit_gate");
    // Calls the module's current SQG_decomposition once. Its result must unpack into exactly two
    // items, which are returned as a new tuple.
    std::vector<nb::object> v = unpack(module_handle.attr("SQG_decomposition")(preprocessed_instruction_block, basis), 2);
    return nb::make_tuple(v[0], v[1]);
}

nb::object single_qubit_gate_reduction(nb::handle circuit, nb::handle basis_single_qubit_gate,
                                       nb::handle optimization_level) {
    // The checks run in this order: argument types, an empty circuit by len, the QuantumCircuit
    // type, the basis fallback for an empty list, and finally the level range.
    require_exact_list(basis_single_qubit_gate, "basis_single_qubit_gate");
    require_exact_int(optimization_level, "optimization_level");
    if (py_len(circuit) == 0) throw nb::value_error("QuantumCircuit is empty");
    if (!is_instance(circuit, kit().QuantumCircuit))
        throw nb::type_error("SQG reduction circuit must be of type QuantumCircuit");
    nb::object basis = py_len(basis_single_qubit_gate) == 0 ? nb::object(string_list({"rz", "sx"}))
                                                            : nb::borrow(basis_single_qubit_gate);
    const int level = checked_level(optimization_level);

    GcPause pause;
    Found f = find_blocks(circuit, basis, level);
    // A circuit whose blocks at this level come out empty is an error, not a no-op.
    if (f.blocks.empty()) throw nb::value_error("SQG reduction error: circuit contains no single qubit gate.");
    std::vector<std::vector<nb::object>> gates;
    gates.reserve(f.blocks.size());
    for (const passes::Block& b : f.blocks) {
        std::vector<nb::object> gs;
        gs.reserve(b.size());
        // Blocks hold positions into read.gates, which are turned back into the gate objects the
        // decomposition receives.
        for (int p : b) gs.push_back(f.read.gates[size_t(p)]);
        gates.push_back(std::move(gs));
    }
    const Stage stage = pool_stage(gates, basis);
    // The reported count is the one-qubit gates found minus the decomposition's total. For
    // example, 5 gates with a total of 3 reports 2.
    nb::object changed = nb::steal(PyNumber_Subtract(nb::int_(f.one_qubit_gates).ptr(), stage.total.ptr()));
    if (!changed.is_valid()) throw nb::python_error();
    // splice_blocks writes the replacements into the circuit passed in, and that same circuit
    // object is returned.
    splice_blocks(circuit, f.read.gates, f.blocks, stage.replacement);
    return nb::make_tuple(nb::borrow(circuit), changed);
}

}  // namespace

NB_MODULE(single_block_merge, m) {
    register_core_errors();
    // The module is kept before any function is defined, so module_handle is valid for every call.
    module_handle = keep_module(m);
    put_names(m, "QuantumCircuit Instruction Gate Qubit");
    put_from(m, "Velqor.circuit.decompose.unitary_decomposition.SQGdecomposition",
             {{"SQG_decomposition", "SQG_decomposition"}});
    entry_default_list = string_list({"rz", "sx"}).release();

    m.def("single_qubit_gate_reduction", &single_qubit_gate_reduction, nb::arg("circuit").none(),
          nb::arg("basis_single_qubit_gate").none() = nb::borrow(entry_default_list),
          nb::arg("optimization_level").none() = 1,
          nb::sig("def single_qubit_gate_reduction(circuit: QuantumCircuit, basis_single_qubit_gate: "
                  "typing.List[str] = ['rz', 'sx'], optimization_level: int = 1) -> typing.Tuple[QuantumCircuit, int]"),
          "circuit: 量子线路\n"
          "basis_single_qubit_gate: 基本单比特门\n"
          "optimization_level: 优化等级, -1:只拆解单个非基本单比特门, 0:只优化包含非基本单比特门的单比特门子线路, "
          "1:优化所有单比特门子线路");
    m.def("_abstract_single_qubit_gate_part", &abstract_part, nb::arg("circuit").none(),
          nb::arg("basis_single_qubit_gate").none(), nb::arg("optimization_level").none() = 1,
          nb::sig("def _abstract_single_qubit_gate_part(circuit: QuantumCircuit, basis_single_qubit_gate: "
                  "typing.List[str], optimization_level: int = 1) -> typing.Tuple[typing.List[typing.List[int]], int]"));
    m.def("_abstract_single_qubit_gate_part_with_optimization_level_minus_one", &abstract_minus_one,
          nb::arg("circuit").none(), nb::arg("basis_single_qubit_gate").none());
    m.def("_abstract_single_qubit_gate_part_with_optimization_level_zero", &abstract_zero, nb::arg("circuit").none(),
          nb::arg("basis_single_qubit_gate").none());
    m.def("_abstract_single_qubit_gate_part_with_optimization_level_one", &abstract_one, nb::arg("circuit").none());
    def_pool_stage(m, 'S', &parallel_SQN_block_reduction, "basis_single_qubit_gate");
    m.def("_process_singe_SQG_block", &process_singe_SQG_block, nb::arg("preprocessed_instruction_block").none(),
          nb::arg("basis_single_qubit_gate").none(),
          nb::sig("def _process_singe_SQG_block(preprocessed_instruction_block: typing.List[Gate], "
                  "basis_single_qubit_gate: typing.List[str]) -> typing.Tuple[typing.List[Gate], int]"),
          "输出：重整化后的block");
    def_renew_circuit(m, "preprocessed_block_list", "processed_block_dict", "first_double_qubit_gate_position_set", true);
}
