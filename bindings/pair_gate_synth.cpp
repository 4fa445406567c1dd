// pair_gate_synth: a block of one- and two-qubit gates on one qubit pair
// resynthesised into native gates through to_circuit_in_KAK and moved onto
// the block's qubits.
#include "common.hpp"

#include "core/gates.hpp"

using namespace velqor;
using namespace velqor::py;

namespace {

struct Names {
    nb::handle DQGate, SQGate, QuantumCircuit, circuit2unitary, to_circuit_in_KAK, type_dict;
};
Names names;

nb::handle builtin(const char* name) {
    PyObject* f = PyDict_GetItemString(PyEval_GetBuiltins(), name);
    if (!f) throw nb::key_error(name);
    return f;
}

bool instance_of(nb::handle obj, nb::handle cls) {
    const int r = PyObject_IsInstance(obj.ptr(), cls.ptr());
    if (r < 0) throw nb::python_error();
    return r == 1;
}

Py_ssize_t length(nb::handle obj) {
    const Py_ssize_t n = PyObject_Length(obj.ptr());
    if (n < 0) throw nb::python_error();
    return n;
}

// [min, max] of two qubits by their own ordering.
nb::list lower_first(nb::handle a, nb::handle b) {
    nb::list out;
    out.append(builtin("min")(a, b));
    out.append(builtin("max")(a, b));
    return out;
}

// The 4x4 matrix of a list of gates on two qubits, the first gate acting first.
struct Block {
    nb::object unitary;
    nb::list qubits;
    long two_qubit_gates = 0;
};

Block list_block(nb::handle gates) {
    const Py_ssize_t n = length(gates);
    std::vector<nb::object> on(static_cast<size_t>(n));
    std::vector<Py_ssize_t> width(static_cast<size_t>(n));
    nb::object seen = nb::steal(PySet_New(nullptr));
    for (Py_ssize_t i = 0; i < n; ++i) {
        nb::object g = gates[nb::int_(i)];
        on[size_t(i)] = g.attr("on_qubits");
        width[size_t(i)] = length(on[size_t(i)]);
        if (width[size_t(i)] != 1 && width[size_t(i)] != 2)
            throw nb::value_error("This is double qubits decomposition, should not contain Multi-qubit Gates.");
        for (Py_ssize_t k = 0; k < width[size_t(i)]; ++k)
            if (PySet_Add(seen.ptr(), nb::object(on[size_t(i)][nb::int_(k)]).ptr()) != 0) throw nb::python_error();
    }
    if (PySet_Size(seen.ptr()) != 2) throw nb::value_error("The gates are on more than 2 qubits.");
    Block b;
    nb::object two = nb::steal(PySequence_List(seen.ptr()));
    b.qubits = lower_first(nb::object(two[nb::int_(0)]), nb::object(two[nb::int_(1)]));
    nb::object low = b.qubits[0];

    Mat4 U = Mat4::Identity();
    bool complex_result = false;
    for (Py_ssize_t i = n - 1; i >= 0; --i) {
        nb::object g = gates[nb::int_(i)];
        MatrixArg p(g.attr("params"), "params");
        complex_result = complex_result || p.is_complex();
        Mat4 M;
        if (width[size_t(i)] == 1) {
            if (p.rows != 2 || p.cols != 2) throw nb::value_error("a one-qubit gate's params must be 2x2");
            Mat2 G;
            p.into(G);
            const bool on_low = nb::object(on[size_t(i)][nb::int_(0)]).equal(low);
            M.setIdentity();
            apply_1q_left(M, G, on_low ? 0 : 1, 2);
        } else {
            if (p.rows != 4 || p.cols != 4) throw nb::value_error("a two-qubit gate's params must be 4x4");
            p.into(M);
            ++b.two_qubit_gates;
        }
        U = U * M;
    }
    b.unitary = to_numpy(U, !complex_result);
    return b;
}

nb::list regenerate_qc_data(nb::handle qcdata, nb::handle new_on_qubits) {
    nb::handle print = builtin("print");
    nb::str head("gate: ");
    nb::str empty("");
    nb::list out;
    for (nb::handle gate : qcdata) {
        nb::object text = nb::steal(PyObject_Format(gate.ptr(), empty.ptr()));
        if (!text.is_valid()) throw nb::python_error();
        print(head + nb::str(text));
        nb::list moved;
        if (instance_of(gate, names.SQGate)) {
            moved.append(new_on_qubits[nb::int_(qubit_index(gate.attr("target_qubit")))]);
        } else if (instance_of(gate, names.DQGate)) {
            moved.append(new_on_qubits[nb::int_(qubit_index(gate.attr("control_qubit")))]);
            moved.append(new_on_qubits[nb::int_(qubit_index(gate.attr("target_qubit")))]);
        } else {
            throw nb::value_error("Invalid input type, should be SQGate or DQGate.");
        }
        nb::setattr(gate, "on_qubits", moved);
        out.append(gate);
    }
    return out;
}

nb::tuple DQG_decomposition(nb::handle inputs, nb::handle double_qubit_gate) {
    Block b;
    if (instance_of(inputs, names.DQGate)) {
        b.unitary = inputs.attr("params");
        b.qubits = lower_first(nb::object(inputs.attr("control_qubit")), nb::object(inputs.attr("target_qubit")));
        b.two_qubit_gates = 1;
    } else if (instance_of(inputs, names.QuantumCircuit)) {
        b.two_qubit_gates = nb::cast<long>(inputs.attr("num_dgate"));
        b.unitary = names.circuit2unitary(inputs);
        b.qubits.append(0);
        b.qubits.append(1);
    } else if (PyList_Check(inputs.ptr())) {
        b = list_block(inputs);
    } else if (is_ndarray(inputs)) {
        // A bare matrix is taken as one two-qubit gate on the qubits 0 and 1.
        b.unitary = nb::borrow(inputs);
        b.qubits.append(0);
        b.qubits.append(1);
        b.two_qubit_gates = 1;
    } else {
        throw nb::value_error("Invalid input type, should be np.ndarray, QuantumCircuit(2) or DQGate.");
    }
    nb::object gate_type = names.type_dict[double_qubit_gate[nb::int_(0)]];
    nb::object result = names.to_circuit_in_KAK(b.unitary, nb::arg("two_qubit_gate_type") = gate_type);
    nb::object qc = result[nb::int_(1)];
    const long reduced = b.two_qubit_gates - nb::cast<long>(qc.attr("num_dgate"));
    return nb::make_tuple(regenerate_qc_data(qc, b.qubits), reduced);
}

}  // namespace

NB_MODULE(pair_gate_synth, m) {
    const std::string UD = "Velqor.circuit.decompose.unitary_decomposition.";
    m.attr("QuantumCircuit") = import_attr("Velqor.circuit", "QuantumCircuit");
    m.attr("Qubit") = import_attr("Velqor.gate.bit", "Qubit");
    m.attr("DQGate") = import_attr("Velqor.gate.double_gate", "DoubleGate");
    m.attr("SQGate") = import_attr("Velqor.gate.single_gate", "SingleGate");
    m.attr("circuit2unitary") = import_attr((UD + "matrix_toolkit").c_str(), "circuit2unitary");
    m.attr("to_circuit_in_KAK") = import_attr((UD + "cartan_synth").c_str(), "to_circuit_in_KAK");
    m.attr("np") = np_module();
    nb::dict type_dict;
    type_dict["cx"] = "CNOT";
    type_dict["cz"] = "CZ";
    type_dict["iswap"] = "ISWAP";
    m.attr("type_dict") = type_dict;
    names = Names{m.attr("DQGate"), m.attr("SQGate"), m.attr("QuantumCircuit"), m.attr("circuit2unitary"),
                  m.attr("to_circuit_in_KAK"), type_dict};
    for (nb::handle h : {names.DQGate, names.SQGate, names.QuantumCircuit, names.circuit2unitary,
                         names.to_circuit_in_KAK, names.type_dict})
        h.inc_ref();

    m.def("DQG_decomposition", &DQG_decomposition, nb::arg("inputs").none(), nb::arg("double_qubit_gate").none(),
          nb::sig("def DQG_decomposition(inputs, double_qubit_gate) -> typing.Tuple[typing.List[Gate], int]"),
          "Resynthesise a two-qubit gate block (gate list, two-qubit circuit, two-qubit gate or 4x4 array)\n"
          "with the basis gate named first in double_qubit_gate.\n\n"
          "Returns (the new gates on the block's qubits, two-qubit gates saved).");
    m.def("regenerate_qc_data", &regenerate_qc_data, nb::arg("qcdata").none(), nb::arg("new_on_qubits").none(),
          nb::sig("def regenerate_qc_data(qcdata, new_on_qubits) -> typing.List[Gate]"),
          "Move each gate of qcdata onto new_on_qubits (qubit i onto new_on_qubits[i]), printing it first.");
}
