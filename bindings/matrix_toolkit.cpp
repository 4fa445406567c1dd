// matrix_toolkit: matrix-class tests, random test matrices, the error measure
// and the matrix of a one- or two-qubit circuit.
#include "support/common.hpp"

#include "core/kernels.hpp"
#include "core/matrix_tools.hpp"

#include <cmath>

using namespace velqor;
using namespace velqor::py;

namespace {

// A 4x4 input is copied into a fixed-size Mat4 for is_class4; every other shape goes through the
// dynamic is_class.
bool predicate(nb::handle U, MatClass cls) {
    require_array(U);
    MatrixArg a(U, "U");
    if (a.rows == 4 && a.cols == 4) {
        Mat4 m;
        a.into(m);
        return is_class4(m, cls);
    }
    return is_class(a.matrix(), cls);
}

nb::object randn(nb::handle n) {
    // Looked up once and kept; drawing from NumPy's global generator lets numpy.random.seed make
    // the result reproducible.
    static nb::handle f = import_attr("numpy.random", "randn");
    return f(n, n);
}

nb::object generate_arbitrary_unitary_mat(nb::handle n) {
    require_exact_int(n, "n");
    // n is checked as an exact int here before the draws; re + i·im is a complex Gaussian matrix
    // that unitary_from_gaussian turns into a unitary.
    nb::object re = randn(n), im = randn(n);
    MatX X = MatrixArg(re, "draw").matrix() + cd(0, 1) * MatrixArg(im, "draw").matrix();
    return to_numpy(unitary_from_gaussian(X));
}

nb::object generate_randSU(nb::handle n) {
    nb::object re = randn(n), im = randn(n);
    MatX U = unitary_from_gaussian(MatrixArg(re, "draw").matrix() + cd(0, 1) * MatrixArg(im, "draw").matrix());
    // Dividing by c = det(U)^(1/n) makes det(U/c) = det(U)/c^n = 1; for n = 2 and det = i, c =
    // e^{iπ/4}. The guard keeps an empty draw from a 1/0 exponent.
    if (U.rows() > 0) U /= std::pow(U.determinant(), 1.0 / double(U.rows()));
    return to_numpy(U);
}

nb::object generate_arbitrary_special_orthogonal_matrix(nb::handle n) {
    nb::object draw = randn(n);
    // Only the real part of the draw is used; true asks for a real array, as !any_complex does in
    // circuit_matrix_array.
    RMatX M = MatrixArg(draw, "draw").matrix().real();
    return to_numpy(special_orthogonal_from_gaussian(M), true);
}

cd complex_arg(nb::handle h) {
    // Failure is reported as real part -1.0 with an error set; since -1.0 is also a valid value,
    // PyErr_Occurred tells the two apart.
    Py_complex c = PyComplex_AsCComplex(h.ptr());
    if (c.real == -1.0 && PyErr_Occurred()) throw nb::python_error();
    return {c.real, c.imag};
}

nb::object N_core(nb::handle a, nb::handle b, nb::handle c) {
    return to_numpy(n_core(complex_arg(a), complex_arg(b), complex_arg(c)));
}

nb::object rotate_z_matrix(nb::handle theta) {
    // At theta = π/2 the x axis (1, 0, 0) maps to (c, s, 0) = (0, 1, 0).
    const double t = real_arg(theta), c = std::cos(t), s = std::sin(t);
    Eigen::Matrix3d m;
    m << c, -s, 0, s, c, 0, 0, 0, 1;
    return to_numpy(m, true);
}

nb::object rotate_y_matrix(nb::handle theta) {
    const double t = real_arg(theta), c = std::cos(t), s = std::sin(t);
    Eigen::Matrix3d m;
    // At theta = π/2 the z axis maps to the third column (s, 0, c) = (1, 0, 0).
    m << c, 0, s, 0, 1, 0, -s, 0, c;
    return to_numpy(m, true);
}

template <class M>
nb::object measure(const MatrixArg& a, const MatrixArg& b, bool ignore_phase, const std::string& kind) {
    M A, B;
    a.into(A);
    b.into(B);
    // "trace" gives the error matrix's trace, complex if either input is complex and otherwise its
    // real part; any other kind, the default "F" among them, gets mat_error.
    if (kind == "trace") {
        M E;
        error_matrix(A, B, ignore_phase, E);
        const cd t = E.trace();
        if (a.is_complex() || b.is_complex()) return nb::cast(std::complex<double>(t));
        return nb::float_(t.real());
    }
    return nb::float_(mat_error(A, B, ignore_phase));
}

nb::object cal_mat_error(nb::handle U1, nb::handle U2, nb::handle error_type, nb::handle ignore_global_phase) {
    require_exact_str(error_type, "error_type");
    if (!is_ndarray(U1) || !is_ndarray(U2))
        throw nb::type_error("U1 and U2 must be NumPy arrays");
    nb::object s1 = U1.attr("shape"), s2 = U2.attr("shape");
    // Shapes compare as Python tuples, so a mismatch raises before any data is viewed.
    if (!s1.equal(s2))
        throw nb::value_error(("U1 U2 must be in same shape, got " + nb::cast<std::string>(nb::str(s1)) + ", " +
                               nb::cast<std::string>(nb::str(s2))).c_str());
    const bool ignore = truth(ignore_global_phase);
    // Lower-cased, so "Trace" and "trace" pick the same measure.
    const std::string kind = nb::cast<std::string>(error_type.attr("lower")());
    MatrixArg a(U1, "U1"), b(U2, "U2");
    // The shapes are already equal, so a's size alone picks the fixed 4x4, 2x2 or dynamic kernels.
    if (a.rows == 4 && a.cols == 4) return measure<Mat4>(a, b, ignore, kind);
    if (a.rows == 2 && a.cols == 2) return measure<Mat2>(a, b, ignore, kind);
    return measure<MatX>(a, b, ignore, kind);
}

template <class M>
nb::object circuit_matrix_array(nb::handle qc, int n) {
    M acc;
    // If no gate brought a complex value, the matrix is handed out as a real array.
    const bool any_complex = circuit_matrix(qc, n, acc);
    return to_numpy(acc, !any_complex);
}

nb::object circuit2unitary(nb::handle qc) {
    const long n = nb::cast<long>(qc.attr("num_qubits"));
    // Only widths 1 and 2 read the gates; any other num_qubits, 0 included, returns
    // identity_of_width(n).
    if (n == 1) return circuit_matrix_array<Mat2>(qc, 1);
    if (n == 2) return circuit_matrix_array<Mat4>(qc, 2);
    return identity_of_width(n);
}

}  // namespace

NB_MODULE(matrix_toolkit, m) {
    register_core_errors();
    put_names(m, "QuantumCircuit np");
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
    // Built once at import.
    m.attr("magic_mat") = to_numpy(magic_basis());
}
