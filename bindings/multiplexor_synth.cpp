// multiplexor_synth: quantum Shannon decomposition of an n-qubit unitary into
// U, RY, RZ and CX gates, the Pauli-rotation multiplexor, the matrix
// self-check helpers and the two matrix holder classes.
#include "common.hpp"

#include "core/gates.hpp"
#include "multiplexor/shannon.hpp"
#include "lapack_access.hpp"

#include <cmath>
#include <cstring>
#include <limits>
#include <new>


using namespace velqor;
using namespace velqor::py;

namespace {

// ---- plumbing ----------------------------------------------------------------

[[noreturn]] void raise_assertion() {
    PyErr_SetNone(PyExc_AssertionError);
    throw nb::python_error();
}

// Run a core computation without the GIL and turn its failures into the
// host's exceptions.
template <class F>
void run_core(F&& f) {
    bool shape = false;
    std::string linalg;
    {
        nb::gil_scoped_release unlocked;
        SingleThreadedBlas single;
        try {
            f();
        } catch (const mux::ShapeError&) {
            shape = true;
        } catch (const mux::LinAlgFailure& e) {
            linalg = e.what();
            if (linalg.empty()) linalg = "linear algebra failure";
        }
    }
    if (shape) raise_assertion();
    if (!linalg.empty()) raise_lin_alg_error(linalg.c_str());
}

nb::object new_circuit(nb::handle width) {
    const Kit& k = kit();
    nb::object reg = k.QuantumRegister(width);
    return k.QuantumCircuit(nb::arg("num_qubits") = width, nb::arg("qreg") = reg);
}

nb::object float_array(const std::vector<double>& v) {
    static nb::handle empty = import_attr("numpy", "empty");
    static nb::handle float_t = import_attr("numpy", "float64");
    nb::object arr = empty(v.size(), float_t);
    Py_buffer b;
    if (PyObject_GetBuffer(arr.ptr(), &b, PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE) != 0) throw nb::python_error();
    if (!v.empty()) std::memcpy(b.buf, v.data(), v.size() * sizeof(double));
    PyBuffer_Release(&b);
    return arr;
}

// A sequence of real angles (list, tuple or 1-D array; an entry may be a
// one-element array) as doubles.  Complex entries and non-numbers are the
// host's TypeError; non-finite angles a ValueError.
std::vector<double> real_angles(nb::handle angles) {
    std::vector<double> out;
    if (is_ndarray(angles) && nb::cast<int>(angles.attr("ndim")) == 1) {
        nb::object kind = angles.attr("dtype").attr("kind");
        const std::string k = nb::cast<std::string>(kind);
        if (k == "f" || k == "i" || k == "u" || k == "b") {
            static nb::handle ascontig = import_attr("numpy", "ascontiguousarray");
            static nb::handle float_t = import_attr("numpy", "float64");
            nb::object a = ascontig(angles, float_t);
            Py_buffer b;
            if (PyObject_GetBuffer(a.ptr(), &b, PyBUF_C_CONTIGUOUS) != 0) throw nb::python_error();
            const double* d = static_cast<const double*>(b.buf);
            out.assign(d, d + b.len / Py_ssize_t(sizeof(double)));
            PyBuffer_Release(&b);
        } else if (k == "c") {
            throw nb::type_error("angles must be real numbers, not complex");
        }
    }
    if (out.empty()) {
        const Py_ssize_t n = PyObject_Length(angles.ptr());
        if (n < 0) throw nb::python_error();
        out.reserve(size_t(n));
        for (Py_ssize_t i = 0; i < n; ++i) {
            nb::object item = angles[nb::int_(i)];
            if (is_ndarray(item)) {
                if (nb::cast<Py_ssize_t>(item.attr("size")) != 1)
                    throw nb::type_error("each angle must be one real number");
                item = item.attr("item")();
            }
            if (PyComplex_Check(item.ptr())) throw nb::type_error("angles must be real numbers, not complex");
            out.push_back(real_arg(item));
        }
    }
    for (double a : out)
        if (!std::isfinite(a)) throw nb::value_error("angles must be finite");
    return out;
}

// ---- decomposition -------------------------------------------------------------

nb::object quantum_shannon_decomposition(nb::handle mat) {
    MatrixArg a(mat, "mat");
    if (a.rows != a.cols)
        throw nb::value_error(("mat must be a square matrix, got shape (" + std::to_string(a.rows) + ", " +
                               std::to_string(a.cols) + ")").c_str());
    mux::Block M{a.matrix(), !a.is_complex()};
    if (!M.m.allFinite()) throw nb::value_error("array must not contain infs or NaNs");
    int n = 0;
    while ((Eigen::Index(1) << (n + 1)) <= a.rows) ++n;
    if (a.rows < 2 || (Eigen::Index(1) << n) != a.rows) raise_assertion();

    const Kit& k = kit();
    nb::object reg = k.QuantumRegister(n);
    nb::object qc = k.QuantumCircuit(nb::arg("num_qubits") = n, nb::arg("qreg") = reg);
    if (n == 1) {
        // The one gate is built from the caller's own array.
        qc.attr("append")(k.U(reg[0], mat));
        return qc;
    }
    std::vector<int> slots(static_cast<size_t>(n));
    std::vector<nb::object> qubits;
    for (int i = 0; i < n; ++i) {
        slots[size_t(i)] = i;
        qubits.push_back(reg[i]);
    }
    const mux::Lapack& L = lapack();
    GateSeq seq;
    run_core([&] { mux::shannon(M, slots, L, seq); });
    append_gates(qc, seq, qubits);
    return qc;
}

nb::object demultiplex(nb::handle u1, nb::handle u2, nb::handle ctrl, nb::handle targets) {
    MatrixArg a1(u1, "u1"), a2(u2, "u2");
    if (a1.rows != a2.rows || a1.cols != a2.cols) raise_assertion();
    int size = 0;
    while ((Eigen::Index(1) << (size + 1)) <= a1.rows) ++size;
    const Py_ssize_t nt = PyObject_Length(targets.ptr());
    if (nt < 0) throw nb::python_error();
    if (Py_ssize_t(size) != nt) raise_assertion();
    // Only a square power-of-two pair gives gates of the right size.
    if (a1.rows < 2 || a1.rows != a1.cols || (Eigen::Index(1) << size) != a1.rows) raise_assertion();
    mux::Block B1{a1.matrix(), !a1.is_complex()}, B2{a2.matrix(), !a2.is_complex()};
    if (!B1.m.allFinite() || !B2.m.allFinite()) throw nb::value_error("array must not contain infs or NaNs");

    std::vector<nb::object> qubits{nb::borrow(ctrl)};
    std::vector<int> tslots;
    for (int i = 0; i < size; ++i) {
        qubits.push_back(targets[nb::int_(i)]);
        tslots.push_back(i + 1);
    }
    nb::object qc = new_circuit(nb::int_(size));
    const mux::Lapack& L = lapack();
    GateSeq seq;
    run_core([&] { mux::demultiplex(B1, B2, 0, tslots, L, seq); });
    append_gates(qc, seq, qubits);
    return qc;
}

bool is_hermitian(nb::handle mat) {
    MatrixArg a(mat, "mat");
    if (a.rows != a.cols)
        throw nb::value_error(("mat must be a square matrix, got shape (" + std::to_string(a.rows) + ", " +
                               std::to_string(a.cols) + ")").c_str());
    return mux::is_hermitian(a.matrix());
}

nb::object map_qubits(nb::handle circuit, nb::handle qubits) {
    static nb::handle deepcopy = import_attr("copy", "deepcopy");
    nb::object copy = deepcopy(circuit);
    for (nb::handle gate : copy) {
        nb::object on = gate.attr("on_qubits");
        const Py_ssize_t n = PyObject_Length(on.ptr());
        if (n < 0) throw nb::python_error();
        for (Py_ssize_t i = 0; i < n; ++i) {
            nb::object q = on[nb::int_(i)];
            on[nb::int_(i)] = qubits[nb::int_(qubit_index(q))];
        }
    }
    return copy;
}

// ---- multiplexor ---------------------------------------------------------------

nb::object demultiplex_pauli_rotation(nb::handle axis, nb::handle angles, nb::handle target, nb::handle ctrls) {
    require_exact_str(axis, "axis");
    const Py_ssize_t k = PyObject_Length(ctrls.ptr());
    if (k < 0) throw nb::python_error();
    const Py_ssize_t na = PyObject_Length(angles.ptr());
    if (na < 0) throw nb::python_error();
    if (k > 40 || na != (Py_ssize_t(1) << k)) raise_assertion();
    const std::vector<double> a = real_angles(angles);
    if (k == 0) mux::split_angles(a);  // a lone angle cannot be split: raises
    const std::string ax = nb::cast<std::string>(axis);
    if (ax != "Y" && ax != "Z") raise_assertion();

    static nb::handle py_max = import_attr("builtins", "max");
    nb::object max_val = k > 0 ? nb::object(py_max(ctrls)) : nb::object(nb::int_(0));
    nb::object larger = py_max(nb::int_(k), max_val);
    nb::object width = nb::steal(PyNumber_Add(nb::int_(1).ptr(), larger.ptr()));
    if (!width.is_valid()) throw nb::python_error();
    nb::object qc = new_circuit(width);

    std::vector<nb::object> qubits{nb::borrow(target)};
    std::vector<int> cslots;
    for (Py_ssize_t i = 0; i < k; ++i) {
        qubits.push_back(ctrls[nb::int_(i)]);
        cslots.push_back(int(i) + 1);
    }
    GateSeq seq;
    run_core([&] { mux::pauli_multiplexor(ax == "Y" ? Op::RY : Op::RZ, a, 0, cslots, seq); });
    append_gates(qc, seq, qubits);
    return qc;
}

nb::object calc_pauli_demultiplex_angles(nb::handle angles) {
    const mux::AngleSplit s = mux::split_angles(real_angles(angles));
    return nb::make_tuple(nb::make_tuple(float_array(s.s0), float_array(s.s1)),
                          nb::make_tuple(float_array(s.t0), float_array(s.t1)));
}

// ---- self-check helpers -----------------------------------------------------------

// Refuse matrices that could not be allocated rather than overflow.
void check_alloc(Eigen::Index rows, Eigen::Index cols) {
    const double bytes = double(rows) * double(cols) * 16.0;
    if (rows < 0 || cols < 0 || bytes > 1e11) throw std::bad_alloc();
}

Eigen::Index pow2(long n) {
    if (n > 40) throw std::bad_alloc();
    return Eigen::Index(1) << n;
}

nb::object embed_gate(nb::handle gate_mat, nb::handle target, nb::handle n_qubits) {
    require_exact_int(n_qubits, "n_qubits");
    MatrixArg g(gate_mat, "gate_mat");
    const long n = nb::cast<long>(n_qubits);
    long idx = qubit_index(target);
    if (idx < 0) idx += n;
    if (n <= 0 || idx < 0 || idx >= n) throw nb::index_error("list assignment index out of range");
    const Eigen::Index left = pow2(idx), right = pow2(n - 1 - idx);
    check_alloc(left * g.rows * right, left * g.cols * right);
    const MatX G = g.matrix();
    // I_left (x) G (x) I_right
    MatX full = MatX::Zero(left * g.rows * right, left * g.cols * right);
    for (Eigen::Index b = 0; b < left; ++b)
        for (Eigen::Index i = 0; i < g.rows; ++i)
            for (Eigen::Index j = 0; j < g.cols; ++j) {
                const cd v = G(i, j);
                if (v == cd(0)) continue;
                const Eigen::Index r0 = (b * g.rows + i) * right, c0 = (b * g.cols + j) * right;
                for (Eigen::Index t = 0; t < right; ++t) full(r0 + t, c0 + t) = v;
            }
    return to_numpy(full, !g.is_complex());
}

// Column i of the CX matrix has its one in row cnot_row(i).
struct CnotMasks {
    Eigen::Index size;
    unsigned long long ctrl, target;
    bool ctrl_in, target_in;  // mask within the index range
};
CnotMasks cnot_masks(nb::handle ctrl, nb::handle target, long n) {
    const long ci = qubit_index(ctrl), ti = qubit_index(target);
    const long cs = n - 1 - ci, ts = n - 1 - ti;
    if (cs < 0 || ts < 0) throw nb::value_error("negative shift count");
    CnotMasks m;
    m.size = pow2(n);
    m.ctrl_in = cs < 62 && (Eigen::Index(1) << cs) < m.size;
    m.target_in = ts < 62 && (Eigen::Index(1) << ts) < m.size;
    m.ctrl = m.ctrl_in ? (1ULL << cs) : 0;
    m.target = m.target_in ? (1ULL << ts) : 0;
    return m;
}
Eigen::Index cnot_row(const CnotMasks& m, Eigen::Index i) {
    if (!m.ctrl_in || !(static_cast<unsigned long long>(i) & m.ctrl)) return i;
    if (!m.target_in)
        throw nb::index_error(("index out of bounds for axis 0 with size " + std::to_string(m.size)).c_str());
    return Eigen::Index(static_cast<unsigned long long>(i) ^ m.target);
}

nb::object build_cnot(nb::handle ctrl, nb::handle target, nb::handle n_qubits) {
    require_exact_int(n_qubits, "n_qubits");
    const long n = nb::cast<long>(n_qubits);
    if (n < 0) throw nb::value_error("n_qubits must not be negative");
    const CnotMasks m = cnot_masks(ctrl, target, n);
    check_alloc(m.size, m.size);
    MatX mat = MatX::Zero(m.size, m.size);
    for (Eigen::Index i = 0; i < m.size; ++i) mat(cnot_row(m, i), i) = 1.0;
    return to_numpy(mat);
}

// R <- G R for a one-qubit gate G whose qubit owns the index bit `stride`
// (column by column, with the complex products written out).
void gate_on_rows(MatX& R, const Mat2& G, Eigen::Index stride) {
    const Eigen::Index dim = R.rows();
    const double ar = G(0, 0).real(), ai = G(0, 0).imag(), br = G(0, 1).real(), bi = G(0, 1).imag();
    const double cr = G(1, 0).real(), ci = G(1, 0).imag(), dr = G(1, 1).real(), di = G(1, 1).imag();
    for (Eigen::Index c = 0; c < R.cols(); ++c) {
        double* col = reinterpret_cast<double*>(R.col(c).data());
        for (Eigen::Index hi = 0; hi < dim; hi += 2 * stride)
            for (Eigen::Index i0 = hi; i0 < hi + stride; ++i0) {
                double* x = col + 2 * i0;
                double* y = col + 2 * (i0 + stride);
                const double xr = x[0], xi = x[1], yr = y[0], yi = y[1];
                x[0] = ar * xr - ai * xi + br * yr - bi * yi;
                x[1] = ar * xi + ai * xr + br * yi + bi * yr;
                y[0] = cr * xr - ci * xi + dr * yr - di * yi;
                y[1] = cr * xi + ci * xr + dr * yi + di * yr;
            }
    }
}

// R <- CX R for a CX that exchanges index i with i ^ target wherever i has the ctrl bit.
void cx_on_rows(MatX& R, unsigned long long ctrl, unsigned long long target) {
    const Eigen::Index dim = R.rows();
    for (Eigen::Index c = 0; c < R.cols(); ++c) {
        cd* col = R.col(c).data();
        for (Eigen::Index i = 0; i < dim; ++i) {
            const auto u = static_cast<unsigned long long>(i);
            if ((u & ctrl) && !(u & target)) std::swap(col[i], col[Eigen::Index(u ^ target)]);
        }
    }
}

nb::object reconstruct_unitary(nb::handle circuit, nb::handle n_qubits) {
    require_exact_int(n_qubits, "n_qubits");
    const long n = nb::cast<long>(n_qubits);
    if (n < 0) throw nb::value_error("n_qubits must not be negative");
    const Eigen::Index dim = pow2(n);
    check_alloc(dim, dim);
    MatX R = MatX::Identity(dim, dim);
    nb::str cx_name("cx");
    for (nb::handle op : circuit) {
        if (nb::object(op.attr("name")).equal(cx_name)) {
            const CnotMasks m = cnot_masks(op.attr("control_qubit"), op.attr("target_qubit"), n);
            if (m.ctrl_in && m.target_in && m.ctrl != m.target) {
                cx_on_rows(R, m.ctrl, m.target);
                continue;
            }
            MatX next = MatX::Zero(dim, dim);
            for (Eigen::Index i = 0; i < dim; ++i) next.row(cnot_row(m, i)) += R.row(i);
            R.swap(next);
            continue;
        }
        MatrixArg p(op.attr("params"), "params");
        nb::object q = nb::object(op.attr("on_qubits"))[nb::int_(0)];
        long idx = qubit_index(q);
        if (idx < 0) idx += n;
        if (n <= 0 || idx < 0 || idx >= n) throw nb::index_error("list assignment index out of range");
        if (p.rows != 2 || p.cols != 2)
            throw nb::value_error(("gate matrix of shape (" + std::to_string(p.rows) + ", " + std::to_string(p.cols) +
                                   ") does not fit a one-qubit gate").c_str());
        Mat2 G;
        p.into(G);
        gate_on_rows(R, G, Eigen::Index(1) << (n - 1 - idx));
    }
    return to_numpy(R);
}

nb::object phase_compensate(nb::handle U, nb::handle rebuilt) {
    MatrixArg a(U, "U"), b(rebuilt, "rebuilt");
    if (a.rows != b.rows)
        throw nb::value_error("U and rebuilt must have the same number of rows");
    const MatX Um = a.matrix(), Rm = b.matrix();
    const MatX P = Um.adjoint() * Rm;
    if (P.size() == 0) throw nb::value_error("attempt to get argmax of an empty sequence");
    Eigen::Index br = 0, bc = 0;
    double best = -1.0;
    bool nan = false;
    for (Eigen::Index i = 0; i < P.rows() && !nan; ++i)
        for (Eigen::Index j = 0; j < P.cols(); ++j) {
            const double v = std::abs(P(i, j));
            if (std::isnan(v)) {  // NumPy's argmax stops at the first NaN
                br = i, bc = j, nan = true;
                break;
            }
            if (v > best) best = v, br = i, bc = j;
        }
    const double phi = std::atan2(P(br, bc).imag(), P(br, bc).real());
    return to_numpy(MatX(Rm * std::polar(1.0, -phi)));
}

void test_quantum_shannon_multiqubit() {
    static nb::handle seed = import_attr("numpy.random", "seed");
    static nb::handle uniform = import_attr("numpy.random", "uniform");
    static nb::handle print = import_attr("builtins", "print");
    static nb::handle unitary_group = import_attr("scipy.stats", "unitary_group");
    const int n_qubits = 2, dim = 1 << n_qubits;
    seed(42);
    nb::object R = unitary_group.attr("rvs")(dim);
    const double theta = real_arg(uniform(0, 2 * PI));
    MatX Um = MatrixArg(R, "R").matrix() * std::exp(cd(0, theta));
    nb::object U = to_numpy(Um);
    nb::object circuit = quantum_shannon_decomposition(U);
    nb::object rebuilt = reconstruct_unitary(circuit, nb::int_(n_qubits));
    nb::object phased = phase_compensate(U, rebuilt);
    const MatX P = MatrixArg(phased, "rebuilt").matrix();
    const Eigen::ArrayXXd diff = (Um - P).cwiseAbs().array();
    const double max_error = diff.maxCoeff(), avg_error = diff.mean();
    const MatX prod = P * P.adjoint();
    const double unitary_error = (prod - MatX::Identity(dim, dim)).cwiseAbs().maxCoeff();
    auto e2 = [](double x) { return nb::str("{:.2e}").attr("format")(x); };
    print(nb::str("维度验证: {}x{}").attr("format")(dim, dim));
    print(nb::str("最大绝对误差: ") + nb::str(e2(max_error)));
    print(nb::str("平均绝对误差: ") + nb::str(e2(avg_error)));
    print(nb::str("酉性验证误差: ") + nb::str(e2(unitary_error)));
    static nb::handle flags = import_attr("sys", "flags");
    if (nb::cast<int>(flags.attr("optimize")) == 0) {
        bool close = true;
        for (Eigen::Index i = 0; i < dim; ++i)
            for (Eigen::Index j = 0; j < dim; ++j)
                if (!(std::abs(Um(i, j) - P(i, j)) <= 1e-7 + 1e-5 * std::abs(P(i, j)))) close = false;
        if (!close) {
            PyErr_SetString(PyExc_AssertionError, (std::to_string(n_qubits) + "量子比特分解失败").c_str());
            throw nb::python_error();
        }
        if (!(unitary_error < 1e-7)) {
            PyErr_SetString(PyExc_AssertionError, "重建矩阵不满足酉性要求");
            throw nb::python_error();
        }
    }
    print(std::to_string(n_qubits) + "量子比特系统验证通过");
}

// The module's program: the self-test and its closing banner.
void run_self_test_program() {
    static nb::handle print = import_attr("builtins", "print");
    test_quantum_shannon_multiqubit();
    print("\n=== 所有量子比特系统验证通过 ===");
}

// ---- matrix holder classes -------------------------------------------------------

[[noreturn]] void expected(const char* type, nb::handle got) {
    const std::string msg = std::string("Expected ") + type + ", got " +
                            std::string(Py_TYPE(got.ptr())->tp_name).substr(0, 200);
    throw nb::type_error(msg.c_str());
}

void base_gate_init(nb::handle self, nb::handle mat, nb::handle ident) {
    require_exact_str(ident, "ident");
    nb::object shape = mat.attr("shape");
    if (!nb::object(shape[nb::int_(0)]).equal(shape[nb::int_(1)])) raise_assertion();
    nb::setattr(self, "mat", mat);
    nb::setattr(self, "ident", ident);
}

nb::object base_gate_str(nb::handle self) {
    nb::object ident = self.attr("ident");
    if (!ident.is_none() && !PyUnicode_CheckExact(ident.ptr())) expected("str", ident);
    return ident;
}

nb::object base_gate_dim(nb::handle self) {
    nb::object d = nb::object(self.attr("mat").attr("shape"))[nb::int_(0)];
    if (!PyLong_CheckExact(d.ptr())) expected("int", d);
    return d;
}

nb::object base_gate_size(nb::handle self) {
    static nb::handle log = import_attr("math", "log");
    nb::object d = base_gate_dim(self);
    return nb::int_(log(d, 2));
}

void define_matrix_classes(nb::module_& m) {
    nb::object abc = nb::module_::import_("abc");
    nb::object property = nb::module_::import_("builtins").attr("property");
    nb::object modname = m.attr("__name__");
    nb::object Mat = m.attr("Mat");

    auto make_class = [&](const char* name, nb::handle base, nb::dict ns) {
        ns["__module__"] = modname;
        ns["__qualname__"] = nb::str(name);
        return abc.attr("ABCMeta")(nb::str(name), nb::make_tuple(base), ns);
    };

    nb::dict ns;
    nb::dict ann;
    ann["ident"] = nb::module_::import_("builtins").attr("str");
    ann["mat"] = Mat;
    ns["__annotations__"] = ann;
    ns["__doc__"] = nb::str("A square matrix with a text identifier.");
    ns["__init__"] = nb::cpp_function(&base_gate_init, nb::is_method(), nb::name("__init__"),
                                      nb::arg("mat").none(), nb::arg("ident").none());
    ns["__str__"] = nb::cpp_function(&base_gate_str, nb::is_method(), nb::name("__str__"));
    ns["dim"] = property(nb::cpp_function(&base_gate_dim, nb::is_method(), nb::name("dim")));
    ns["size"] = property(nb::cpp_function(&base_gate_size, nb::is_method(), nb::name("size")));
    ns["args"] = property(nb::cpp_function([](nb::handle) { return nb::list(); }, nb::is_method(), nb::name("args")));
    nb::object base = make_class("BaseGate", abc.attr("ABC"), ns);
    m.attr("BaseGate") = base;

    nb::dict uns;
    uns["__doc__"] = nb::str("A unitary matrix with a text identifier.");
    uns["__init__"] = nb::cpp_function(
        [](nb::handle self, nb::handle mat, nb::handle ident) {
            require_exact_str(ident, "ident");
            base_gate_init(self, mat, ident);
        },
        nb::is_method(), nb::name("__init__"), nb::arg("mat").none(), nb::arg("ident").none());
    m.attr("Unitary") = make_class("Unitary", base, uns);
}

}  // namespace

NB_MODULE(multiplexor_synth, m) {
    nb::module_ np = nb::module_::import_("numpy");
    m.attr("np") = np;
    nb::module_::import_("scipy.linalg");
    m.attr("scipy") = nb::module_::import_("scipy");
    m.attr("deepcopy") = import_attr("copy", "deepcopy");
    m.attr("QuantumCircuit") = kit().QuantumCircuit;
    m.attr("QuantumRegister") = kit().QuantumRegister;
    m.attr("UGate") = kit().U;
    m.attr("RXGate") = kit().RX;
    m.attr("RYGate") = kit().RY;
    m.attr("RZGate") = kit().RZ;
    m.attr("CXGate") = kit().CX;
    m.attr("SQGate") = import_attr("Velqor.gate.single_gate", "SingleGate");
    m.attr("Mat") = nb::module_::import_("numpy.typing").attr("NDArray")[np.attr("complex128")];

    m.def("quantum_shannon_decomposition", &quantum_shannon_decomposition, nb::arg("mat").none(),
          nb::sig("def quantum_shannon_decomposition(mat: numpy.ndarray) -> QuantumCircuit"),
          "Decompose a 2^n x 2^n unitary into a circuit of U, RY, RZ and CX gates.");
    m.def("demultiplex", &demultiplex, nb::arg("u1").none(), nb::arg("u2").none(), nb::arg("ctrl").none(),
          nb::arg("targets").none(),
          nb::sig("def demultiplex(u1: numpy.ndarray, u2: numpy.ndarray, ctrl: Qubit, targets: typing.List[Qubit]) "
                  "-> QuantumCircuit"),
          "Decompose the multiplexor diag(u1, u2) controlled by ctrl, acting on targets.");
    m.def("is_hermitian", &is_hermitian, nb::arg("mat").none(), nb::sig("def is_hermitian(mat: numpy.ndarray) -> bool"),
          "Whether mat equals its conjugate transpose within NumPy's default tolerances.");
    m.def("map_qubits", &map_qubits, nb::arg("circuit").none(), nb::arg("qubits").none(),
          nb::sig("def map_qubits(circuit: QuantumCircuit, qubits: typing.List[Qubit]) -> QuantumCircuit"),
          "A deep copy of circuit with each gate's qubit k moved onto qubits[k].");
    m.def("demultiplex_pauli_rotation", &demultiplex_pauli_rotation, nb::arg("axis").none(), nb::arg("angles").none(),
          nb::arg("target").none(), nb::arg("ctrls").none(),
          nb::sig("def demultiplex_pauli_rotation(axis: str, angles, target: Qubit, ctrls: typing.List[Qubit]) "
                  "-> QuantumCircuit"),
          "Rotations and CX gates of the multiplexed rotation about axis \"Y\" or \"Z\".");
    m.def("calc_pauli_demultiplex_angles", &calc_pauli_demultiplex_angles, nb::arg("angles").none(),
          nb::sig("def calc_pauli_demultiplex_angles(angles) -> typing.Tuple[typing.Tuple[numpy.ndarray, "
                  "numpy.ndarray], typing.Tuple[numpy.ndarray, numpy.ndarray]]"),
          "Split 4m multiplexor angles into ((s0, s1), (t0, t1)).");
    m.def("embed_gate", &embed_gate, nb::arg("gate_mat").none(), nb::arg("target").none(), nb::arg("n_qubits").none(),
          nb::sig("def embed_gate(gate_mat: numpy.ndarray, target: Qubit, n_qubits: int) -> numpy.ndarray"),
          "大端序张量积嵌入（最左位为最高位）");
    m.def("build_cnot", &build_cnot, nb::arg("ctrl").none(), nb::arg("target").none(), nb::arg("n_qubits").none(),
          nb::sig("def build_cnot(ctrl: Qubit, target: Qubit, n_qubits: int) -> numpy.ndarray"),
          "生成符合大端序的CNOT门矩阵（支持多量子比特系统）");
    m.def("reconstruct_unitary", &reconstruct_unitary, nb::arg("circuit").none(), nb::arg("n_qubits").none(),
          nb::sig("def reconstruct_unitary(circuit: QuantumCircuit, n_qubits: int) -> numpy.ndarray"),
          "从量子线路重建酉矩阵（支持多量子比特）");
    m.def("phase_compensate", &phase_compensate, nb::arg("U").none(), nb::arg("rebuilt").none(),
          nb::sig("def phase_compensate(U: numpy.ndarray, rebuilt: numpy.ndarray) -> numpy.ndarray"),
          "精确全局相位补偿（适用于任意维度）");
    m.def("test_quantum_shannon_multiqubit", &test_quantum_shannon_multiqubit,
          nb::sig("def test_quantum_shannon_multiqubit() -> None"),
          "Decompose a seeded random two-qubit unitary, rebuild it and check the result.");
    m.def("_main", &run_self_test_program, nb::sig("def _main() -> None"), "Run the module's self-test program.");
    define_matrix_classes(m);
}
