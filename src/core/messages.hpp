// Message texts the core and the modules share: refusals of input classes
// and of the circuit templates.  Each text is written once, here.
#pragma once

namespace velqor::msg {

constexpr const char* kNotU4 = "Input matrix must be belongs to U(4)";
constexpr const char* kNotSO4 = "Input matrix must be belongs to SO(4)";
constexpr const char* kNotO4Minus = "Input matrix must be belongs to O(4) with determinant -1";

// Refusals of the two-qubit templates, the same in every family.
constexpr const char* kClassOne =
    "alpha, beta and gamma must have two zero value and sum(alpha, beta, gamma) = pi/4";
constexpr const char* kClassTwo = "alpha, beta and gamma must have only one zero or sum of them is not pi/4";
constexpr const char* kClassThree = "alpha, beta and gamma must be all non-zero";

// Gate types the two-qubit entry accepts for each input class.
constexpr const char* kTypeForSO4 = "for SO(4), two_qubit_gate_type must be CNOT, CZ or ISWAP";
constexpr const char* kTypeForO4 = "for O(4), two_qubit_gate_type must be CNOT, CZ, ISWAP or CNOT-ISWAP or CZ-ISWAP";
constexpr const char* kTypeForU4 = "for U(4), two_qubit_gate_type must be CNOT, CZ or ISWAP";

// Suffix of the refusal of a one-qubit matrix: "<matrix> must be ...".
constexpr const char* kMustBeUnitary = " must be a unitary matrix!";
constexpr const char* kMustBe2x2 = " must be a 2x2 matrix!";

constexpr const char* kNotSquare = "Last 2 dimensions of the array must be square";
constexpr const char* kNotFinite = "array must not contain infs or NaNs";

// Two-qubit blocks.
constexpr const char* kBlockWide = "This is double qubits decomposition, should not contain Multi-qubit Gates.";
constexpr const char* kBlockQubits = "The gates are on more than 2 qubits.";
constexpr const char* kBlockInput = "Invalid input type, should be np.ndarray, QuantumCircuit(2) or DQGate.";
constexpr const char* kBlockGate = "Invalid input type, should be SQGate or DQGate.";

// Multi-qubit synthesis: a method or gate family it cannot serve, followed by the method.
constexpr const char* kUnsupportedMethod = "不支持的分解方法: ";

}  // namespace velqor::msg
