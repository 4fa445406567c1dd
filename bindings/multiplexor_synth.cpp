// multiplexor_synth: quantum Shannon decomposition of an n-qubit unitary into
// U, RY, RZ and CX gates, the Pauli-rotation multiplexor, the matrix
// self-check helpers and the two matrix holder classes.
#include "support/common.hpp"

#include "core/kernels.hpp"
#include "core/parallel.hpp"
#include "core/runtime.hpp"
#include "multiplexor/shannon.hpp"
#include "support/lapack_access.hpp"

#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numeric>

using namespace velqor;
using namespace velqor::py;

namespace {

// ---- plumbing ----------------------------------------------------------------

// Run a core computation without the GIL, its BLAS calls on this thread
// alone (see core/runtime.hpp).  Its failures reach Python through the
// module's exception translation.
template <class F>
void run_core(F&& f) {
    // The GIL is let go first and BLAS limited second, so on leaving scope BLAS is restored before
    // the GIL is taken back; f must not touch Python objects.
    nb::gil_scoped_release unlocked;
    SingleThreadedBlas single;
    f();
}

// A sequence of real angles (list, tuple or 1-D array; an entry may be a
// one-element array) as doubles.  Complex entries and non-numbers are the
// host's TypeError; non-finite angles a ValueError.
std::vector<double> real_angles(nb::handle angles) {
    std::vector<double> out;
    // Fast path: a 1-D array of float, int, unsigned or bool kind is converted to a double array
    // and copied in one step; complex arrays are refused here, and any other kind falls to the
    // item loop.
    if (is_ndarray(angles) && PyArray_NDIM(array_object(angles)) == 1) {
        const char kind = PyArray_DESCR(array_object(angles))->kind;
        if (kind == 'f' || kind == 'i' || kind == 'u' || kind == 'b') {
            nb::object a = c_array(angles, NPY_DOUBLE);
            const double* d = array_data<double>(a);
            out.assign(d, d + array_size(a));
        } else if (kind == 'c') {
            throw nb::type_error("angles must be real numbers, not complex");
        }
    }
    // Lists, tuples and arrays not taken above are read item by item; an empty array also lands
    // here and yields nothing.
    if (out.empty()) {
        const Py_ssize_t n = py_len(angles);
        for (Py_ssize_t i = 0; i < n; ++i) {
            nb::object item = angles[nb::int_(i)];
            // A one-element array such as np.array([0.5]) is unwrapped with item() before the
            // complex check, so a complex one-element array is refused too.
            if (is_ndarray(item)) {
                if (nb::cast<Py_ssize_t>(item.attr("size")) != 1)
                    throw nb::type_error("each angle must be one real number");
                item = item.attr("item")();
            }
            if (PyComplex_Check(item.ptr())) throw nb::type_error("angles must be real numbers, not complex");
            out.push_back(real_arg(item));
        }
    }
    // Checked once for both paths, so NaN or infinity from either is a ValueError.
    if (!all_finite(out)) throw nb::value_error("angles must be finite");
    return out;
}

// Stretches of a gate list finished by worker threads, handed to the calling
// thread.
class GateStream final : public mux::GateProgress {
public:
    // Called on worker threads; only the pointers are stored, under the lock, and the notify comes
    // after unlocking so the woken thread need not block on the mutex.
    void done(const GateOp* begin, const GateOp* end) override {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ready_.emplace_back(begin, end);
        }
        wake_.notify_one();
    }
    // No stretch comes after this.
    void finish() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Set under the same lock as ready_, so the consumer, reading both together, never
            // sees finished_ without the stretches posted before it.
            finished_ = true;
        }
        wake_.notify_one();
    }
    // On the calling thread, holding the GIL (let go while waiting):
    // put(begin, end) for every stretch as it comes, until finish().
    template <class Put>
    void consume(Put&& put) {
        std::vector<std::pair<const GateOp*, const GateOp*>> batch;
        for (bool last = false; !last;) {
            {
                // The GIL is let go only while waiting and the mutex is dropped before the GIL
                // returns, so this thread never holds the mutex while waiting for the GIL; put
                // then runs with the GIL held.
                nb::gil_scoped_release unlocked;
                std::unique_lock<std::mutex> lock(mutex_);
                // The predicate covers a notify sent before the wait began as well as spurious
                // wakeups.
                wake_.wait(lock, [&] { return finished_ || !ready_.empty(); });
                // batch is empty here, so the swap takes every ready stretch at once and leaves
                // ready_ empty; last is read in the same critical section, so the final batch
                // still reaches put before the loop ends.
                batch.swap(ready_);
                last = finished_;
            }
            for (const auto& r : batch) put(r.first, r.second);
            batch.clear();
        }
    }

private:
    std::mutex mutex_;
    std::condition_variable wake_;
    // Stretches posted by done and not yet taken by consume.
    std::vector<std::pair<const GateOp*, const GateOp*>> ready_;
    bool finished_ = false;
};

// ---- decomposition -------------------------------------------------------------

// The `mat` argument, refused unless square.
void require_square(const MatrixArg& a) {
    if (a.rows != a.cols)
        throw nb::value_error(("mat must be a square matrix, got shape (" + std::to_string(a.rows) + ", " +
                               std::to_string(a.cols) + ")").c_str());
}

nb::object quantum_shannon_decomposition(nb::handle mat) {
    MatrixArg a(mat, "mat");
    require_square(a);
    // The Block keeps the matrix and whether it was real.
    mux::Block M{a.matrix(), !a.is_complex()};
    if (!M.m.allFinite()) throw nb::value_error(msg::kNotFinite);
    const int n = mux::qubits_of_rows(a.rows);
    // Only a power-of-two size of at least 2 is taken: 8 rows gives n = 3 and 1 << 3 = 8, while 6
    // or 1 rows raises.
    if (a.rows < 2 || (Eigen::Index(1) << n) != a.rows) raise_assertion();

    std::vector<nb::object> qubits;
    if (n == 1) {
        // The one gate is built from the caller's own array.
        nb::object qc = new_circuit(nb::int_(n), &qubits);
        qc.attr("append")(kit().U(qubits[0], mat));
        return qc;
    }
    // Slots 0 to n - 1 name the circuit's qubits in order.
    std::vector<int> slots(static_cast<size_t>(n));
    std::iota(slots.begin(), slots.end(), 0);
    const mux::Lapack& L = lapack();
    const unsigned threads = available_threads();
    if (threads == 1) {
        // One CPU: nothing to overlap, the gates are made once all are known.
        GateSeq seq;
        run_core([&] { mux::shannon(M, slots, L, seq); });
        return build_circuit(seq, n);
    }
    nb::object width = nb::int_(n);
    // The register and qubit objects are made before the workers start, since put_gates needs them
    // while the decomposition is still running.
    nb::object reg = circuit_maker().reg(width, qubits);
    // The decomposition runs on worker threads while this thread makes the
    // kit gates of every finished stretch, in place in the circuit's list.
    GateSeq seq(mux::shannon_gate_count(n));
    // The list has the same length, its slots filled by put_gates; a NULL from PyList_New carries
    // the error that python_error raises.
    nb::object gates = nb::steal(PyList_New(Py_ssize_t(seq.size())));
    if (!gates.is_valid()) throw nb::python_error();
    GateStream stream;
    GcPause pause;
    run_beside(
        [&] {
            // BLAS stays single-threaded on the worker too, as run_core does on the one-thread
            // path.
            SingleThreadedBlas single;
            // Its destructor calls finish even when shannon_into throws, so consume's wait ends
            // instead of blocking forever.
            struct Finish {
                GateStream& s;
                ~Finish() { s.finish(); }
            } finish{stream};
            mux::shannon_into(M, slots, L, seq.data(), stream, threads);
        },
        [&] {
            stream.consume([&](const GateOp* b, const GateOp* e) { put_gates(gates, b - seq.data(), b, e, qubits); });
        });
    return circuit_maker().circuit(width, reg, &qubits, gates);
}

nb::object demultiplex(nb::handle u1, nb::handle u2, nb::handle ctrl, nb::handle targets) {
    const Py_ssize_t nt = py_len(targets);  // (before the arrays are viewed: host code may resize them)
    MatrixArg a1(u1, "u1"), a2(u2, "u2");
    if (a1.rows != a2.rows || a1.cols != a2.cols) raise_assertion();
    const int size = mux::qubits_of_rows(a1.rows);
    // For 4x4 blocks size is 2, so exactly two targets are required; any other count raises.
    if (Py_ssize_t(size) != nt) raise_assertion();
    // Only a square power-of-two pair gives gates of the right size.
    if (a1.rows < 2 || a1.rows != a1.cols || (Eigen::Index(1) << size) != a1.rows) raise_assertion();
    mux::Block B1{a1.matrix(), !a1.is_complex()}, B2{a2.matrix(), !a2.is_complex()};
    if (!B1.m.allFinite() || !B2.m.allFinite()) throw nb::value_error(msg::kNotFinite);

    // The control takes slot 0 and target i slot i + 1, matching tslots and the control index 0
    // passed to mux::demultiplex.
    std::vector<nb::object> qubits{nb::borrow(ctrl)};
    std::vector<int> tslots;
    for (int i = 0; i < size; ++i) {
        qubits.push_back(targets[nb::int_(i)]);
        tslots.push_back(i + 1);
    }
    nb::object qc = new_circuit(nb::int_(size));
    const mux::Lapack& L = lapack();
    GateSeq seq;
    // The core gets the thread count to use; its gates are appended with the GIL held after it
    // returns.
    run_core([&] { mux::demultiplex(B1, B2, 0, tslots, L, seq, available_threads()); });
    append_gates(qc, seq, qubits);
    return qc;
}

bool is_hermitian(nb::handle mat) {
    MatrixArg a(mat, "mat");
    require_square(a);
    return mux::is_hermitian(a.matrix());
}

nb::object map_qubits(nb::handle circuit, nb::handle qubits) {
    static nb::handle deepcopy = import_attr("copy", "deepcopy");
    // Deep copy so the caller's circuit is untouched; each gate's on_qubits list in the copy is
    // rewritten in place.
    nb::object copy = deepcopy(circuit);
    for (nb::handle gate : copy) {
        nb::object on = gate.attr("on_qubits");
        const Py_ssize_t n = py_len(on);
        for (Py_ssize_t i = 0; i < n; ++i) {
            nb::object q = on[nb::int_(i)];
            // A gate on qubit index k moves to qubits[k]: with qubits [a, b, c], index 1 becomes
            // b.
            on[nb::int_(i)] = qubits[nb::int_(qubit_index(q))];
        }
    }
    return copy;
}

// ---- multiplexor ---------------------------------------------------------------

nb::object demultiplex_pauli_rotation(nb::handle axis, nb::handle angles, nb::handle target, nb::handle ctrls) {
    require_exact_str(axis, "axis");
    const Py_ssize_t k = py_len(ctrls);
    const Py_ssize_t na = py_len(angles);
    // k above 40 is refused before 1 << k is formed; the angle count must be exactly 2^k, so two
    // controls need four angles.
    if (k > 40 || na != (Py_ssize_t(1) << k)) raise_assertion();
    const std::vector<double> a = real_angles(angles);
    // With no controls split_angles is called only for its error on a single angle; the axis is
    // checked after the angles.
    if (k == 0) mux::split_angles(a);  // a lone angle cannot be split: raises
    const std::string ax = nb::cast<std::string>(axis);
    if (ax != "Y" && ax != "Z") raise_assertion();

    static nb::handle py_max = import_attr("builtins", "max");
    nb::object max_val = k > 0 ? nb::object(py_max(ctrls)) : nb::object(nb::int_(0));
    // width = 1 + max(k, max(ctrls)): ctrls [3, 5] gives max(2, 5) = 5 and a width of 6; with no
    // controls it is 1.
    nb::object larger = py_max(nb::int_(k), max_val);
    nb::object width = nb::steal(PyNumber_Add(nb::int_(1).ptr(), larger.ptr()));
    if (!width.is_valid()) throw nb::python_error();
    nb::object qc = new_circuit(width);

    // Target at slot 0, control i at slot i + 1, matching cslots.
    std::vector<nb::object> qubits{nb::borrow(target)};
    std::vector<int> cslots;
    for (Py_ssize_t i = 0; i < k; ++i) {
        qubits.push_back(ctrls[nb::int_(i)]);
        cslots.push_back(int(i) + 1);
    }
    GateSeq seq;
    {
        nb::gil_scoped_release unlocked;  // no LAPACK here
        // "Y" picks RY and "Z" RZ; the gates come out on slots and are mapped onto qubits by
        // append_gates.
        mux::pauli_multiplexor(ax == "Y" ? Op::RY : Op::RZ, a, 0, cslots, seq);
    }
    append_gates(qc, seq, qubits);
    return qc;
}

nb::object calc_pauli_demultiplex_angles(nb::handle angles) {
    const mux::AngleSplit s = mux::split_angles(real_angles(angles));
    return nb::make_tuple(nb::make_tuple(to_numpy(s.s0), to_numpy(s.s1)),
                          nb::make_tuple(to_numpy(s.t0), to_numpy(s.t1)));
}

// ---- self-check helpers -----------------------------------------------------------

nb::object embed_gate(nb::handle gate_mat, nb::handle target, nb::handle n_qubits) {
    require_exact_int(n_qubits, "n_qubits");
    MatrixArg g(gate_mat, "gate_mat");
    const long n = nb::cast<long>(n_qubits);
    long idx = qubit_index(target);
    // A negative target counts from the end as in Python lists: n = 3 and target -1 give idx 2.
    if (idx < 0) idx += n;
    if (n <= 0 || idx < 0 || idx >= n) throw nb::index_error("list assignment index out of range");
    // Identity blocks of dim_of(idx) and dim_of(n - 1 - idx) rows sit on either side of the gate,
    // so qubit 0 is the leftmost factor; a real gate gives a real array.
    return to_numpy(embed(g.matrix(), dim_of(idx), dim_of(n - 1 - idx)), !g.is_complex());
}

CxMasks cx_masks_of(nb::handle ctrl, nb::handle target, long n) {
    return cx_masks(qubit_index(ctrl), qubit_index(target), n);
}

nb::object build_cnot(nb::handle ctrl, nb::handle target, nb::handle n_qubits) {
    require_exact_int(n_qubits, "n_qubits");
    const long n = nb::cast<long>(n_qubits);
    // Only a negative count is refused here.
    if (n < 0) throw nb::value_error("n_qubits must not be negative");
    return to_numpy(cx_matrix(cx_masks_of(ctrl, target, n)));
}

nb::object reconstruct_unitary(nb::handle circuit, nb::handle n_qubits) {
    require_exact_int(n_qubits, "n_qubits");
    const long n = nb::cast<long>(n_qubits);
    const Eigen::Index dim = dim_of(n);
    // The size is checked before the dim x dim identity is allocated.
    check_alloc(dim, dim);
    MatX R = MatX::Identity(dim, dim);
    nb::str cx_name("cx");
    for (nb::handle op : circuit) {
        // Only a gate named exactly "cx" is taken as CNOT, through its index masks; every other
        // gate is read as a one-qubit gate on its first qubit with 2x2 params.
        if (nb::object(op.attr("name")).equal(cx_name)) {
            apply_cx(R, cx_masks_of(op.attr("control_qubit"), op.attr("target_qubit"), n));
            continue;
        }
        nb::object params = op.attr("params");
        nb::object q = nb::object(op.attr("on_qubits"))[nb::int_(0)];
        long idx = qubit_index(q);
        MatrixArg p(params, "params");  // (viewed once no more host code runs)
        if (idx < 0) idx += n;
        // Index wrapping and bounds follow embed_gate.
        if (n <= 0 || idx < 0 || idx >= n) throw nb::index_error("list assignment index out of range");
        if (p.rows != 2 || p.cols != 2)
            throw nb::value_error(("gate matrix of shape (" + std::to_string(p.rows) + ", " + std::to_string(p.cols) +
                                   ") does not fit a one-qubit gate").c_str());
        Mat2 G;
        p.into(G);
        // Each gate multiplies R on the left, so after G1 then G2 R = G2·G1, the circuit's order
        // of application.
        apply_1q_left(R, G, int(idx), int(n));
    }
    return to_numpy(R);
}

nb::object phase_compensate(nb::handle U, nb::handle rebuilt) {
    MatrixArg a(U, "U"), b(rebuilt, "rebuilt");
    // The result is compared entry by entry with U in the self-test.
    return to_numpy(align_phase(a.matrix(), b.matrix()));
}

void test_quantum_shannon_multiqubit() {
    static nb::handle seed = import_attr("numpy.random", "seed");
    static nb::handle uniform = import_attr("numpy.random", "uniform");
    static nb::handle print = import_attr("builtins", "print");
    static nb::handle unitary_group = import_attr("scipy.stats", "unitary_group");
    const int n_qubits = 2, dim = 1 << n_qubits;
    // Seed 42 fixes both the unitary and the theta drawn after it, so every run checks the same
    // matrix.
    seed(42);
    nb::object R = unitary_group.attr("rvs")(dim);
    const double theta = real_arg(uniform(0, 2 * PI));
    // The random global phase e^{iθ}, θ in [0, 2π), checks that phase_compensate removes it.
    MatX Um = MatrixArg(R, "R").matrix() * std::exp(cd(0, theta));
    nb::object U = to_numpy(Um);
    nb::object circuit = quantum_shannon_decomposition(U);
    nb::object rebuilt = reconstruct_unitary(circuit, nb::int_(n_qubits));
    nb::object phased = phase_compensate(U, rebuilt);
    const MatX P = MatrixArg(phased, "rebuilt").matrix();
    const mux::RebuildErrors err = mux::rebuild_errors(Um, P);
    // Two digits after the point in exponent form: 1.2345e-15 prints as 1.23e-15.
    auto e2 = [](double x) { return nb::str("{:.2e}").attr("format")(x); };
    print(nb::str("维度验证: {}x{}").attr("format")(dim, dim));
    print(nb::str("最大绝对误差: ") + nb::str(e2(err.max_error)));
    print(nb::str("平均绝对误差: ") + nb::str(e2(err.mean_error)));
    print(nb::str("酉性验证误差: ") + nb::str(e2(err.unitary_error)));
    static nb::handle flags = import_attr("sys", "flags");
    // The checks are skipped under python -O, where sys.flags.optimize is nonzero, as assert
    // statements are; the banner is printed either way.
    if (nb::cast<int>(flags.attr("optimize")) == 0) {
        if (!allclose(Um, P, kRtol, kSelfTestAtol)) {
            PyErr_SetString(PyExc_AssertionError, (std::to_string(n_qubits) + "量子比特分解失败").c_str());
            throw nb::python_error();
        }
        // Written as !(x < tol) so a NaN error fails the check too.
        if (!(err.unitary_error < kSelfTestAtol)) {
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
    // Squareness is tested with Python equality of shape[0] and shape[1]; mat is stored as given,
    // with no check of its entries.
    if (!nb::object(shape[nb::int_(0)]).equal(shape[nb::int_(1)])) raise_assertion();
    nb::setattr(self, "mat", mat);
    nb::setattr(self, "ident", ident);
}

nb::object base_gate_str(nb::handle self) {
    nb::object ident = self.attr("ident");
    // None is allowed; a str subclass is refused as well as non-strings.
    if (!ident.is_none() && !PyUnicode_CheckExact(ident.ptr())) expected("str", ident);
    return ident;
}

nb::object base_gate_dim(nb::handle self) {
    nb::object d = nb::object(self.attr("mat").attr("shape"))[nb::int_(0)];
    // Anything but an exact int, such as a NumPy integer, raises TypeError.
    if (!PyLong_CheckExact(d.ptr())) expected("int", d);
    return d;
}

nb::object base_gate_size(nb::handle self) {
    static nb::handle log = import_attr("math", "log");
    nb::object d = base_gate_dim(self);
    // int() of math.log(dim, 2) truncates toward zero: dim 4 gives 2.
    return nb::int_(log(d, 2));
}

void define_matrix_classes(nb::module_& m) {
    nb::object abc = nb::module_::import_("abc");
    nb::object property = nb::module_::import_("builtins").attr("property");
    nb::object modname = m.attr("__name__");
    nb::object Mat = m.attr("Mat");

    // ABCMeta is called directly with name, bases and namespace; __module__ and __qualname__ make
    // the classes report this module as their home.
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
    // Every access builds a new empty list.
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
    register_core_errors();
    nb::module_ np = nb::module_::import_("numpy");
    m.attr("np") = np;
    // Imported so that scipy.linalg is reachable through the scipy attribute.
    nb::module_::import_("scipy.linalg");
    m.attr("scipy") = nb::module_::import_("scipy");
    m.attr("deepcopy") = import_attr("copy", "deepcopy");
    put_names(m, "QuantumCircuit QuantumRegister");
    m.attr("UGate") = kit().U;
    m.attr("RXGate") = kit().RX;
    m.attr("RYGate") = kit().RY;
    m.attr("RZGate") = kit().RZ;
    m.attr("CXGate") = kit().CX;
    m.attr("SQGate") = import_attr("Velqor.gate.single_gate", "SingleGate");
    // Mat must be set before define_matrix_classes reads it as the mat annotation.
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
