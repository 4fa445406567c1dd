// Helpers shared by the extension modules: reading NumPy arrays, making
// them, checking exact argument types and building kit circuits from the
// core's gate lists.  Header-only; every module compiles its own copy.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/complex.h>
#include <nanobind/stl/string.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/euler.hpp"
#include "core/types.hpp"

namespace nb = nanobind;

namespace velqor::py {

// ---- cached Python objects ------------------------------------------------

// Imported once per module and kept for the life of the process.
inline nb::handle import_attr(const char* module, const char* attr) {
    // The reference is released on purpose, so the handle stays valid for the life of the process.
    nb::object o = nb::module_::import_(module).attr(attr);
    return o.release();
}

inline nb::handle np_module() {
    // A function-local static, imported once per module's copy of this header.
    static nb::handle m = nb::module_::import_("numpy").release();
    return m;
}
inline nb::handle ndarray_type() {
    static nb::handle t = import_attr("numpy", "ndarray");
    return t;
}
inline bool is_ndarray(nb::handle h) {
    // PyObject_TypeCheck also accepts subclasses of ndarray.
    return PyObject_TypeCheck(h.ptr(), reinterpret_cast<PyTypeObject*>(ndarray_type().ptr()));
}
inline std::string py_type_name(nb::handle h) {
    // Reports the type's name for error messages.
    PyTypeObject* t = Py_TYPE(h.ptr());
    nb::object mod = nb::getattr(nb::handle(reinterpret_cast<PyObject*>(t)), "__module__", nb::none());
    std::string name = t->tp_name;
    // Prefixes the name with __module__ unless tp_name already has a dot or the module is
    // builtins. A float stays "float", while a class from module m becomes "m.Name".
    if (name.find('.') == std::string::npos && nb::isinstance<nb::str>(mod)) {
        std::string m = nb::cast<std::string>(mod);
        if (m != "builtins") name = m + "." + name;
    }
    return name;
}

// str(h) as a C++ string.
inline std::string text(nb::handle h) { return nb::cast<std::string>(nb::str(h)); }

// Raise NumPy's LinAlgError with the given message.
[[noreturn]] inline void raise_lin_alg_error(const char* what) {
    static nb::handle lin_alg_error = import_attr("numpy.linalg", "LinAlgError");
    PyErr_SetString(lin_alg_error.ptr(), what);
    throw nb::python_error();
}

// A qubit given as an int or as an object with an index() method.
inline long qubit_index(nb::handle q) {
    // PyLong_Check accepts int subclasses, so True passes as qubit 1.
    if (PyLong_Check(q.ptr())) return nb::cast<long>(q);
    // Any other object must have an index() method returning an int.
    return nb::cast<long>(q.attr("index")());
}

// ---- exact argument types ---------------------------------------------------

[[noreturn]] inline void type_fail(const char* name, const char* expected, nb::handle got) {
    // Messages take the form "argument 'x' must be str, not float".
    throw nb::type_error(("argument '" + std::string(name) + "' must be " + expected + ", not " + py_type_name(got)).c_str());
}
inline void require_exact_str(nb::handle h, const char* name) {
    // Exact check: a subclass of str is refused.
    if (!PyUnicode_CheckExact(h.ptr())) type_fail(name, "str", h);
}
inline void require_exact_int(nb::handle h, const char* name) {
    // Exact check: bool, an int subclass, is refused.
    if (!PyLong_CheckExact(h.ptr())) type_fail(name, "int", h);
}
// A real number (int, float, NumPy scalar ...) as a double; anything else is
// the host's TypeError.
inline double real_arg(nb::handle h) {
    // PyFloat_AsDouble accepts anything with __float__ or __index__. Because -1.0 is a legitimate
    // value, only the pending error marks a failure.
    double v = PyFloat_AsDouble(h.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw nb::python_error();
    return v;
}
inline std::optional<double> optional_exact_float(nb::handle h, const char* name) {
    // None maps to no value. Otherwise only an exact float passes, so 1 and 1.0 are treated
    // differently.
    if (h.is_none()) return std::nullopt;
    if (!PyFloat_CheckExact(h.ptr())) type_fail(name, "float or None", h);
    return PyFloat_AS_DOUBLE(h.ptr());
}

// ---- reading arrays ----------------------------------------------------------

// A 2-D numeric NumPy array seen through the buffer protocol (any dtype of
// bool/int/float/complex, any strides, read-only allowed).
class MatrixArg {
public:
    // Raises TypeError unless obj is a NumPy array of a numeric dtype and
    // ValueError unless it is 2-D.
    MatrixArg(nb::handle obj, const char* name) {
        if (!is_ndarray(obj))
            throw nb::type_error((std::string(name) + " must be a NumPy array, not " + py_type_name(obj)).c_str());
        // PyBUF_RECORDS_RO asks for shape, strides and format and allows read-only arrays. A
        // failure, such as an object dtype, becomes this TypeError.
        if (PyObject_GetBuffer(obj.ptr(), &buf_, PyBUF_RECORDS_RO) != 0) {
            PyErr_Clear();
            throw nb::type_error((std::string(name) + " must hold numbers").c_str());
        }
        // Records that the buffer must be released.
        held_ = true;
        // A null format means unsigned bytes under the buffer protocol.
        const char* f = buf_.format ? buf_.format : "B";
        // Native and little-endian prefixes are skipped; big-endian and network order are refused.
        if (*f == '<' || *f == '=' || *f == '@') ++f;
        else if (*f == '>' || *f == '!') fail_dtype(name);
        // A 'Z' prefix marks complex: "Zd" for complex128, "Zf" for complex64.
        complex_ = (*f == 'Z');
        if (complex_) ++f;
        kind_ = *f;
        // Exactly one kind character must remain. "Zd" passes, while a format such as "2d" is
        // refused.
        if (f[1] != '\0' || !valid_kind()) fail_dtype(name);
        // The dimension check comes after the dtype checks, so a 3-D complex array fails here with
        // ValueError.
        if (buf_.ndim != 2)
            throw nb::value_error((std::string(name) + " must be a 2-D array, got " + std::to_string(buf_.ndim) + "-D").c_str());
        rows = buf_.shape[0];
        cols = buf_.shape[1];
    }
    MatrixArg(const MatrixArg&) = delete;
    MatrixArg& operator=(const MatrixArg&) = delete;
    ~MatrixArg() {
        if (held_) PyBuffer_Release(&buf_);
    }

    Eigen::Index rows = 0, cols = 0;
    bool is_complex() const { return complex_; }

    cd at(Eigen::Index i, Eigen::Index j) const {
        // Offsets use the strides, so transposed and sliced views read correctly. memcpy avoids
        // unaligned loads.
        const char* p = static_cast<const char*>(buf_.buf) + i * buf_.strides[0] + j * buf_.strides[1];
        if (complex_) {
            if (kind_ == 'd') { double v[2]; std::memcpy(v, p, sizeof v); return {v[0], v[1]}; }
            float v[2]; std::memcpy(v, p, sizeof v); return {v[0], v[1]};
        }
        return scalar(p);
    }
    template <class M>
    void into(M& out) const {
        // resize must fit the matrix type, so callers of fixed-size outputs check rows and cols
        // first, as read_factor does.
        out.resize(rows, cols);
        for (Eigen::Index i = 0; i < rows; ++i)
            for (Eigen::Index j = 0; j < cols; ++j) out(i, j) = at(i, j);
    }
    MatX matrix() const { MatX m; into(m); return m; }

private:
    template <class T>
    static double load(const char* p) { T v; std::memcpy(&v, p, sizeof v); return double(v); }
    // Complex values are allowed only as double or float pairs.
    bool valid_kind() const {
        if (complex_) return kind_ == 'd' || kind_ == 'f';
        // The '\0' test is needed because strchr would otherwise find the string's terminator.
        return std::strchr("?bBhHiIlLqQfd", kind_) != nullptr && kind_ != '\0';
    }
    double scalar(const char* p) const {
        switch (kind_) {
            // Any nonzero byte reads as 1.0.
            case '?': return *reinterpret_cast<const unsigned char*>(p) ? 1.0 : 0.0;
            case 'b': return load<signed char>(p);
            case 'B': return load<unsigned char>(p);
            case 'h': return load<short>(p);
            case 'H': return load<unsigned short>(p);
            case 'i': return load<int>(p);
            case 'I': return load<unsigned int>(p);
            // Reads the platform's C long, whose width is given by the format.
            case 'l': return load<long>(p);
            case 'L': return load<unsigned long>(p);
            case 'q': return load<long long>(p);
            case 'Q': return load<unsigned long long>(p);
            case 'f': return load<float>(p);
            case 'd': return load<double>(p);
            // Not reached once valid_kind has passed.
            default: return 0.0;
        }
    }
    [[noreturn]] void fail_dtype(const char* name) {
        throw nb::type_error((std::string(name) + " has an unsupported dtype (expected bool, integer, float or complex)").c_str());
    }

    Py_buffer buf_{};
    bool held_ = false, complex_ = false;
    char kind_ = 0;
};

// ---- making arrays ---------------------------------------------------------

template <class M>
nb::object to_numpy(const M& m, bool real = false) {
    // NumPy's empty and the two dtypes are imported once per module copy.
    static nb::handle empty = import_attr("numpy", "empty");
    static nb::handle complex_t = import_attr("numpy", "complex128");
    static nb::handle float_t = import_attr("numpy", "float64");
    // Allocates an uninitialised array of m's shape, complex128 unless real is requested.
    nb::object arr = empty(nb::make_tuple(m.rows(), m.cols()), real ? float_t : complex_t);
    Py_buffer b;
    // Requests a C-contiguous writable buffer, so the row-major pointer walk below fills it in
    // order.
    if (PyObject_GetBuffer(arr.ptr(), &b, PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE) != 0) throw nb::python_error();
    if (real) {
        // Only real parts are stored; any imaginary part is dropped.
        auto* d = static_cast<double*>(b.buf);
        for (Eigen::Index i = 0; i < m.rows(); ++i)
            for (Eigen::Index j = 0; j < m.cols(); ++j) *d++ = std::real(m(i, j));
    } else {
        auto* d = static_cast<cd*>(b.buf);
        for (Eigen::Index i = 0; i < m.rows(); ++i)
            for (Eigen::Index j = 0; j < m.cols(); ++j) *d++ = m(i, j);
    }
    // The buffer is released before the array is returned.
    PyBuffer_Release(&b);
    return arr;
}

// ---- the kit's circuit model -------------------------------------------------

struct Kit {
    // Circuit model classes.
    nb::handle QuantumRegister, QuantumCircuit, Qubit;
    // Gate constructors used by make_gate, one per core Op.
    nb::handle RZ, RY, RX, SX, SXDG, H, U, CX, CZ, ISWAP, SWAP;
};
inline const Kit& kit() {
    // Everything is imported on the first call and reused afterwards.
    static const Kit k = [] {
        const char* sg = "Velqor.gate.single_gate";
        const char* dg = "Velqor.gate.double_gate";
        return Kit{import_attr("Velqor.gate.bit", "QuantumRegister"),
                   import_attr("Velqor.circuit.quantum_circuit", "QuantumCircuit"),
                   import_attr("Velqor.gate.bit", "Qubit"),
                   import_attr(sg, "RZ"), import_attr(sg, "RY"), import_attr(sg, "RX"),
                   import_attr(sg, "SQRT_X"), import_attr(sg, "SQRT_X_DG"), import_attr(sg, "H"),
                   import_attr(sg, "U"), import_attr(dg, "CX"), import_attr(dg, "CZ"),
                   import_attr(dg, "ISWAP"), import_attr(dg, "SWAP")};
    }();
    return k;
}

// The kit gate of one core gate, gate qubit i being qubits[i].
inline nb::object make_gate(const GateOp& g, const std::vector<nb::object>& qubits) {
    const Kit& k = kit();
    // at throws if a gate's qubit index lies beyond the given qubits.
    nb::handle a = qubits.at(size_t(g.q0));
    switch (g.op) {
        case Op::RZ: return k.RZ(a, g.theta);
        case Op::RY: return k.RY(a, g.theta);
        case Op::RX: return k.RX(a, g.theta);
        case Op::SX: return k.SX(a);
        case Op::SXDG: return k.SXDG(a);
        case Op::H: return k.H(a);
        // The U gate takes its 2x2 matrix as a complex NumPy array.
        case Op::U: return k.U(a, to_numpy(g.mat));
        case Op::CX: return k.CX(a, qubits.at(size_t(g.q1)));
        case Op::CZ: return k.CZ(a, qubits.at(size_t(g.q1)));
        case Op::ISWAP: return k.ISWAP(a, qubits.at(size_t(g.q1)));
        case Op::SWAP: return k.SWAP(a, qubits.at(size_t(g.q1)));
    }
    // Reached only for an Op value outside the switch.
    throw nb::value_error("unknown gate kind");
}

// Append the gates of seq to the circuit qc, gate qubit i being qubits[i].
inline void append_gates(nb::handle qc, const GateSeq& seq, const std::vector<nb::object>& qubits) {
    // qc.data must be a Python list. Gates go straight into it without calling any circuit method.
    nb::object data = qc.attr("data");
    for (const GateOp& g : seq) {
        nb::object gate = make_gate(g, qubits);
        if (PyList_Append(data.ptr(), gate.ptr()) != 0) throw nb::python_error();
    }
}

// A new circuit on a new register of nq qubits holding the gates of seq.
inline nb::object build_circuit(const GateSeq& seq, int nq) {
    const Kit& k = kit();
    // Register size and circuit width are both nq, passed by keyword.
    nb::object reg = k.QuantumRegister(nb::arg("size") = nq);
    nb::object qc = k.QuantumCircuit(nb::arg("num_qubits") = nq, nb::arg("qreg") = reg);
    std::vector<nb::object> qubits;
    // Core slot i maps to register qubit i.
    for (int i = 0; i < nq; ++i) qubits.push_back(reg[i]);
    append_gates(qc, seq, qubits);
    return qc;
}

// ---- diagnostics -------------------------------------------------------------

// Print the self-check failures of single-qubit decompositions.
inline void print_zyz_failures(const std::vector<ZyzFailure>& failures) {
    // Nothing is printed when there are no failures.
    if (failures.empty()) return;
    // Prints through Python's print, so output follows sys.stdout.
    static nb::handle print = import_attr("builtins", "print");
    for (const ZyzFailure& f : failures) {
        print("#############Failed!#################");
        // Prints the three ZYZ angles of the failed decomposition.
        print(f.delta, f.gamma, f.sigma);
        print("compose_V:", to_numpy(f.compose_V));
        print("V:", to_numpy(f.V));
        print("ZYZ mat error:", f.error);
    }
}

// Print the failures recorded on this thread since the last report.
inline void report_zyz_failures() { print_zyz_failures(take_zyz_failures()); }

}  // namespace velqor::py
