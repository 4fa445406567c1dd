// euler_synth: ZYZ decomposition of a 2x2 unitary and the rz/sx emitters.
#include "support/common.hpp"

#include "core/matrix_tools.hpp"
#include "core/messages.hpp"
#include "core/tolerances.hpp"

using namespace velqor;
using namespace velqor::py;

namespace {

// A 2x2 input is copied into a fixed Mat2 and checked with the 2x2 unitarity test. A 2-row input
// of any other width goes through the general matrix test instead, and its error is raised on the
// next line.
nb::object matrix_decompose(nb::handle U) {
    MatrixArg a(U, "U");
    if (a.rows != 2) throw nb::value_error((text(U) + msg::kMustBe2x2).c_str());
    Mat2 m;
    bool unitary;
    if (a.cols == 2) {
        a.into(m);
        unitary = is_class2(m, MatClass::Unitary);
    } else {
        unitary = is_class(a.matrix(), MatClass::Unitary);
    }
    if (!unitary) throw nb::value_error((text(U) + msg::kMustBeUnitary).c_str());
    // The decomposition runs on the Mat2 inside reporting, which passes a Diagnostics pointer to
    // zyz_decompose.
    const ZyzAngles z = reporting([&](Diagnostics* d) { return zyz_decompose(m, d); });
    // The tuple order is alpha, delta, gamma, sigma, so callers unpack the phase first and the
    // three rotation angles after it.
    return nb::make_tuple(z.alpha, z.delta, z.gamma, z.sigma);
}

// pre and post stay optional, so emit_zyz can tell an absent extra Z angle from a zero one.
struct Angles {
    double delta, gamma, sigma;
    std::optional<double> pre, post;
};
Angles read_angles(nb::handle delta, nb::handle gamma, nb::handle sigma, nb::handle pre, nb::handle post) {
    // The aggregate initialiser reads pre_add_z and post_add_z before the three angles are
    // converted. An error in either is therefore raised ahead of any error in delta, gamma or
    // sigma.
    Angles a{0, 0, 0, optional_exact_float(pre, "pre_add_z"), optional_exact_float(post, "post_add_z")};
    a.delta = real_arg(delta);
    a.gamma = real_arg(gamma);
    a.sigma = real_arg(sigma);
    return a;
}

// Each call builds a new one-qubit register, so two calls never share one.
nb::object one_qubit_register() { return kit().QuantumRegister(1); }
nb::object one() { return nb::int_(1); }

nb::object zyz2sx_rz_circ(nb::handle delta, nb::handle gamma, nb::handle sigma, nb::handle pre, nb::handle post) {
    const Angles a = read_angles(delta, gamma, sigma, pre, post);
    GateSeq seq;
    // The gates are emitted on qubit index 0, and build_circuit then lays them on a circuit one
    // qubit wide.
    emit_zyz(seq, 0, a.delta, a.gamma, a.sigma, a.pre, a.post);
    return build_circuit(seq, 1);
}

nb::object zyz2list(nb::handle delta, nb::handle gamma, nb::handle sigma, nb::handle target, nb::handle pre,
                    nb::handle post) {
    const Angles a = read_angles(delta, gamma, sigma, pre, post);
    GateSeq seq;
    emit_zyz(seq, 0, a.delta, a.gamma, a.sigma, a.pre, a.post);
    nb::object qc = circuit_on(one(), one_qubit_register());
    // With no target, the gates go on qubit 0 of a fresh register. Otherwise the caller's qubit
    // object is used as given.
    nb::object q = target.is_none() ? kit().Qubit(one_qubit_register(), 0) : nb::borrow(target);
    append_gates(qc, seq, {q});
    return qc;
}

GateSeq ry_gates(nb::handle theta, nb::handle prefix) {
    const double t = real_arg(theta);
    GateSeq seq;
    // The truth value of prefix decides whether the leading rz(pi) is emitted.
    emit_ry(seq, 0, t, truth(prefix));
    return seq;
}

// The three or four gates of Ry(theta) on a circuit whose register is a
// single new qubit.
nb::object ry2sx_rz_circ(nb::handle theta, nb::handle prefix) {
    GateSeq seq = ry_gates(theta, prefix);
    nb::object q = kit().Qubit(one_qubit_register(), 0);
    // The circuit is built on the qubit object itself, not on a register, and the gates are then
    // appended to that same qubit.
    nb::object qc = circuit_on(one(), q);
    append_gates(qc, seq, {q});
    return qc;
}

nb::object ry2list(nb::handle theta, nb::handle prefix) {
    // The list is a copy of the circuit's data, so it holds the gate entries bound to the fresh
    // qubit made above.
    return nb::list(ry2sx_rz_circ(theta, prefix).attr("data"));
}

}  // namespace

NB_MODULE(euler_synth, m) {
    register_core_errors();
    // Each pair copies a name from the host module into this module.
    put_from(m, "Velqor.circuit.decompose.unitary_decomposition.matrix_toolkit",
             {{"cal_mat_error", "cal_mat_error"}, {"is_unitary", "is_unitary"}});
    put_from(m, "Velqor.gate.gate_matrix", {{"r_y", "Ry"}, {"r_z", "Rz"}});
    put_from(m, "Velqor.gate.single_gate", {{"RZGate", "RZ"}, {"SXGate", "SQRT_X"}});
    put_names(m, "Gate QuantumCircuit QuantumRegister Qubit np List Tuple");
    // error_tor exposes the core's kSpecialAngle constant under this name.
    m.attr("error_tor") = kSpecialAngle;

    // Arguments accept None so that MatrixArg and real_arg raise their own errors in place of the
    // binding's generic type error.
    m.def("matrix_decompose", &matrix_decompose, nb::arg("U").none(),
          nb::sig("def matrix_decompose(U: numpy.ndarray) -> typing.Tuple[float, float, float, float]"),
          "ZYZ angles (alpha, delta, gamma, sigma) of a 2x2 unitary: U ~ Rz(delta) Ry(gamma) Rz(sigma).");
    m.def("ry2sx_rz_circ", &ry2sx_rz_circ, nb::arg("theta").none(), nb::arg("prefix").none() = true,
          nb::sig("def ry2sx_rz_circ(theta: float, prefix: bool = True) -> QuantumCircuit"),
          "Ry(theta) as [rz(pi)] sx rz(pi - theta) sx on a new one-qubit circuit.");
    m.def("zyz2sx_rz_circ", &zyz2sx_rz_circ, nb::arg("delta").none(), nb::arg("gamma").none(), nb::arg("sigma").none(),
          nb::arg("pre_add_z").none() = nb::none(), nb::arg("post_add_z").none() = nb::none(),
          nb::sig("def zyz2sx_rz_circ(delta: float, gamma: float, sigma: float, pre_add_z: float = None, "
                  "post_add_z: float = None) -> QuantumCircuit"),
          "Rz(delta) Ry(gamma) Rz(sigma) as five rz/sx gates on a new one-qubit circuit.");
    m.def("ry2list", &ry2list, nb::arg("theta").none(), nb::arg("prefix").none() = true,
          nb::sig("def ry2list(theta: float, prefix: bool = True) -> typing.List[Gate]"),
          "Ry(theta) as a list of [rz(pi)] sx rz(pi - theta) sx gate objects.");
    m.def("zyz2list", &zyz2list, nb::arg("delta").none(), nb::arg("gamma").none(), nb::arg("sigma").none(),
          nb::arg("target_qubit").none() = nb::none(), nb::arg("pre_add_z").none() = nb::none(),
          nb::arg("post_add_z").none() = nb::none(),
          nb::sig("def zyz2list(delta: float, gamma: float, sigma: float, target_qubit: Qubit = None, "
                  "pre_add_z: float = None, post_add_z: float = None) -> QuantumCircuit"),
          "Rz(delta) Ry(gamma) Rz(sigma) as five appended gate objects on target_qubit.");
}
