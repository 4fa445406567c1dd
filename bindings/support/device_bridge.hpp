// The device bridges (cuda_bridge, accel_bridge): a kit circuit encoded into
// the gate records of a state-vector library, one call of the library's
// execute_circuit, and the state buffer handed back as a NumPy vector.  The
// two modules differ only in the library getter they call and in their load
// steps; everything they share is here.
#pragma once

#include "common.hpp"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdio>

#include "statevector/gate_batch.hpp"
#include "statevector/records.hpp"

namespace velqor::bridge {

namespace sv = velqor::sv;
using namespace velqor::py;

// ---- load steps ----------------------------------------------------------------

// `from <name> import *`: the module's __all__, or else every name without a
// leading underscore, bound into m (replacing earlier bindings).
inline void import_all(nb::module_& m, const char* name) {
    nb::module_ src = nb::module_::import_(name);
    nb::object names = nb::getattr(src, "__all__", nb::none());
    if (!names.is_none()) {
        for (nb::handle key : names) nb::setattr(m, key, src.attr(key));
        return;
    }
    nb::dict ns = nb::borrow<nb::dict>(src.attr("__dict__"));
    for (auto [key, value] : ns) {
        if (nb::cast<std::string>(nb::str(key)).rfind('_', 0) != 0) nb::setattr(m, key, value);
    }
}

// The names both bridge modules bind: the kit's circuit, operation and gate
// classes (the register too when asked), the unitary helpers, the device
// tools, ctypes, NumPy and typing's List.
inline void bind_common_names(nb::module_& m, bool with_register) {
    m.attr("QuantumCircuit") = import_attr("Velqor.circuit", "QuantumCircuit");
    if (with_register) m.attr("QuantumRegister") = import_attr("Velqor.gate.bit", "QuantumRegister");
    m.attr("Operation") = import_attr("Velqor.gate.operation", "Operation");
    import_all(m, "Velqor.gate.single_gate");
    import_all(m, "Velqor.gate.double_gate");
    import_all(m, "Velqor.utils.unitary");
    m.attr("dev_tools") = nb::module_::import_("Velqor.utils.dev_tools");
    m.attr("ctypes") = nb::module_::import_("ctypes");
    m.attr("np") = nb::module_::import_("numpy");
    m.attr("List") = import_attr("typing", "List");
}

// The four record types, made as ctypes structures in m with the layout of
// statevector/records.hpp.
struct RecordTypes {
    nb::handle Double2, GateMatrix, Qubits, GateInfo;
};

inline nb::object make_structure(nb::handle ctypes, nb::handle module_name, const char* name, nb::list fields) {
    nb::dict ns;
    ns["_fields_"] = fields;
    ns["__module__"] = module_name;
    nb::handle type_type(reinterpret_cast<PyObject*>(&PyType_Type));
    return type_type(name, nb::make_tuple(ctypes.attr("Structure")), ns);
}

inline void check_size(nb::handle ctypes, nb::handle type, std::size_t expected) {
    if (nb::cast<std::size_t>(ctypes.attr("sizeof")(type)) != expected)
        throw std::runtime_error("record layout differs from the native library's");
}

inline RecordTypes define_records(nb::module_& m) {
    nb::module_ ctypes = nb::module_::import_("ctypes");
    nb::object name = m.attr("__name__");
    auto field = [](const char* f, nb::handle t) { return nb::make_tuple(f, t); };
    nb::object c_double = ctypes.attr("c_double"), c_int = ctypes.attr("c_int"), ptr = ctypes.attr("POINTER");

    nb::list d2;
    d2.append(field("x", c_double));
    d2.append(field("y", c_double));
    nb::object Double2 = make_structure(ctypes, name, "Double2", d2);
    m.attr("Double2") = Double2;

    nb::list gm;
    gm.append(field("matrix", ptr(Double2)));
    gm.append(field("length", c_int));
    nb::object GateMatrix = make_structure(ctypes, name, "GateMatrix", gm);
    m.attr("GateMatrix") = GateMatrix;

    nb::list qb;
    qb.append(field("qubits_list", ptr(c_int)));
    qb.append(field("length", c_int));
    nb::object Qubits = make_structure(ctypes, name, "Qubits", qb);
    m.attr("Qubits") = Qubits;

    nb::list gi;
    gi.append(field("mat", GateMatrix));
    gi.append(field("on_qubits", Qubits));
    gi.append(field("ctrl_qubits", Qubits));
    gi.append(field("real_qubits", Qubits));
    gi.append(field("not_need_norm", ctypes.attr("c_bool")));
    nb::object GateInfo = make_structure(ctypes, name, "GateInfo", gi);
    m.attr("GateInfo") = GateInfo;

    check_size(ctypes, Double2, sizeof(sv::Double2));
    check_size(ctypes, GateMatrix, sizeof(sv::GateMatrix));
    check_size(ctypes, Qubits, sizeof(sv::Qubits));
    check_size(ctypes, GateInfo, sizeof(sv::GateInfo));
    return {Double2.release(), GateMatrix.release(), Qubits.release(), GateInfo.release()};
}

// ---- one run -------------------------------------------------------------------

[[noreturn]] inline void raise(PyObject* kind, const std::string& what) {
    PyErr_SetString(kind, what.c_str());
    throw nb::python_error();
}

// An integer-like value (int, NumPy integer, kit qubit) that fits 32 bits.
inline std::int32_t int32_value(nb::handle h, const char* what) {
    nb::object i = nb::steal(PyNumber_Index(h.ptr()));
    if (!i.is_valid()) throw nb::python_error();
    int overflow = 0;
    const long long v = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
    if (v == -1 && PyErr_Occurred()) throw nb::python_error();
    if (overflow != 0 || v < INT32_MIN || v > INT32_MAX)
        raise(PyExc_OverflowError, std::string(what) + " " + text(i) + " does not fit a 32-bit integer");
    return std::int32_t(v);
}

inline std::vector<std::int32_t> read_qubits(nb::handle gate, const char* field) {
    nb::object list = gate.attr(field);
    std::vector<std::int32_t> out;
    for (nb::handle q : list) out.push_back(int32_value(q, "qubit index"));
    return out;
}

// Encodes one gate: its matrix row by row, its three qubit lists and its
// unitarity, checking that the matrix is square and fits the qubit counts.
inline void encode_gate(nb::handle gate, std::size_t number, nb::handle is_unitary, sv::GateBatch& out) {
    const std::string where = "gate " + std::to_string(number) + ": ";
    sv::GateBatch::Gate g;

    nb::object matrix = gate.attr("matrix");
    nb::object flat = matrix.attr("flatten")();
    nb::object values = c_array(flat, NPY_CDOUBLE);
    const std::size_t num_ele = std::size_t(array_size(values));
    g.mat = out.add_elements(array_data<const sv::Double2>(values), num_ele);

    const std::vector<std::int32_t> on = read_qubits(gate, "on_qubits");
    const std::vector<std::int32_t> ctrl = read_qubits(gate, "ctrl_qubits");
    const std::vector<std::int32_t> real = sv::target_qubits(on, ctrl);

    // A square matrix on all on-qubits, or on the targets alone.
    nb::object shape = matrix.attr("shape");
    const Py_ssize_t ndim = py_len(shape);
    const bool square = ndim == 2 && nb::cast<long long>(shape[0]) == nb::cast<long long>(shape[1]) &&
                        std::size_t(nb::cast<long long>(shape[0])) * std::size_t(nb::cast<long long>(shape[0])) == num_ele;
    if (!square) raise(PyExc_ValueError, where + "the matrix must be square, got shape " + text(shape));
    if (!sv::matrix_fits(num_ele, on.size()) && !sv::matrix_fits(num_ele, real.size()))
        raise(PyExc_ValueError, where + "a matrix of shape " + text(shape) + " does not fit " +
                                    std::to_string(on.size()) + " qubits with " + std::to_string(ctrl.size()) +
                                    " controls");

    g.on = out.add_indices(on);
    g.ctrl = out.add_indices(ctrl);
    g.real = out.add_indices(real);
    g.unitary = truth(is_unitary(gate.attr("matrix")));
    out.gates.push_back(g);
}

// The batch's qubit lists checked against a circuit of n qubits, a fault
// reported as the host's ValueError.
inline void check_indices(const sv::GateBatch& batch, int n) {
    try {
        batch.check(n);
    } catch (const sv::QubitListError& e) {
        using Case = sv::QubitListError::Case;
        const std::string where = "gate " + std::to_string(e.gate) + ": ";
        const std::string q = std::to_string(e.qubit);
        switch (e.kind) {
            case Case::OutOfRange:
                raise(PyExc_ValueError,
                      where + "qubit " + q + " is out of range for a circuit of " + std::to_string(n) + " qubits");
            case Case::Twice: raise(PyExc_ValueError, where + "qubit " + q + " is listed twice");
            case Case::ControlNotOn: raise(PyExc_ValueError, where + "control qubit " + q + " is not one of the gate's qubits");
        }
        throw;
    }
}

inline int read_num_qubits(nb::handle circuit) {
    nb::object value = circuit.attr("num_qubits");
    nb::object i = nb::steal(PyNumber_Index(value.ptr()));
    if (!i.is_valid()) throw nb::python_error();
    int overflow = 0;
    const long long n = PyLong_AsLongLongAndOverflow(i.ptr(), &overflow);
    if (n == -1 && PyErr_Occurred()) throw nb::python_error();
    if (overflow < 0 || (overflow == 0 && n < 0))
        raise(PyExc_ValueError, "num_qubits must not be negative, got " + text(i));
    if (overflow > 0 || n > sv::kMaxQubits)
        raise(PyExc_OverflowError, "a state of 2**" + text(i) + " amplitudes is too large (at most 2**" +
                                       std::to_string(sv::kMaxQubits) + ")");
    return int(n);
}

inline void* address_of(nb::handle ctypes_object) {
    static nb::handle addressof = import_attr("ctypes", "addressof");
    return reinterpret_cast<void*>(nb::cast<std::uintptr_t>(addressof(ctypes_object)));
}

// (element_type * count)(), zero-filled by ctypes.
inline nb::object ctypes_array(nb::handle element_type, std::size_t count) {
    nb::object array_type = nb::steal(PyNumber_Multiply(element_type.ptr(), nb::int_(count).ptr()));
    if (!array_type.is_valid()) throw nb::python_error();
    return array_type();
}

// `bytes` in binary units, to three digits ("16 TiB", "62.7 GiB").
inline std::string byte_text(double bytes) {
    static const char* const units[] = {"bytes", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
    int u = 0;
    while (bytes >= 1024.0 && u < 6) {
        bytes /= 1024.0;
        ++u;
    }
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.3g %s", bytes, units[u]);
    return buf;
}

// The zeroed state buffer of n qubits.  When it is larger than the machine's
// memory, or cannot be had, a MemoryError says how much it needs.
inline nb::object state_buffer(nb::handle double2, int n) {
    const std::size_t count = std::size_t(1) << n;
    const double bytes = double(sizeof(sv::Double2)) * double(count);
    const double memory = physical_memory();
    const std::string need = "a state of " + std::to_string(n) + " qubits needs " + byte_text(bytes) + " (2**" +
                             std::to_string(n) + " amplitudes of " + std::to_string(sizeof(sv::Double2)) + " bytes)";
    if (memory > 0 && bytes > memory) raise(PyExc_MemoryError, need + ", more than this machine's " + byte_text(memory));
    try {
        return ctypes_array(double2, count);
    } catch (nb::python_error& e) {
        if (!e.matches(PyExc_MemoryError)) throw;
        raise(PyExc_MemoryError, need + ", which could not be allocated");
    }
}

// Runs circuit on the library that dev_tools.<getter>() hands out; both names
// (dev_tools, is_unitary_matrix) are read from the bridge module on each run.
inline nb::object run_on_device(nb::handle module, const RecordTypes& types, const char* getter, nb::handle circuit,
                                nb::handle gpuId) {
    static nb::handle ctypes = nb::module_::import_("ctypes").release();
    static nb::handle as_array = import_attr("numpy.ctypeslib", "as_array");
    static nb::handle complex128 = import_attr("numpy", "complex128");
    if (!PyList_CheckExact(gpuId.ptr())) type_fail("gpuId", "list", gpuId);

    nb::object lib = module.attr("dev_tools").attr(getter)();
    nb::object execute = lib.attr("execute_circuit");
    nb::handle c_int = ctypes.attr("c_int");
    nb::object pointer = ctypes.attr("POINTER");
    nb::list argtypes;
    argtypes.append(pointer(types.Double2));
    argtypes.append(pointer(types.GateInfo));
    argtypes.append(c_int);
    argtypes.append(c_int);
    argtypes.append(pointer(c_int));
    execute.attr("argtypes") = argtypes;
    execute.attr("restype") = nb::none();

    nb::object is_unitary = module.attr("is_unitary_matrix");
    sv::GateBatch enc;
    for (nb::handle gate : circuit) encode_gate(gate, enc.gates.size(), is_unitary, enc);

    const int n = read_num_qubits(circuit);
    check_indices(enc, n);
    if (enc.gates.size() > std::size_t(INT32_MAX)) raise(PyExc_OverflowError, "too many gates for one run");
    const std::size_t state_ele_number = std::size_t(1) << n;
    nb::object stateCData = state_buffer(types.Double2, n);
    static_cast<sv::Double2*>(address_of(stateCData))[0] = {1.0, 0.0};

    const std::size_t length = enc.gates.size();
    nb::object gateInfoCData = ctypes_array(types.GateInfo, length);
    enc.fill(static_cast<sv::GateInfo*>(address_of(gateInfoCData)));

    std::vector<std::int32_t> devices;
    for (Py_ssize_t i = 0; i < PyList_GET_SIZE(gpuId.ptr()); ++i) {
        nb::object entry = nb::borrow(PyList_GET_ITEM(gpuId.ptr(), i));
        devices.push_back(int32_value(entry, "device number"));
    }
    devices.push_back(-1);
    nb::object deviceIdCData = ctypes_array(c_int, devices.size());
    std::copy(devices.begin(), devices.end(), static_cast<std::int32_t*>(address_of(deviceIdCData)));

    execute(stateCData, gateInfoCData, nb::int_(length), nb::int_(n), deviceIdCData);

    nb::object shape = nb::make_tuple(state_ele_number);
    return as_array(stateCData, shape).attr("view")(complex128);
}

// ---- the demonstration -----------------------------------------------------------

// exp(-i theta/2 X⊗X) with x in the eight other places.
inline nb::object rxx_gate(nb::handle theta, nb::handle x) {
    static nb::handle cos = import_attr("numpy", "cos"), sin = import_attr("numpy", "sin");
    const double half = real_arg(theta) / 2.0, other = real_arg(x);
    const cd u(nb::cast<double>(cos(half)), 0.0);
    const cd v(0.0, -nb::cast<double>(sin(half)));
    Mat4 m;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) m(r, c) = r == c ? u : (r + c == 3 ? v : cd(other, 0.0));
    return to_numpy(m);
}

// Builds the three-qubit demonstration circuit in m's namespace (on a
// register when with_register), prints it, runs it through `runner` and
// prints the state.
inline void demonstrate(nb::module_& m, bool with_register, const char* runner) {
    static nb::handle print = import_attr("builtins", "print");
    m.attr("RxxGate") = nb::cpp_function(&rxx_gate, nb::name("RxxGate"), nb::arg("theta").none(),
                                         nb::arg("x").none() = 0.0,
                                         nb::sig("def RxxGate(theta: float, x: float = 0.0) -> np.ndarray"),
                                         "Rxx gate matrix.");
    m.attr("num_qubits") = 3;
    std::vector<nb::object> q;
    if (with_register) {
        m.attr("qreg") = m.attr("QuantumRegister")(nb::arg("size") = m.attr("num_qubits"));
        m.attr("circuit") = m.attr("QuantumCircuit")(nb::arg("num_qubits") = m.attr("num_qubits"),
                                                     nb::arg("qreg") = m.attr("qreg"));
        for (int i = 0; i < 3; ++i) q.push_back(m.attr("qreg")[nb::int_(i)]);
    } else {
        m.attr("circuit") = m.attr("QuantumCircuit")(nb::arg("num_qubits") = m.attr("num_qubits"));
        for (int i = 0; i < 3; ++i) q.push_back(nb::int_(i));
    }
    nb::object circuit = m.attr("circuit");
    circuit.attr("cnot")(q[0], q[2]);
    circuit.attr("append")(m.attr("H")(q[2]).attr("control_by")(q[0]));
    const double quarter_pi = nb::cast<double>(m.attr("np").attr("pi")) / 4;
    nb::list rxx_qubits;
    rxx_qubits.append(q[0]);
    rxx_qubits.append(q[1]);
    circuit.attr("append")(m.attr("Operation")(nb::arg("name") = "rxx", nb::arg("on_qubits") = rxx_qubits,
                                               nb::arg("matrix") = m.attr("RxxGate"), nb::arg("num_qubits") = 2,
                                               nb::arg("theta") = quarter_pi, nb::arg("x") = 0));
    nb::list measured;
    measured.append(q[0]);
    measured.append(q[2]);
    circuit.attr("measure")(measured);
    print(circuit);
    // The devices to run on: device 0.
    nb::list devices;
    devices.append(0);
    m.attr("state") = m.attr(runner)(nb::arg("circuit") = circuit, nb::arg("gpuId") = devices);
    print(nb::str(("state: " + text(m.attr("state"))).c_str()));
}

// One bridge module: its namespace, record types, library getter and runner.
struct Bridge {
    nb::handle module;
    RecordTypes types;
    const char* getter;      // dev_tools function handing out the library
    const char* runner;      // name of the run entry
    bool with_register;      // the demonstration runs on a register's qubits
};

// Fills a bridge's module: the shared names, the record types, the runner
// (signature line `sig`, documentation `doc`) and the demonstration entry
// `_main`.  The bridge is kept for the life of the process.
inline void define_bridge(nb::module_& m, const Bridge& bridge, const char* sig, const char* doc) {
    Bridge* b = new Bridge(bridge);
    b->module = keep_module(m);
    bind_common_names(m, b->with_register);
    b->types = define_records(m);
    m.def(
        b->runner,
        [b](nb::handle circuit, nb::handle gpuId) { return run_on_device(b->module, b->types, b->getter, circuit, gpuId); },
        nb::arg("circuit").none(), nb::arg("gpuId").none(), nb::sig(sig), doc);
    m.def(
        "_main",
        [b] {
            nb::module_ mod = nb::borrow<nb::module_>(b->module);
            demonstrate(mod, b->with_register, b->runner);
        },
        nb::sig("def _main() -> None"), "Run the module's demonstration.");
}

}  // namespace velqor::bridge
