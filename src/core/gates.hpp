// Gate matrices and the matrix of a native gate list (qubit 0 is the most
// significant bit / left Kronecker factor; the first gate acts first).
#pragma once

#include "types.hpp"

#include <cmath>

namespace velqor {

inline Mat2 rz_mat(double t) {
    Mat2 m;
    m << std::polar(1.0, -t / 2), 0.0, 0.0, std::polar(1.0, t / 2);
    return m;
}
inline Mat2 ry_mat(double t) {
    const double c = std::cos(t / 2), s = std::sin(t / 2);
    Mat2 m;
    m << c, -s, s, c;
    return m;
}
inline Mat2 rx_mat(double t) {
    const double c = std::cos(t / 2), s = std::sin(t / 2);
    Mat2 m;
    m << c, cd(0, -s), cd(0, -s), c;
    return m;
}
inline Mat2 sx_mat() {
    Mat2 m;
    m << cd(0.5, 0.5), cd(0.5, -0.5), cd(0.5, -0.5), cd(0.5, 0.5);
    return m;
}
inline Mat2 h_mat() {
    const double s = 1.0 / std::sqrt(2.0);
    Mat2 m;
    m << s, s, s, -s;
    return m;
}
inline Mat2 one_qubit_matrix(const GateOp& g) {
    switch (g.op) {
        case Op::RZ: return rz_mat(g.theta);
        case Op::RY: return ry_mat(g.theta);
        case Op::RX: return rx_mat(g.theta);
        case Op::SX: return sx_mat();
        case Op::SXDG: return sx_mat().adjoint();
        case Op::H: return h_mat();
        default: return g.mat;
    }
}
inline bool is_two_qubit(Op op) {
    return op == Op::CX || op == Op::CZ || op == Op::ISWAP || op == Op::SWAP;
}

// Apply a 2x2 gate on qubit q of an n-qubit operator from the left: M <- G_q * M.
template <class Derived>
void apply_1q_left(Eigen::MatrixBase<Derived>& M, const Mat2& G, int q, int n) {
    const Eigen::Index dim = M.rows();
    const Eigen::Index stride = Eigen::Index(1) << (n - 1 - q);
    for (Eigen::Index base = 0; base < dim; ++base) {
        if (base & stride) continue;
        const Eigen::Index i0 = base, i1 = base | stride;
        for (Eigen::Index c = 0; c < M.cols(); ++c) {
            const cd a = M(i0, c), b = M(i1, c);
            M(i0, c) = G(0, 0) * a + G(0, 1) * b;
            M(i1, c) = G(1, 0) * a + G(1, 1) * b;
        }
    }
}

// Apply a two-qubit gate of the gate list from the left.
template <class Derived>
void apply_2q_left(Eigen::MatrixBase<Derived>& M, const GateOp& g, int n) {
    const Eigen::Index dim = M.rows();
    const Eigen::Index sa = Eigen::Index(1) << (n - 1 - g.q0);
    const Eigen::Index sb = Eigen::Index(1) << (n - 1 - g.q1);
    for (Eigen::Index base = 0; base < dim; ++base) {
        if ((base & sa) || (base & sb)) continue;
        const Eigen::Index i01 = base | sb, i10 = base | sa, i11 = base | sa | sb;
        for (Eigen::Index c = 0; c < M.cols(); ++c) {
            switch (g.op) {
                case Op::CX: std::swap(M(i10, c), M(i11, c)); break;
                case Op::CZ: M(i11, c) = -M(i11, c); break;
                case Op::SWAP: std::swap(M(i01, c), M(i10, c)); break;
                case Op::ISWAP: {
                    const cd a = M(i01, c), b = M(i10, c);
                    M(i01, c) = cd(0, 1) * b;
                    M(i10, c) = cd(0, 1) * a;
                    break;
                }
                default: break;
            }
        }
    }
}

// Left-multiply M (2^n x 2^n) by the matrix of a gate list, first gate first.
template <class Derived>
void apply_seq_left(Eigen::MatrixBase<Derived>& M, const GateSeq& seq, int n) {
    for (const GateOp& g : seq) {
        if (is_two_qubit(g.op)) apply_2q_left(M, g, n);
        else apply_1q_left(M, one_qubit_matrix(g), g.q0, n);
    }
}

// Matrix of a gate list on n qubits.
inline MatX seq_matrix(const GateSeq& seq, int n) {
    MatX M = MatX::Identity(Eigen::Index(1) << n, Eigen::Index(1) << n);
    apply_seq_left(M, seq, n);
    return M;
}

inline Mat4 seq_matrix4(const GateSeq& seq) {
    Mat4 M = Mat4::Identity();
    apply_seq_left(M, seq, 2);
    return M;
}

// a (x) b, a the left (most significant) factor.
inline Mat4 kron2(const Mat2& a, const Mat2& b) {
    Mat4 m;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) m.block<2, 2>(2 * i, 2 * j) = a(i, j) * b;
    return m;
}

// Frobenius distance of A * B^H from the identity; with ignore_phase the
// product is first divided by its top-left entry.
template <class A, class B>
double mat_error(const Eigen::MatrixBase<A>& a, const Eigen::MatrixBase<B>& b, bool ignore_phase) {
    MatX E = a * b.adjoint();
    if (ignore_phase) E /= E(0, 0);
    E.diagonal().array() -= 1.0;
    return E.norm();
}

}  // namespace velqor
