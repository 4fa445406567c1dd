// pair_block_merge: the two-qubit block reduction pass.  Blocks of gates on
// one qubit pair are found in one walk of the circuit, the blocks worth it
// are resynthesised into the requested two-qubit basis on native threads,
// and the new gates are spliced in where each block began.
#include "support/pair_entry.hpp"
#include "support/gate_text.hpp"
#include "support/pass_support.hpp"

using namespace velqor;
using namespace velqor::py;

namespace {

nb::handle module_handle;          // for names looked up at call time
nb::handle entry_default_list;     // ["cx"], shared by every call of the entry
nb::handle worker_default_list;    // ["cx"], shared by every call of the worker

// ---- finder ----------------------------------------------------------------------------

struct Found {
    CircuitRead read;
    std::vector<passes::Block> blocks;
    long two_qubit_gates = 0;
};

Found find_blocks(nb::handle circuit, nb::handle double_qubit_gate, long min_dqg) {
    nb::object targets = nb::steal(PySet_New(double_qubit_gate.ptr()));
    if (!targets.is_valid()) throw nb::python_error();
    Found f;
    CircuitReader reader;
    f.read = reader.read(circuit);
    // Whether a name, lower-cased, is a target name; asked only when needed.
    std::vector<signed char> target(f.read.names.size(), -1);
    auto is_target = [&](int gate) {
        const int id = f.read.c.flat.name_id[size_t(gate)];
        if (target[size_t(id)] < 0) {
            nb::object low = f.read.names[size_t(id)].attr("lower")();
            const int r = PySet_Contains(targets.ptr(), low.ptr());
            if (r < 0) throw nb::python_error();
            target[size_t(id)] = static_cast<signed char>(r);
        }
        return target[size_t(id)] == 1;
    };
    for (passes::PairRecord& r : passes::find_pair_blocks(f.read.c)) {
        const bool selected = r.count >= min_dqg || !is_target(r.pos[0]) || !is_target(r.pos[size_t(r.last)]);
        if (!selected) continue;
        r.pos.resize(size_t(r.last) + 1);
        f.blocks.push_back(std::move(r.pos));
        f.two_qubit_gates += r.count;
    }
    return f;
}

// ---- pool stage ---------------------------------------------------------------------------

struct CnotRejected {
    std::size_t task;
};

struct PairTask {
    // The block's gates, first acting first: kit gates and one-qubit
    // matrices as gate-list entries on qubits 0 (lower) and 1, and the 4x4
    // matrices of other two-qubit gates, each applied before ops[at].
    GateSeq ops;
    std::vector<std::pair<std::size_t, Mat4>> matrices;
    Mat4 U = Mat4::Identity();
    bool complex_input = false;
    long two_qubit_gates = 0;
    TwoQubitType type = TwoQubitType::Other;
    nb::object low, high;  // the block's qubits, lower index first
    EntryResult result;
    Diagnostics diagnostics;
    std::string lines;  // its "gate: " lines, when written natively

    // U from the block's gates (on a worker).
    void multiply() {
        const GateOp* done = ops.data();
        for (const auto& [at, M] : matrices) {
            apply_seq_left(U, done, ops.data() + at, 2);
            U = M * U;
            done = ops.data() + at;
        }
        apply_seq_left(U, done, ops.data() + ops.size(), 2);
    }
};

// The block's qubits and gates as the synthesis takes them.  Only the
// host's values are read here; the block's matrix is multiplied out on a
// worker.
void read_block(PairTask& t, const CircuitRead& r, const passes::Block& block) {
    auto angle = [](nb::handle g) { return get_attr(g, VELQOR_NAME(theta)); };
    const FlatCircuit& f = r.c.flat;
    const auto [lo, hi] = passes::block_qubit_pair(f, block);
    t.ops.reserve(block.size());
    for (int g : block) {
        const nb::handle gate = r.gates[size_t(g)];
        const int n = f.arity(size_t(g));
        const int* on = f.on(size_t(g));
        if (!t.low.is_valid() || !t.high.is_valid()) {
            nb::object objs = get_attr(gate, VELQOR_NAME(on_qubits));
            for (int k = 0; k < n; ++k) {
                if (on[k] == lo && !t.low.is_valid()) t.low = objs[nb::int_(k)];
                if (on[k] == hi && !t.high.is_valid()) t.high = objs[nb::int_(k)];
            }
        }
        GateOp op;
        if (n == 1) {
            if (native_gate(gate, op, angle) && !is_two_qubit(op.op)) {
                t.complex_input = true;
            } else {
                op = gate::u(0, Mat2());
                const bool complex = params_matrix2(MatrixArg(get_attr(gate, VELQOR_NAME(params)), "params"), op.mat);
                t.complex_input = t.complex_input || complex;
            }
            op.q0 = on[0] == lo ? 0 : 1;
            t.ops.push_back(op);
            continue;
        }
        ++t.two_qubit_gates;
        if (native_gate(gate, op, angle) && is_two_qubit(op.op)) {
            op.q0 = on[0] == lo ? 0 : 1;
            op.q1 = on[1] == lo ? 0 : 1;
            t.complex_input = true;
            t.ops.push_back(op);
            continue;
        }
        MatrixArg p(get_attr(gate, VELQOR_NAME(params)), "params");
        t.complex_input = t.complex_input || p.is_complex();
        if (p.rows != 4 || p.cols != 4) throw nb::value_error("a two-qubit gate's params must be 4x4");
        Mat4 M;
        p.into(M);
        t.matrices.emplace_back(t.ops.size(), M);
    }
}

// A failed synthesis: the CNOT bound missed raises the entry's four-part
// value error; the core's exceptions pass to the module's translation.
[[noreturn]] void raise_task_failure(std::exception_ptr e, const std::vector<PairTask>& tasks) {
    try {
        std::rethrow_exception(e);
    } catch (const CnotRejected& c) {
        const PairTask& t = tasks[c.task];
        nb::object exc = nb::handle(PyExc_ValueError)("kak error:", t.result.error, "U:",
                                                        to_numpy(t.U, !t.complex_input));
        PyErr_SetObject(PyExc_ValueError, exc.ptr());
        throw nb::python_error();
    }
}

struct Stage {
    MadeObjects gates;  // per block: its new gates
    long after = 0;     // sum of the per-block reductions
};

// Resynthesises every block of `r` listed in `blocks` with the basis gate
// named first in `double_qubit_gate`.  The gates of each block are made on
// the calling thread as soon as its synthesis (and every one before it) is
// done, while later blocks are still being synthesised; the "gate: " lines
// and reports go out only once every block has succeeded.
void pool_stage(Stage& stage, const CircuitRead& r, const std::vector<passes::Block>& blocks,
                nb::handle double_qubit_gate) {
    nb::object type_dict = nb::module_::import_("Velqor.circuit.decompose.unitary_decomposition.pair_gate_synth")
                               .attr("type_dict");
    const GateText& text = GateText::get();
    std::vector<PairTask> tasks(blocks.size());
    // Without a faithful native text, each gate is made on the synthesis's
    // own qubits 0 and 1, formatted, then moved onto the block's qubits.
    std::vector<nb::object> local;
    if (!text.faithful()) new_circuit(nb::int_(2), &local);
    stage.gates.reserve(blocks.size());
    AngleObjects angles;
    std::optional<TwoQubitType> type;  // the basis gate's synthesis type, read with the first block
    fan_out_taking(
        blocks.size(),
        [&](std::size_t i) {
            read_block(tasks[i], r, blocks[i]);
            if (!type) {
                nb::object name = type_dict[double_qubit_gate[nb::int_(0)]];
                require_exact_str(name, "two_qubit_gate_type");
                type = parse_gate_type(name);
            }
            tasks[i].type = *type;
        },
        [&](std::size_t i) {
            PairTask& t = tasks[i];
            t.multiply();
            t.result = kak_entry(t.U, t.type, &t.diagnostics);
            if (t.result.cnot_rejected) throw CnotRejected{i};
            if (!text.faithful()) return;
            t.lines.reserve(t.result.seq.size() * 48);
            for (const GateOp& op : t.result.seq) {
                t.lines += "gate: ";
                text.append(t.lines, op);
                t.lines += '\n';
            }
        },
        [&](std::size_t i) {
            PairTask& t = tasks[i];
            stage.gates.next_task();
            const nb::handle on[2] = {t.low, t.high};
            long two = 0;
            for (const GateOp& op : t.result.seq) {
                const bool pair = is_two_qubit(op.op);
                two += pair;
                if (text.faithful()) {
                    stage.gates.add(make_gate(op, on[op.q0], pair ? on[op.q1] : nb::handle(), &angles));
                    continue;
                }
                stage.gates.add(gate_with_host_text(op, local, on, t.lines, &angles));
                t.lines += '\n';
            }
            stage.after += t.two_qubit_gates - two;
        },
        [&](std::exception_ptr e) { raise_task_failure(e, tasks); });

    // Every block succeeded: its lines and reports, in block order.
    OutputText out;
    for (PairTask& t : tasks) {
        if (!t.diagnostics.empty()) {
            out.flush();
            report(t.diagnostics);
        }
        out.add_lines(std::move(t.lines));
    }
    out.flush();
}

// The pool stage's result as the module hands it out: the replacement table
// keyed by each block's first position, the set of those, the sum.
nb::tuple stage_result(const Stage& s, const std::vector<nb::object>& first) {
    std::vector<nb::object> replacement;
    for (std::size_t b = 0; b < s.gates.tasks(); ++b) replacement.push_back(s.gates.list_of(b));
    auto [table, keys] = replacement_table(replacement, first);
    return nb::make_tuple(table, keys, s.after);
}

// ---- module functions -------------------------------------------------------------------------

nb::object abstract_double_qubit_gate_part(nb::handle circuit, nb::handle double_qubit_gate, nb::handle min_DQG_num) {
    require_exact_list(double_qubit_gate, "double_qubit_gate");
    require_exact_int(min_DQG_num, "min_DQG_num");
    Found f = find_blocks(circuit, double_qubit_gate, nb::cast<long>(min_DQG_num));
    return nb::make_tuple(block_list(f.blocks), f.two_qubit_gates);
}

nb::object parallel_DQN_block_reduction(nb::handle circuit, nb::handle preprocessed_block_list,
                                        nb::handle double_qubit_gate) {
    require_exact_list(preprocessed_block_list, "preprocessed_block_list");
    require_list_or_none(double_qubit_gate, "double_qubit_gate");
    nb::object names = truth(double_qubit_gate) ? nb::borrow(double_qubit_gate) : nb::object(string_list({"cx"}));
    BlockTasks t = subscribe_blocks(circuit, preprocessed_block_list);
    nb::list all;
    std::vector<passes::Block> blocks;
    for (auto& gs : t.gates) {
        passes::Block b;
        for (nb::object& g : gs) {
            b.push_back(int(py_len(all)));
            all.append(g);
        }
        blocks.push_back(std::move(b));
    }
    GcPause pause;
    CircuitReader reader;
    const CircuitRead r = reader.read(all);
    Stage stage;
    pool_stage(stage, r, blocks, names);
    return stage_result(stage, t.first);
}

nb::object process_singe_DQG_block(nb::handle preprocessed_instruction_block, nb::handle double_qubit_gate) {
    require_exact_list(preprocessed_instruction_block, "preprocessed_instruction_block");
    require_exact_list(double_qubit_gate, "double_qubit_gate");
    nb::object result = module_handle.attr("DQG_decomposition")(preprocessed_instruction_block, double_qubit_gate);
    std::vector<nb::object> v = unpack(result, 2);
    return nb::make_tuple(v[0], v[1]);
}

nb::object double_qubit_gate_reduction(nb::handle circuit, nb::handle double_qubit_gate,
                                       nb::handle optimization_method) {
    require_exact_list(double_qubit_gate, "double_qubit_gate");
    require_str_or_none(optimization_method, "optimization_method");
    if (!truth(circuit)) return nb::make_tuple(nb::list(), 0);
    if (!is_instance(circuit, kit().QuantumCircuit)) throw nb::type_error("circuit must be of type QuantumCircuit");
    long min_dqg;
    if (nb::borrow(optimization_method).equal(nb::str("all"))) min_dqg = 2;
    else if (nb::borrow(optimization_method).equal(nb::str("fast"))) min_dqg = 3;
    else throw nb::value_error("optimization_method must be 'all' or 'fast'");

    GcPause pause;
    Found f = find_blocks(circuit, double_qubit_gate, min_dqg);
    if (f.blocks.empty()) return nb::make_tuple(nb::borrow(circuit), 0);
    nb::object names = truth(double_qubit_gate) ? nb::borrow(double_qubit_gate) : nb::object(string_list({"cx"}));
    Stage stage;
    pool_stage(stage, f.read, f.blocks, names);
    splice_blocks_with(circuit, f.read.gates, f.blocks, stage.gates.size(),
                       [&](std::size_t b, ListFiller& fresh) { stage.gates.put_into(b, fresh); });
    return nb::make_tuple(nb::borrow(circuit), f.two_qubit_gates - stage.after);
}

}  // namespace

NB_MODULE(pair_block_merge, m) {
    register_core_errors();
    module_handle = keep_module(m);
    const char* UD = "Velqor.circuit.decompose.unitary_decomposition.pair_gate_synth";
    m.attr("DQG_decomposition") = import_attr(UD, "DQG_decomposition");
    put_names(m, "QuantumCircuit Qubit Gate");
    nb::object basis = nb::steal(PySet_New(nullptr));
    for (const char* s : {"cnot", "cz", "iswap"}) PySet_Add(basis.ptr(), nb::str(s).ptr());
    m.attr("BASIS_DOUBLE_QUBIT_GATE") = basis;
    entry_default_list = string_list({"cx"}).release();
    worker_default_list = string_list({"cx"}).release();

    m.def("double_qubit_gate_reduction", &double_qubit_gate_reduction, nb::arg("circuit").none(),
          nb::arg("double_qubit_gate").none() = nb::borrow(entry_default_list),
          nb::arg("optimization_method").none() = "all",
          nb::sig("def double_qubit_gate_reduction(circuit: QuantumCircuit, double_qubit_gate: typing.List[str] = ['cx'], "
                  "optimization_method: typing.Optional[str] = 'all') -> typing.Tuple[QuantumCircuit, int]"),
          "对量子线路中的双比特门进行重整化");
    m.def("_abstract_double_qubit_gate_part", &abstract_double_qubit_gate_part, nb::arg("circuit").none(),
          nb::arg("double_qubit_gate").none(), nb::arg("min_DQG_num").none() = 2,
          nb::sig("def _abstract_double_qubit_gate_part(circuit: QuantumCircuit, double_qubit_gate: typing.List[str], "
                  "min_DQG_num: int = 2) -> typing.Tuple[typing.List[typing.List[int]], int]"));
    def_pool_stage(m, 'D', &parallel_DQN_block_reduction, "double_qubit_gate");
    m.def("_process_singe_DQG_block", &process_singe_DQG_block, nb::arg("preprocessed_instruction_block").none(),
          nb::arg("double_qubit_gate").none() = nb::borrow(worker_default_list),
          nb::sig("def _process_singe_DQG_block(preprocessed_instruction_block: typing.List[Gate], "
                  "double_qubit_gate: typing.List[str] = ['cx']) -> typing.Tuple[typing.List[Gate], int]"),
          "输出：重整化后的block");
    def_renew_circuit(m, "preprocessed_block_list", "processed_block_dict", "first_double_qubit_gate_position_set", false);
}
