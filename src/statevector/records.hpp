// The gate records and state buffer that the device bridges hand to a
// state-vector library's execute_circuit, in their fixed C layout (x86-64
// System V: natural alignment, no packing).
#pragma once

#include <cstddef>
#include <cstdint>

namespace velqor::sv {

struct Double2 {
    double x;  // real part
    double y;  // imaginary part
};

struct GateMatrix {
    Double2* matrix;  // the matrix row by row
    std::int32_t length;  // number of elements (dimension squared)
};

struct Qubits {
    std::int32_t* qubits_list;
    std::int32_t length;
};

struct GateInfo {
    GateMatrix mat;
    Qubits on_qubits;    // every qubit of the gate, in the gate's order
    Qubits ctrl_qubits;  // control qubits
    Qubits real_qubits;  // on-qubits that are no control, ascending
    bool not_need_norm;  // unitary matrix: no renormalisation after the gate
};

static_assert(sizeof(Double2) == 16 && alignof(Double2) == 8);
static_assert(sizeof(GateMatrix) == 16 && offsetof(GateMatrix, length) == 8);
static_assert(sizeof(Qubits) == 16 && offsetof(Qubits, length) == 8);
static_assert(sizeof(GateInfo) == 72);
static_assert(offsetof(GateInfo, on_qubits) == 16 && offsetof(GateInfo, ctrl_qubits) == 32 &&
              offsetof(GateInfo, real_qubits) == 48 && offsetof(GateInfo, not_need_norm) == 64);

// Largest qubit count whose state buffer (16 * 2^n bytes) has a size that a
// signed 64-bit byte count can hold.
constexpr int kMaxQubits = 58;

}  // namespace velqor::sv
