// matrix_toolkit: matrix-class tests, random test matrices, the error measure
// and the matrix of a one- or two-qubit circuit.
#include "common.hpp"

#include "core/gates.hpp"
#include "core/matrix_tools.hpp"

#include <cmath>

using namespace velqor;
using namespace velqor::py;

namespace {

bool predicate(nb::handle U, MatClass cls) {
    if (!is_ndarray(U))
        throw nb::attribute_error(("'" + py_type_name(U) + "' object has no attribute 'conj'").c_str());
    MatrixArg a(U, "U");
    try {
        if (a.rows == 4 && a.cols == 4) {
            Mat4 m;
            a.into(m);
            return is_class4(m, cls);
        }
        return is_class(a.matrix(), cls);
    } catch (const std::domain_error& e) {
        raise_lin_alg_error(e.what());
    }
}

nb::object randn(nb::handle n) {
    static nb::handle f = import_attr("numpy.random", "randn");
    return f(n, n);
}

nb::object generate_arbitrary_unitary_mat(nb::handle n) {
    require_exact_int(n, "n");
    nb::object re = randn(n), im = randn(n);
    MatX X = MatrixArg(re, "draw").matrix() + cd(0, 1) * MatrixArg(im, "draw").matrix();
    return to_numpy(unitary_from_gaussian(X));
}

nb::object generate_randSU(nb::handle n) {
    nb::object re = randn(n), im = randn(n);
    MatX U = unitary_from_gaussian(MatrixArg(re, "draw").matrix() + cd(0, 1) * MatrixArg(im, "draw").matrix());
    if (U.rows() > 0) U /= std::pow(U.determinant(), 1.0 / double(U.rows()));
    return to_numpy(U);
}

nb::object generate_arbitrary_special_orthogonal_matrix(nb::handle n) {
    nb::object draw = randn(n);
    RMatX M = MatrixArg(draw, "draw").matrix().real();
    return to_numpy(special_orthogonal_from_gaussian(M), true);
}

cd complex_arg(nb::handle h) {
    Py_complex c = PyComplex_AsCComplex(h.ptr());
    if (c.real == -1.0 && PyErr_Occurred()) throw nb::python_error();
    return {c.real, c.imag};
}

nb::object N_core(nb::handle a, nb::handle b, nb::handle c) {
    return to_numpy(n_core(complex_arg(a), complex_arg(b), complex_arg(c)));
}

nb::object rotate_z_matrix(nb::handle theta) {
    const double t = real_arg(theta), c = std::cos(t), s = std::sin(t);
    Eigen::Matrix3d m;
    m << c, -s, 0, s, c, 0, 0, 0, 1;
    return to_numpy(m, true);
}

nb::object rotate_y_matrix(nb::handle theta) {
    const double t = real_arg(theta), c = std::cos(t), s = std::sin(t);
    Eigen::Matrix3d m;
    m << c, 0, s, 0, 1, 0, -s, 0, c;
    return to_numpy(m, true);
}

template <class M>
nb::object measure(const MatrixArg& a, const MatrixArg& b, bool ignore_phase, const std::string& kind) {
    M A, B;
    a.into(A);
    b.into(B);
    M E = A * B.adjoint();
    if (ignore_phase) E /= E(0, 0);
    E.diagonal().array() -= 1.0;
    if (kind == "trace") {
        const cd t = E.trace();
        if (a.is_complex() || b.is_complex()) return nb::cast(std::complex<double>(t));
        return nb::float_(t.real());
    }
    return nb::float_(E.norm());
}

nb::object cal_mat_error(nb::handle U1, nb::handle U2, nb::handle error_type, nb::handle ignore_global_phase) {
    require_exact_str(error_type, "error_type");
    if (!is_ndarray(U1) || !is_ndarray(U2))
        throw nb::type_error("U1 and U2 must be NumPy arrays");
    nb::object s1 = U1.attr("shape"), s2 = U2.attr("shape");
    if (!s1.equal(s2))
        throw nb::value_error(("U1 U2 must be in same shape, got " + nb::cast<std::string>(nb::str(s1)) + ", " +
                               nb::cast<std::string>(nb::str(s2))).c_str());
    const int truth = PyObject_IsTrue(ignore_global_phase.ptr());
    if (truth < 0) throw nb::python_error();
    const bool ignore = truth == 1;
    const std::string kind = nb::cast<std::string>(error_type.attr("lower")());
    MatrixArg a(U1, "U1"), b(U2, "U2");
    if (a.rows == 4 && a.cols == 4) return measure<Mat4>(a, b, ignore, kind);
    if (a.rows == 2 && a.cols == 2) return measure<Mat2>(a, b, ignore, kind);
    return measure<MatX>(a, b, ignore, kind);
}

// The kit's own Qubit is read directly; anything else as qubit_index does.
long gate_qubit(nb::handle q) {
    if (q.type().is(kit().Qubit)) return nb::cast<long>(q.attr("_index"));
    return qubit_index(q);
}

// The native form of a kit gate whose class is one of the kit's own; false
// for anything else (its `params` are read instead).
bool native_gate(nb::handle g, GateOp& op) {
    const Kit& k = kit();
    nb::handle t = g.type();
    static const std::pair<nb::handle, Op> table[] = {
        {k.RZ, Op::RZ}, {k.SX, Op::SX}, {k.CX, Op::CX}, {k.RY, Op::RY}, {k.RX, Op::RX}, {k.SXDG, Op::SXDG},
        {k.H, Op::H}, {k.U, Op::U}, {k.CZ, Op::CZ}, {k.ISWAP, Op::ISWAP}, {k.SWAP, Op::SWAP}};
    for (const auto& [cls, kind] : table) {
        if (!t.is(cls)) continue;
        op.op = kind;
        if (kind == Op::RZ || kind == Op::RY || kind == Op::RX) op.theta = real_arg(g.attr("theta"));
        if (kind == Op::U) {
            MatrixArg m(g.attr("mat"), "mat");
            if (m.rows != 2 || m.cols != 2) return false;
            m.into(op.mat);
        }
        return true;
    }
    return false;
}

// Left-multiply M (2^n x 2^n, n = 1 or 2) by the matrix of gate g.
// Returns whether that matrix was complex.
template <class M>
bool apply_gate(M& acc, nb::handle g, int n) {
    GateOp op;
    if (native_gate(g, op)) {
        if (is_two_qubit(op.op)) {
            nb::object on = g.attr("on_qubits");
            const long a = gate_qubit(on[0]), b = gate_qubit(on[nb::len(on) - 1]);
            if (n == 2 && a != b) {
                op.q0 = a < b ? 0 : 1;
                op.q1 = 1 - op.q0;
                apply_2q_left(acc, op, 2);
                return true;
            }
        } else if constexpr (M::RowsAtCompileTime == 2) {
            acc = (one_qubit_matrix(op) * acc).eval();
            return true;
        } else if (nb::len(nb::object(g.attr("on_qubits"))) == 1) {
            apply_1q_left(acc, one_qubit_matrix(op), gate_qubit(g.attr("target_qubit")) == 0 ? 0 : 1, 2);
            return true;
        }
    }
    // Any other gate: its own matrix.
    nb::object params = g.attr("params");
    MatrixArg p(params, "params");
    MatX P = p.matrix();
    if (n == 2 && nb::len(nb::object(g.attr("on_qubits"))) == 1) {
        if (P.rows() != 2 || P.cols() != 2) throw nb::value_error("a one-qubit gate's matrix must be 2x2");
        MatX K = MatX::Identity(4, 4);
        apply_1q_left(K, Mat2(P), gate_qubit(g.attr("target_qubit")) == 0 ? 0 : 1, 2);
        P = K;
    }
    if (P.cols() != acc.rows() || P.rows() != acc.rows())
        throw nb::value_error("gate matrix does not fit the circuit");
    acc = (P * acc).eval();
    return p.is_complex();
}

template <class M>
nb::object circuit_matrix(nb::handle qc, int n) {
    const long m = nb::cast<long>(qc.attr("num_gate"));
    M acc = M::Identity();  // G(m-1) ... G(0), the first gate acting first
    bool any_complex = false;
    if (qc.type().is(kit().QuantumCircuit)) {
        nb::object data = qc.attr("data");
        for (long i = 0; i < m; ++i) any_complex |= apply_gate(acc, nb::handle(PyList_GET_ITEM(data.ptr(), i)), n);
    } else {
        for (long i = 0; i < m; ++i) any_complex |= apply_gate(acc, qc[nb::int_(i)], n);
    }
    return to_numpy(acc, m == 0 || !any_complex);
}

nb::object circuit2unitary(nb::handle qc) {
    static nb::handle eye = import_attr("numpy", "eye");
    const long n = nb::cast<long>(qc.attr("num_qubits"));
    if (n == 1) return circuit_matrix<Mat2>(qc, 1);
    if (n == 2) return circuit_matrix<Mat4>(qc, 2);
    return eye(nb::int_(2).attr("__pow__")(nb::int_(n)));
}

}  // namespace

NB_MODULE(matrix_toolkit, m) {
    m.attr("QuantumCircuit") = nb::module_::import_("Velqor.circuit.quantum_circuit").attr("QuantumCircuit");
    m.attr("np") = nb::module_::import_("numpy");
    m.attr("expm") = nb::module_::import_("scipy.linalg").attr("expm");
    m.attr("sin") = np_module().attr("sin");
    m.attr("cos") = np_module().attr("cos");

    m.def("generate_arbitrary_unitary_mat", &generate_arbitrary_unitary_mat, nb::arg("n").none(),
          "Random n x n unitary from NumPy's global generator.");
    m.def("generate_arbitrary_special_orthogonal_matrix", &generate_arbitrary_special_orthogonal_matrix,
          nb::arg("n").none(), "Random n x n real special orthogonal matrix.");
    m.def("generate_randSU", &generate_randSU, nb::arg("n").none(), "Random n x n special unitary.");
    m.def("N_core", &N_core, nb::arg("alpha").none(), nb::arg("beta").none(), nb::arg("gamma").none(),
          "exp(i(alpha XX + beta YY + gamma ZZ)).");
    m.def("rotate_z_matrix", &rotate_z_matrix, nb::arg("theta").none(), "3x3 rotation about z.");
    m.def("rotate_y_matrix", &rotate_y_matrix, nb::arg("theta").none(), "3x3 rotation about y.");
    m.def("is_unitary", [](nb::handle U) { return predicate(U, MatClass::Unitary); }, nb::arg("U"));
    m.def("is_special_unitary", [](nb::handle U) { return predicate(U, MatClass::SpecialUnitary); }, nb::arg("U"));
    m.def("is_orthogonal", [](nb::handle U) { return predicate(U, MatClass::Orthogonal); }, nb::arg("U"));
    m.def("is_special_orthogonal", [](nb::handle U) { return predicate(U, MatClass::SpecialOrthogonal); },
          nb::arg("U"));
    m.def("is_ordinary_orthogonal", [](nb::handle U) { return predicate(U, MatClass::OrdinaryOrthogonal); },
          nb::arg("U"));
    m.def("cal_mat_error", &cal_mat_error, nb::arg("U1").none(), nb::arg("U2").none(), nb::arg("error_type").none() = "F",
          nb::arg("ignore_global_phase").none() = false,
          "Distance of U1 from U2 (Frobenius by default), optionally ignoring a global phase.");
    m.def("circuit2unitary", &circuit2unitary, nb::arg("qc").none(), "Matrix of a one- or two-qubit circuit.");
    m.attr("magic_mat") = to_numpy(magic_basis());
}
