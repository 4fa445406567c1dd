// Reading the arguments of a call: cached Python objects, exact-type checks,
// numbers, qubits and NumPy arrays in, NumPy arrays out.
#pragma once

#include <nanobind/nanobind.h>
#include <nanobind/stl/complex.h>
#include <nanobind/stl/string.h>

// NumPy's C API; each module (one file) keeps its own pointer to NumPy's table.
#define NPY_NO_DEPRECATED_API NPY_1_7_API_VERSION
#include <numpy/arrayobject.h>

#include <unistd.h>

#include <algorithm>
#include <initializer_list>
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
// NumPy's C functions (numpy/arrayobject.h), imported into the module on the
// first call that needs them.
inline void numpy_ready() {
    if (PyArray_ImportNumPyAPI() < 0) throw nb::python_error();
}
inline bool is_ndarray(nb::handle h) {
    numpy_ready();
    return PyArray_Check(h.ptr());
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

// The (key, value) pairs of a dict, held: walking a dict with borrowed items
// while host code runs (a key's __eq__, a value's __index__ ...) would read
// freed objects once that code changes the dict.
inline std::vector<std::pair<nb::object, nb::object>> dict_items(nb::handle d) {
    std::vector<std::pair<nb::object, nb::object>> items;
    items.reserve(size_t(PyDict_Size(d.ptr())));
    PyObject *key, *value;
    Py_ssize_t pos = 0;
    while (PyDict_Next(d.ptr(), &pos, &key, &value)) items.emplace_back(nb::borrow(key), nb::borrow(value));
    return items;
}

// The value make() returns, made on first use and kept for the process in
// `slot` (a pointer of the caller's, null at first).  Making it may run host
// code, which may let another thread take the GIL; the guard of a C++ static
// would then stop that thread, holding the GIL, until the first is done, and
// the two would wait for each other for ever.  Here, with the GIL held at
// every step, a thread that comes while the value is being made makes its
// own; the first one finished is kept.
template <class T, class Make>
const T& made_once(const T*& slot, Make&& make) {
    if (!slot) {
        const T* made = new T(make());
        if (!slot) slot = made;
        else delete made;
    }
    return *slot;
}

// A module kept for the life of the process: its functions reach their
// module-level names through it, and a function may outlive every other
// reference to its module (one dropped from sys.modules).
inline nb::handle keep_module(nb::handle m) { return m.inc_ref(); }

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

inline PyArrayObject* array_object(nb::handle a) { return reinterpret_cast<PyArrayObject*>(a.ptr()); }

// The elements of a NumPy array of native `type` (its data, for reading or
// for filling a new array).
template <class T>
T* array_data(nb::handle a) { return static_cast<T*>(PyArray_DATA(array_object(a))); }
inline Py_ssize_t array_size(nb::handle a) { return PyArray_SIZE(array_object(a)); }

// The element code a StridedMatrix reads for NumPy's element type `type`
// (for complex types, that of each half); false for a type it does not read.
inline bool strided_kind(int type, char& kind, bool& complex) {
    complex = type == NPY_CFLOAT || type == NPY_CDOUBLE;
    switch (type) {
        case NPY_BOOL: kind = '?'; return true;
        case NPY_BYTE: kind = 'b'; return true;
        case NPY_UBYTE: kind = 'B'; return true;
        case NPY_SHORT: kind = 'h'; return true;
        case NPY_USHORT: kind = 'H'; return true;
        case NPY_INT: kind = 'i'; return true;
        case NPY_UINT: kind = 'I'; return true;
        case NPY_LONG: kind = 'l'; return true;
        case NPY_ULONG: kind = 'L'; return true;
        case NPY_LONGLONG: kind = 'q'; return true;
        case NPY_ULONGLONG: kind = 'Q'; return true;
        case NPY_FLOAT: case NPY_CFLOAT: kind = 'f'; return true;
        case NPY_DOUBLE: case NPY_CDOUBLE: kind = 'd'; return true;
        default: return false;
    }
}

// A 2-D NumPy array (or subclass) of bool, integer, float or complex
// numbers, read in place whatever its strides and alignment, read-only
// allowed.  Bytes in the other order than the machine's are read from the
// native copy NumPy converts them to.
class MatrixArg {
public:
    // Raises TypeError unless obj is a NumPy array of a numeric dtype and
    // ValueError unless it is 2-D.
    MatrixArg(nb::handle obj, const char* name) {
        if (!is_ndarray(obj))
            throw nb::type_error((std::string(name) + " must be a NumPy array, not " + py_type_name(obj)).c_str());
        PyArrayObject* a = array_object(obj);
        const int type = PyArray_TYPE(a);
        if (!strided_kind(type, view_.kind, view_.complex)) refuse(obj, name);
        if (PyArray_NDIM(a) != 2)
            throw nb::value_error((std::string(name) + " must be a 2-D array, got " + std::to_string(PyArray_NDIM(a)) + "-D").c_str());
        if (PyArray_ISNOTSWAPPED(a)) {
            array_ = nb::borrow(obj);
        } else {
            array_ = nb::steal(PyArray_FromArray(a, PyArray_DescrFromType(type), 0));  // takes the descriptor
            if (!array_.is_valid()) throw nb::python_error();
            a = array_object(array_);
        }
        rows = view_.rows = PyArray_DIM(a, 0);
        cols = view_.cols = PyArray_DIM(a, 1);
        view_.data = PyArray_BYTES(a);
        view_.row_stride = PyArray_STRIDE(a, 0);
        view_.col_stride = PyArray_STRIDE(a, 1);
    }
    MatrixArg(const MatrixArg&) = delete;
    MatrixArg& operator=(const MatrixArg&) = delete;

    Eigen::Index rows = 0, cols = 0;
    bool is_complex() const { return view_.complex; }

    cd at(Eigen::Index i, Eigen::Index j) const { return view_.at(i, j); }
    template <class M>
    void into(M& out) const { view_.copy_into(out); }
    MatX matrix() const { MatX m; into(m); return m; }

private:
    // Any other element type: one the buffer protocol cannot show at all
    // (dates, strings of any length, long double in an explicit byte order)
    // does not hold numbers; the rest are numbers of a kind not read here.
    [[noreturn]] static void refuse(nb::handle obj, const char* name) {
        Py_buffer b;
        if (PyObject_GetBuffer(obj.ptr(), &b, PyBUF_RECORDS_RO) != 0) {
            PyErr_Clear();
            throw nb::type_error((std::string(name) + " must hold numbers").c_str());
        }
        PyBuffer_Release(&b);
        throw nb::type_error((std::string(name) + " has an unsupported dtype (expected bool, integer, float or complex)").c_str());
    }

    nb::object array_;  // the array read (kept alive while viewed)
    StridedMatrix view_;
};

// obj as a C-contiguous, aligned NumPy array of native `type`, converted the
// way numpy.array(obj, dtype) converts (obj itself when it already is one).
inline nb::object c_array(nb::handle obj, int type) {
    numpy_ready();
    PyObject* a = PyArray_FromAny(obj.ptr(), PyArray_DescrFromType(type), 0, 0,
                                  NPY_ARRAY_CARRAY_RO | NPY_ARRAY_FORCECAST, nullptr);  // takes the descriptor
    if (!a) throw nb::python_error();
    return nb::steal(a);
}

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

// A new C-ordered NumPy array of native `type` and the given shape, its
// elements not yet written.
inline nb::object new_array(int type, std::initializer_list<Py_ssize_t> shape) {
    numpy_ready();
    npy_intp dims[NPY_MAXDIMS];
    std::copy(shape.begin(), shape.end(), dims);
    PyObject* a = PyArray_SimpleNew(int(shape.size()), dims, type);
    if (!a) throw nb::python_error();
    return nb::steal(a);
}

// A new C-ordered NumPy array holding m: complex128, or with `real` float64
// of its real parts.
template <class M>
nb::object to_numpy(const M& m, bool real = false) {
    nb::object arr = new_array(real ? NPY_DOUBLE : NPY_CDOUBLE, {m.rows(), m.cols()});
    if (real) write_c_order_real(m, array_data<double>(arr));
    else write_c_order(m, array_data<cd>(arr));
    return arr;
}

// A new float64 vector holding v.
inline nb::object to_numpy(const std::vector<double>& v) {
    nb::object arr = new_array(NPY_DOUBLE, {Py_ssize_t(v.size())});
    std::copy(v.begin(), v.end(), array_data<double>(arr));
    return arr;
}

// numpy.float64(x).
inline nb::object np_float64(double x) {
    numpy_ready();
    static PyArray_Descr* const float64 = PyArray_DescrFromType(NPY_DOUBLE);  // held for the process
    PyObject* o = PyArray_Scalar(&x, float64, nullptr);
    if (!o) throw nb::python_error();
    return nb::steal(o);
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
