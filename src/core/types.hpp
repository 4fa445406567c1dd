// Basic numeric types and the native gate list shared by every synthesis module.
#pragma once

#include <Eigen/Dense>
#include <complex>
#include <cstdint>
#include <vector>

namespace velqor {

using cd = std::complex<double>;
using Mat2 = Eigen::Matrix<cd, 2, 2>;
using Mat4 = Eigen::Matrix<cd, 4, 4>;
using RMat4 = Eigen::Matrix<double, 4, 4>;
using MatX = Eigen::Matrix<cd, Eigen::Dynamic, Eigen::Dynamic>;
using RMatX = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic>;

constexpr double PI = 3.141592653589793;  // same double as numpy.pi

// Kinds of native gates a synthesis routine can emit.  The bindings turn each
// kind into the matching gate of the Python circuit model.
enum class Op : std::uint8_t { RZ, RY, RX, SX, SXDG, H, U, CX, CZ, ISWAP, SWAP };

// One emitted gate.  Single-qubit gates act on q0.  For CX q0 is the control
// and q1 the target; CZ/ISWAP/SWAP act on (q0, q1) in that order.
struct GateOp {
    Op op;
    int q0 = 0;
    int q1 = -1;
    double theta = 0.0;  // RZ/RY/RX angle
    Mat2 mat = Mat2::Zero();  // U matrix
};
using GateSeq = std::vector<GateOp>;

inline bool is_two_qubit(Op op) {
    return op == Op::CX || op == Op::CZ || op == Op::ISWAP || op == Op::SWAP;
}

}  // namespace velqor
