// Reading the arguments of a call: cached Python objects, exact-type checks,
// numbers, qubits and NumPy arrays in, NumPy arrays out.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/complex.h>
#include <nanobind/stl/string.h>

#include <unistd.h>

#include <new>
#include <optional>
#include <string>
#include <vector>

#include "core/matrix_tools.hpp"
#include "core/strided.hpp"
#include "core/types.hpp"

namespace nb = nanobind;

namespace velqor::py {

// Refuses (std::bad_alloc) a request of `bytes` that the machine's physical
// memory could not hold, rather than leaving it to the out-of-memory killer.
inline double physical_memory() { return double(sysconf(_SC_PHYS_PAGES)) * double(sysconf(_SC_PAGESIZE)); }
inline void require_memory(double bytes) {
    const double memory = physical_memory();
    if (memory > 0 && bytes > memory) throw std::bad_alloc();
}

// ---- cached Python objects ------------------------------------------------

// Imported once per module and kept for the life of the process.
inline nb::handle import_attr(const char* module, const char* attr) {
    nb::object o = nb::module_::import_(module).attr(attr);
    return o.release();
}

inline nb::handle np_module() {
    static nb::handle m = nb::module_::import_("numpy").release();
    return m;
}
inline nb::handle ndarray_type() {
    static nb::handle t = import_attr("numpy", "ndarray");
    return t;
}
inline bool is_ndarray(nb::handle h) {
    return PyObject_TypeCheck(h.ptr(), reinterpret_cast<PyTypeObject*>(ndarray_type().ptr()));
}
inline std::string py_type_name(nb::handle h) {
    PyTypeObject* t = Py_TYPE(h.ptr());
    nb::object mod = nb::getattr(nb::handle(reinterpret_cast<PyObject*>(t)), "__module__", nb::none());
    std::string name = t->tp_name;
    if (name.find('.') == std::string::npos && nb::isinstance<nb::str>(mod)) {
        std::string m = nb::cast<std::string>(mod);
        if (m != "builtins") name = m + "." + name;
    }
    return name;
}

// str(h) as a C++ string.
inline std::string text(nb::handle h) { return nb::cast<std::string>(nb::str(h)); }

// An attribute name made once (interned), for lookups on every gate.
#define VELQOR_NAME(id)                                                        \
    [] {                                                                       \
        static nb::handle n = nb::handle(PyUnicode_InternFromString(#id));    \
        return n;                                                              \
    }()

// obj.<name> for an interned name.
inline nb::object get_attr(nb::handle obj, nb::handle name) {
    PyObject* r = PyObject_GetAttr(obj.ptr(), name.ptr());
    if (!r) throw nb::python_error();
    return nb::steal(r);
}

// Refuses `q`, met in the on_qubits of gate number `pos` of a circuit, as no
// qubit; `rule` says what a qubit is.  An error pending from its index()
// becomes the cause.
[[noreturn]] inline void not_a_qubit(nb::handle q, std::size_t pos, nb::handle gate, const char* rule) {
    std::optional<nb::python_error> cause;
    if (PyErr_Occurred()) cause.emplace();
    const std::string msg = "gate " + std::to_string(pos) + " (" + text(nb::getattr(gate, "name", nb::none())) +
                            ") acts on " + text(nb::repr(q)) + ", which is not a qubit: " + rule;
    if (cause) nb::raise_from(*cause, PyExc_TypeError, "%s", msg.c_str());
    throw nb::type_error(msg.c_str());
}

// ---- exact argument types ---------------------------------------------------

[[noreturn]] inline void type_fail(const char* name, const char* expected, nb::handle got) {
    throw nb::type_error(("argument '" + std::string(name) + "' must be " + expected + ", not " + py_type_name(got)).c_str());
}
inline void require_exact_str(nb::handle h, const char* name) {
    if (!PyUnicode_CheckExact(h.ptr())) type_fail(name, "str", h);
}
inline void require_exact_int(nb::handle h, const char* name) {
    if (!PyLong_CheckExact(h.ptr())) type_fail(name, "int", h);
}
inline void require_exact_list(nb::handle h, const char* name) {
    if (!PyList_CheckExact(h.ptr())) type_fail(name, "list", h);
}
inline void require_exact_set(nb::handle h, const char* name) {
    if (!PySet_CheckExact(h.ptr())) type_fail(name, "set", h);
}
inline void require_exact_dict(nb::handle h, const char* name) {
    if (!PyDict_CheckExact(h.ptr())) type_fail(name, "dict", h);
}
inline void require_list_or_none(nb::handle h, const char* name) {
    if (!h.is_none() && !PyList_CheckExact(h.ptr())) type_fail(name, "list or None", h);
}
inline void require_str_or_none(nb::handle h, const char* name) {
    if (!h.is_none() && !PyUnicode_CheckExact(h.ptr())) type_fail(name, "str or None", h);
}
inline void require_int_or_none(nb::handle h, const char* name) {
    if (!h.is_none() && !PyLong_CheckExact(h.ptr())) type_fail(name, "int or None", h);
}
// h must be exactly of the built-in type t (no subclass, not None).
inline void require_exact_type(nb::handle h, PyTypeObject* t, const char* name, const char* expected) {
    if (Py_TYPE(h.ptr()) != t) type_fail(name, expected, h);
}
// A real number (int, float, NumPy scalar ...) as a double; anything else is
// the host's TypeError.
inline double real_arg(nb::handle h) {
    double v = PyFloat_AsDouble(h.ptr());
    if (v == -1.0 && PyErr_Occurred()) throw nb::python_error();
    return v;
}
inline std::optional<double> optional_exact_float(nb::handle h, const char* name) {
    if (h.is_none()) return std::nullopt;
    if (!PyFloat_CheckExact(h.ptr())) type_fail(name, "float or None", h);
    return PyFloat_AS_DOUBLE(h.ptr());
}
// The truth value of h, as `if h:` takes it.
inline bool truth(nb::handle h) {
    const int t = PyObject_IsTrue(h.ptr());
    if (t < 0) throw nb::python_error();
    return t == 1;
}
// isinstance(obj, cls).
inline bool is_instance(nb::handle obj, nb::handle cls) {
    if (Py_TYPE(obj.ptr()) == reinterpret_cast<PyTypeObject*>(cls.ptr())) return true;
    const int r = PyObject_IsInstance(obj.ptr(), cls.ptr());
    if (r < 0) throw nb::python_error();
    return r == 1;
}
// len(obj).
inline Py_ssize_t py_len(nb::handle obj) {
    const Py_ssize_t n = PyObject_Length(obj.ptr());
    if (n < 0) throw nb::python_error();
    return n;
}
// A new list of the given strings.
inline nb::list string_list(std::initializer_list<const char*> items) {
    nb::list out;
    for (const char* s : items) out.append(nb::str(s));
    return out;
}
// The n items of an iterable, as unpacking it into n names takes them (and
// with the same errors); `not_iterable`, when given, is the message of the
// type error for an object that cannot be iterated.
inline std::vector<nb::object> unpack(nb::handle result, std::size_t n, const char* not_iterable = nullptr) {
    PyObject* it = PyObject_GetIter(result.ptr());
    if (!it) {
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) throw nb::python_error();
        PyErr_Clear();
        if (not_iterable) throw nb::type_error(not_iterable);
        throw nb::type_error(("cannot unpack non-iterable " + std::string(Py_TYPE(result.ptr())->tp_name) + " object").c_str());
    }
    nb::object iter = nb::steal(it);
    std::vector<nb::object> items;
    while (PyObject* item = PyIter_Next(iter.ptr())) {
        items.push_back(nb::steal(item));
        if (items.size() > n)
            throw nb::value_error(("too many values to unpack (expected " + std::to_string(n) + ")").c_str());
    }
    if (PyErr_Occurred()) throw nb::python_error();
    if (items.size() < n)
        throw nb::value_error(("not enough values to unpack (expected " + std::to_string(n) + ", got " +
                               std::to_string(items.size()) + ")").c_str());
    return items;
}

// ---- reading arrays ----------------------------------------------------------

// The leading fields of a NumPy array object, read directly for the common
// case of a native complex128 or float64 array (no buffer export, no
// conversion).  The layout is checked once against the buffer protocol on a
// probe array; where it does not match, every array takes the buffer path.
struct NdArrayHead {
    PyObject_HEAD
    char* data;
    int nd;
    Py_ssize_t* dimensions;
    Py_ssize_t* strides;
    PyObject* base;
    PyObject* descr;
};

struct NativeDtypes {
    PyObject* complex128 = nullptr;  // NumPy's dtype objects (null: no direct reading)
    PyObject* float64 = nullptr;
};

inline NativeDtypes probe_native_dtypes() {
    NativeDtypes out;
    nb::object dtype = np_module().attr("dtype");
    nb::object c128 = dtype("complex128"), f64 = dtype("float64");
    nb::object probe = np_module().attr("zeros")(nb::make_tuple(3, 5), c128);
    nb::object probe_f = np_module().attr("ones")(nb::make_tuple(2, 7), f64).attr("T");
    for (nb::handle arr : {nb::handle(probe), nb::handle(probe_f)}) {
        if (Py_TYPE(arr.ptr()) != reinterpret_cast<PyTypeObject*>(ndarray_type().ptr())) return out;
        Py_buffer b;
        if (PyObject_GetBuffer(arr.ptr(), &b, PyBUF_RECORDS_RO) != 0) {
            PyErr_Clear();
            return out;
        }
        const auto* h = reinterpret_cast<const NdArrayHead*>(arr.ptr());
        const bool same = h->data == b.buf && h->nd == 2 && b.ndim == 2 && h->dimensions[0] == b.shape[0] &&
                          h->dimensions[1] == b.shape[1] && h->strides[0] == b.strides[0] &&
                          h->strides[1] == b.strides[1];
        PyBuffer_Release(&b);
        if (!same) return out;
    }
    if (reinterpret_cast<const NdArrayHead*>(probe.ptr())->descr != c128.ptr() ||
        reinterpret_cast<const NdArrayHead*>(probe_f.ptr())->descr != f64.ptr())
        return out;
    out.complex128 = c128.release().ptr();
    out.float64 = f64.release().ptr();
    return out;
}

inline const NativeDtypes& native_dtypes() {
    static const NativeDtypes d = probe_native_dtypes();
    return d;
}

// The head of obj when it is a NumPy array (not a subclass) of native
// complex128 or float64 that can be read directly; null otherwise.
inline const NdArrayHead* direct_array(nb::handle obj) {
    if (Py_TYPE(obj.ptr()) != reinterpret_cast<PyTypeObject*>(ndarray_type().ptr())) return nullptr;
    const NativeDtypes& d = native_dtypes();
    const auto* h = reinterpret_cast<const NdArrayHead*>(obj.ptr());
    if (!d.complex128 || (h->descr != d.complex128 && h->descr != d.float64)) return nullptr;
    return h;
}

// A 2-D numeric NumPy array seen through the buffer protocol (any dtype of
// bool/int/float/complex, any strides, read-only allowed).
class MatrixArg {
public:
    // Raises TypeError unless obj is a NumPy array of a numeric dtype and
    // ValueError unless it is 2-D.
    MatrixArg(nb::handle obj, const char* name) {
        if (const NdArrayHead* h = direct_array(obj)) {
            if (h->nd != 2)
                throw nb::value_error((std::string(name) + " must be a 2-D array, got " + std::to_string(h->nd) + "-D").c_str());
            array_ = nb::borrow(obj);
            view_.complex = h->descr == native_dtypes().complex128;
            view_.kind = 'd';
            rows = view_.rows = h->dimensions[0];
            cols = view_.cols = h->dimensions[1];
            view_.data = h->data;
            view_.row_stride = h->strides[0];
            view_.col_stride = h->strides[1];
            return;
        }
        if (!is_ndarray(obj))
            throw nb::type_error((std::string(name) + " must be a NumPy array, not " + py_type_name(obj)).c_str());
        if (PyObject_GetBuffer(obj.ptr(), &buf_, PyBUF_RECORDS_RO) != 0) {
            PyErr_Clear();
            throw nb::type_error((std::string(name) + " must hold numbers").c_str());
        }
        held_ = true;
        const char* f = buf_.format ? buf_.format : "B";
        if (*f == '<' || *f == '=' || *f == '@') ++f;
        else if (*f == '>' || *f == '!') fail_dtype(name);
        view_.complex = (*f == 'Z');
        if (view_.complex) ++f;
        view_.kind = *f;
        if (f[1] != '\0' || !StridedMatrix::valid_kind(view_.kind, view_.complex)) fail_dtype(name);
        if (buf_.ndim != 2)
            throw nb::value_error((std::string(name) + " must be a 2-D array, got " + std::to_string(buf_.ndim) + "-D").c_str());
        rows = view_.rows = buf_.shape[0];
        cols = view_.cols = buf_.shape[1];
        view_.data = static_cast<const char*>(buf_.buf);
        view_.row_stride = buf_.strides[0];
        view_.col_stride = buf_.strides[1];
    }
    MatrixArg(const MatrixArg&) = delete;
    MatrixArg& operator=(const MatrixArg&) = delete;
    ~MatrixArg() {
        if (held_) PyBuffer_Release(&buf_);
    }

    Eigen::Index rows = 0, cols = 0;
    bool is_complex() const { return view_.complex; }

    cd at(Eigen::Index i, Eigen::Index j) const { return view_.at(i, j); }
    template <class M>
    void into(M& out) const { view_.copy_into(out); }
    MatX matrix() const { MatX m; into(m); return m; }

private:
    [[noreturn]] void fail_dtype(const char* name) {
        throw nb::type_error((std::string(name) + " has an unsupported dtype (expected bool, integer, float or complex)").c_str());
    }

    Py_buffer buf_{};
    bool held_ = false;
    nb::object array_;  // the array read directly (kept alive while viewed)
    StridedMatrix view_;
};

// A matrix passed where the class tests expect an array: anything else fails
// the way the first array operation of those tests does.
inline void require_array(nb::handle U) {
    if (!is_ndarray(U))
        throw nb::attribute_error(("'" + py_type_name(U) + "' object has no attribute 'conj'").c_str());
}

// A 4x4 matrix that passes the class test `cls`; any other array (of any
// shape) is refused with `message`, after the class test has been evaluated.
inline Mat4 read_class4(nb::handle U, MatClass cls, const char* message) {
    require_array(U);
    MatrixArg a(U, "U");
    if (a.rows == 4 && a.cols == 4) {
        Mat4 m;
        a.into(m);
        if (!is_class4(m, cls)) throw nb::value_error(message);
        return m;
    }
    (void)is_class(a.matrix(), cls);
    throw nb::value_error(message);
}

// ---- making arrays ---------------------------------------------------------

// NumPy's own C functions for new arrays and scalars, from the table NumPy
// publishes as a capsule on its core module (entries at fixed positions).
// The table is used only when its array type is numpy.ndarray and a probe
// array and scalar come out as numpy.empty and numpy.float64 make them;
// otherwise every array is made through numpy.empty.
struct NumpyApi {
    using NewFromDescr = PyObject* (*)(PyTypeObject*, PyObject* descr, int nd, const Py_ssize_t* dims,
                                       const Py_ssize_t* strides, void* data, int flags, PyObject* obj);
    using Scalar = PyObject* (*)(void* data, PyObject* descr, PyObject* base);
    NewFromDescr new_from_descr = nullptr;
    Scalar scalar = nullptr;

    // A new C-ordered rows x cols array of dtype descr (uninitialised); null
    // (no error set) when the table is not used.
    PyObject* empty(PyObject* descr, Py_ssize_t rows, Py_ssize_t cols) const {
        if (!new_from_descr) return nullptr;
        const Py_ssize_t dims[2] = {rows, cols};
        Py_INCREF(descr);  // taken by the call
        return new_from_descr(reinterpret_cast<PyTypeObject*>(ndarray_type().ptr()), descr, 2, dims, nullptr,
                              nullptr, 0, nullptr);
    }
};

inline NumpyApi probe_numpy_api() {
    NumpyApi api;
    const NativeDtypes& d = native_dtypes();
    if (!d.complex128) return api;
    void** table = nullptr;
    for (const char* core : {"numpy._core._multiarray_umath", "numpy.core._multiarray_umath"}) {
        PyObject* mod = PyImport_ImportModule(core);
        PyObject* cap = mod ? PyObject_GetAttrString(mod, "_ARRAY_API") : nullptr;
        if (cap && PyCapsule_CheckExact(cap)) table = static_cast<void**>(PyCapsule_GetPointer(cap, PyCapsule_GetName(cap)));
        Py_XDECREF(cap);
        Py_XDECREF(mod);
        PyErr_Clear();
        if (table) break;
    }
    if (!table || table[2] != static_cast<void*>(ndarray_type().ptr())) return api;
    NumpyApi trial;
    trial.new_from_descr = reinterpret_cast<NumpyApi::NewFromDescr>(table[94]);
    trial.scalar = reinterpret_cast<NumpyApi::Scalar>(table[60]);
    for (PyObject* descr : {d.complex128, d.float64}) {
        nb::object arr = nb::steal(trial.empty(descr, 3, 5));
        const NdArrayHead* h = arr.is_valid() ? direct_array(arr) : nullptr;
        const Py_ssize_t item = descr == d.complex128 ? 16 : 8;
        if (!h || h->descr != descr || h->nd != 2 || h->dimensions[0] != 3 || h->dimensions[1] != 5 ||
            h->strides[0] != 5 * item || h->strides[1] != item) {
            PyErr_Clear();
            return api;
        }
    }
    double probe_value = 1.25;
    nb::object x = nb::steal(trial.scalar(&probe_value, d.float64, nullptr));
    static nb::handle f64 = import_attr("numpy", "float64");
    if (!x.is_valid() || !x.type().is(f64) || PyFloat_AsDouble(x.ptr()) != 1.25) {
        PyErr_Clear();
        return api;
    }
    return trial;
}

inline const NumpyApi& numpy_api() {
    static const NumpyApi api = probe_numpy_api();
    return api;
}

// A new C-ordered NumPy array holding m: complex128, or with `real` float64
// of its real parts.
template <class M>
nb::object to_numpy(const M& m, bool real = false) {
    const NativeDtypes& d = native_dtypes();
    nb::object arr;
    if (PyObject* a = numpy_api().empty(real ? d.float64 : d.complex128, m.rows(), m.cols())) {
        arr = nb::steal(a);
    } else {
        if (PyErr_Occurred()) throw nb::python_error();
        static nb::handle empty = import_attr("numpy", "empty");
        static nb::handle complex_t = import_attr("numpy", "complex128");
        static nb::handle float_t = import_attr("numpy", "float64");
        arr = empty(nb::make_tuple(m.rows(), m.cols()), real ? float_t : complex_t);
    }
    if (const NdArrayHead* h = direct_array(arr)) {
        // A new array: C-ordered and aligned.
        if (real) write_c_order_real(m, reinterpret_cast<double*>(h->data));
        else write_c_order(m, reinterpret_cast<cd*>(h->data));
        return arr;
    }
    Py_buffer b;
    if (PyObject_GetBuffer(arr.ptr(), &b, PyBUF_C_CONTIGUOUS | PyBUF_WRITABLE) != 0) throw nb::python_error();
    if (real) write_c_order_real(m, static_cast<double*>(b.buf));
    else write_c_order(m, static_cast<cd*>(b.buf));
    PyBuffer_Release(&b);
    return arr;
}

// numpy.float64(x).
inline nb::object np_float64(double x) {
    const NumpyApi& api = numpy_api();
    if (api.scalar) {
        PyObject* o = api.scalar(&x, native_dtypes().float64, nullptr);
        if (!o) throw nb::python_error();
        return nb::steal(o);
    }
    static nb::handle f64 = import_attr("numpy", "float64");
    return f64(x);
}

// ---- building results -------------------------------------------------------

// While alive, the host's cyclic garbage collector does not run: results made
// of many new containers and gate objects form no cycles, and a collection
// in the middle would walk every live object for nothing.  The previous state
// comes back on leaving the scope.
class GcPause {
public:
    GcPause() : was_enabled_(PyGC_Disable() == 1) {}
    ~GcPause() {
        if (was_enabled_) PyGC_Enable();
    }
    GcPause(const GcPause&) = delete;
    GcPause& operator=(const GcPause&) = delete;

private:
    bool was_enabled_;
};

}  // namespace velqor::py
