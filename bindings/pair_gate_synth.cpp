// pair_gate_synth: a block of one- and two-qubit gates on one qubit pair
// resynthesised into native gates by the two-qubit entry and moved onto the
// block's qubits.
#include "support/common.hpp"
#include "support/gate_text.hpp"
#include "support/pair_entry.hpp"

using namespace velqor;
using namespace velqor::py;

namespace {

struct Names {
    nb::handle DQGate, SQGate, QuantumCircuit, type_dict;
};
Names names;

nb::handle builtin(const char* name) {
    PyObject* f = PyDict_GetItemString(PyEval_GetBuiltins(), name);
    if (!f) throw nb::key_error(name);
    return f;
}

// [min, max] of two qubits by their own ordering.
nb::list lower_first(nb::handle a, nb::handle b) {
    nb::list out;
    out.append(builtin("min")(a, b));
    out.append(builtin("max")(a, b));
    return out;
}

// A two-qubit block: its matrix (the block's lower qubit the left factor), or
// the caller's array that stands for it; its qubits; its two-qubit gates.
struct Block {
    Mat4 U;
    bool real = false;       // U came from real gate matrices only
    nb::object array;        // set when the block is given as an array
    nb::list qubits;
    long two_qubit_gates = 0;
};

// The block of a list of gates on two qubits, the first gate acting first.
void list_block(nb::handle gates, Block& b) {
    const Py_ssize_t n = py_len(gates);
    // Filled gate by gate: a list subclass's len() need not be its real size.
    std::vector<nb::object> on;
    std::vector<Py_ssize_t> width;
    nb::object seen = nb::steal(PySet_New(nullptr));
    for (Py_ssize_t i = 0; i < n; ++i) {
        nb::object g = gates[nb::int_(i)];
        on.push_back(g.attr("on_qubits"));
        width.push_back(py_len(on[size_t(i)]));
        if (width[size_t(i)] != 1 && width[size_t(i)] != 2) throw nb::value_error(msg::kBlockWide);
        for (Py_ssize_t k = 0; k < width[size_t(i)]; ++k)
            if (PySet_Add(seen.ptr(), nb::object(on[size_t(i)][nb::int_(k)]).ptr()) != 0) throw nb::python_error();
    }
    if (PySet_Size(seen.ptr()) != 2) throw nb::value_error(msg::kBlockQubits);
    nb::object two = nb::steal(PySequence_List(seen.ptr()));
    b.qubits = lower_first(nb::object(two[nb::int_(0)]), nb::object(two[nb::int_(1)]));
    nb::object low = b.qubits[0];

    // U = G(n-1) ... G(0), multiplied up from the last gate.
    b.U.setIdentity();
    bool complex_result = false;
    for (Py_ssize_t i = n - 1; i >= 0; --i) {
        nb::object g = gates[nb::int_(i)];
        MatrixArg p(g.attr("params"), "params");
        complex_result = complex_result || p.is_complex();
        Mat4 M;
        if (width[size_t(i)] == 1) {
            Mat2 G;
            params_matrix2(p, G);
            const bool on_low = nb::object(on[size_t(i)][nb::int_(0)]).equal(low);
            M.setIdentity();
            apply_1q_left(M, G, on_low ? 0 : 1, 2);
        } else {
            if (p.rows != 4 || p.cols != 4) throw nb::value_error("a two-qubit gate's params must be 4x4");
            p.into(M);
            ++b.two_qubit_gates;
        }
        b.U = b.U * M;
    }
    b.real = !complex_result;
}

// The block of a kit circuit: its matrix for two qubits; for any other width
// the array the circuit's matrix stands as (refused by the entry).
void circuit_block(nb::handle qc, Block& b) {
    b.two_qubit_gates = nb::cast<long>(qc.attr("num_dgate"));
    const long n = nb::cast<long>(qc.attr("num_qubits"));
    if (n == 2) {
        b.real = !circuit_matrix(qc, 2, b.U);
    } else if (n == 1) {
        Mat2 m;
        b.array = to_numpy(m, !circuit_matrix(qc, 1, m));
    } else {
        b.array = identity_of_width(n);
    }
    b.qubits.append(0);
    b.qubits.append(1);
}

// The local qubits the synthesised gates are made on before they are moved.
const std::vector<nb::object>& local_qubits() {
    static const std::vector<nb::object>* q = nullptr;
    return made_once(q, [] {
        nb::object reg = kit().QuantumRegister(nb::arg("size") = 2);
        return std::vector<nb::object>{reg[0], reg[1]};
    });
}

void print_gate(nb::handle gate) {
    static nb::handle print = builtin("print");
    static nb::handle head = nb::str("gate: ").release();
    static nb::handle empty = nb::str("").release();
    nb::object text = nb::steal(PyObject_Format(gate.ptr(), empty.ptr()));
    if (!text.is_valid()) throw nb::python_error();
    print(nb::borrow<nb::str>(head) + nb::str(text));
}

nb::list regenerate_qc_data(nb::handle qcdata, nb::handle new_on_qubits) {
    nb::list out;
    for (nb::handle gate : qcdata) {
        print_gate(gate);
        nb::list moved;
        if (is_instance(gate, names.SQGate)) {
            moved.append(new_on_qubits[nb::int_(qubit_index(gate.attr("target_qubit")))]);
        } else if (is_instance(gate, names.DQGate)) {
            moved.append(new_on_qubits[nb::int_(qubit_index(gate.attr("control_qubit")))]);
            moved.append(new_on_qubits[nb::int_(qubit_index(gate.attr("target_qubit")))]);
        } else {
            throw nb::value_error(msg::kBlockGate);
        }
        nb::setattr(gate, "on_qubits", moved);
        out.append(gate);
    }
    return out;
}

nb::tuple DQG_decomposition(nb::handle inputs, nb::handle double_qubit_gate) {
    Block b;
    if (is_instance(inputs, names.DQGate)) {
        b.array = inputs.attr("params");
        b.qubits = lower_first(nb::object(inputs.attr("control_qubit")), nb::object(inputs.attr("target_qubit")));
        b.two_qubit_gates = 1;
    } else if (is_instance(inputs, names.QuantumCircuit)) {
        circuit_block(inputs, b);
    } else if (PyList_Check(inputs.ptr())) {
        list_block(inputs, b);
    } else if (is_ndarray(inputs)) {
        // A bare matrix is taken as one two-qubit gate on the qubits 0 and 1.
        b.array = nb::borrow(inputs);
        b.qubits.append(0);
        b.qubits.append(1);
        b.two_qubit_gates = 1;
    } else {
        throw nb::value_error(msg::kBlockInput);
    }
    nb::object gate_type = names.type_dict[double_qubit_gate[nb::int_(0)]];
    require_exact_str(gate_type, "two_qubit_gate_type");
    if (b.array.is_valid()) b.U = read_class4(b.array, MatClass::Unitary, msg::kNotU4);
    const EntryResult r = entry_synthesis(b.U, parse_gate_type(gate_type), b.array, b.real);

    // Each gate is printed with its local qubits (0 and 1) and placed on the
    // block's qubits; the text is written natively when it matches the kit's.
    static nb::handle print = builtin("print");
    const GateText& text = GateText::get();
    const std::vector<nb::object>& local = local_qubits();
    const nb::object q0 = b.qubits[0], q1 = b.qubits[1];
    const nb::handle on[2] = {q0, q1};
    nb::list out;
    long two_qubit = 0;
    std::string line;
    for (const GateOp& g : r.seq) {
        const bool pair = is_two_qubit(g.op);
        two_qubit += pair;
        if (text.faithful()) {
            line = "gate: ";
            text.append(line, g);
            print(nb::str(line.data(), line.size()));
            out.append(make_gate(g, on[g.q0], pair ? on[g.q1] : nb::handle()));
            continue;
        }
        line.clear();
        nb::object gate = gate_with_host_text(g, local, on, line);
        print(nb::str(line.data(), line.size()));
        out.append(gate);
    }
    return nb::make_tuple(out, b.two_qubit_gates - two_qubit);
}

}  // namespace

NB_MODULE(pair_gate_synth, m) {
    register_core_errors();
    const std::string UD = "Velqor.circuit.decompose.unitary_decomposition.";
    put_names(m, "QuantumCircuit Qubit np");
    m.attr("DQGate") = import_attr("Velqor.gate.double_gate", "DoubleGate");
    m.attr("SQGate") = import_attr("Velqor.gate.single_gate", "SingleGate");
    m.attr("circuit2unitary") = import_attr((UD + "matrix_toolkit").c_str(), "circuit2unitary");
    m.attr("to_circuit_in_KAK") = import_attr((UD + "cartan_synth").c_str(), "to_circuit_in_KAK");
    nb::dict type_dict;
    type_dict["cx"] = "CNOT";
    type_dict["cz"] = "CZ";
    type_dict["iswap"] = "ISWAP";
    m.attr("type_dict") = type_dict;
    names = Names{m.attr("DQGate"), m.attr("SQGate"), m.attr("QuantumCircuit"), type_dict};
    for (nb::handle h : {names.DQGate, names.SQGate, names.QuantumCircuit, names.type_dict}) h.inc_ref();

    m.def("DQG_decomposition", &DQG_decomposition, nb::arg("inputs").none(), nb::arg("double_qubit_gate").none(),
          nb::sig("def DQG_decomposition(inputs, double_qubit_gate) -> typing.Tuple[typing.List[Gate], int]"),
          "Resynthesise a two-qubit gate block (gate list, two-qubit circuit, two-qubit gate or 4x4 array)\n"
          "with the basis gate named first in double_qubit_gate.\n\n"
          "Returns (the new gates on the block's qubits, two-qubit gates saved).");
    m.def("regenerate_qc_data", &regenerate_qc_data, nb::arg("qcdata").none(), nb::arg("new_on_qubits").none(),
          nb::sig("def regenerate_qc_data(qcdata, new_on_qubits) -> typing.List[Gate]"),
          "Move each gate of qcdata onto new_on_qubits (qubit i onto new_on_qubits[i]), printing it first.");
}
