// Gate matrices and the named constructors of native gate-list entries.
#pragma once

#include "kernels.hpp"
#include "types.hpp"

#include <cmath>

namespace velqor {

// The two phases e^(-it/2), e^(it/2) of Rz(t) from one sine and cosine (the
// same doubles as std::polar of -t/2 and t/2).
struct RzPhases {
    double c, s;
    explicit RzPhases(double t) : c(std::cos(t / 2)), s(std::sin(t / 2)) {}
};
inline Mat2 rz_mat(double t) {
    const RzPhases p(t);
    Mat2 m;
    m << cd(p.c, -p.s), 0.0, 0.0, cd(p.c, p.s);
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

// ---- gate-list entries: the one way to make a GateOp ----

namespace gate {

// A rotation (Op::RZ, Op::RY or Op::RX) by theta on q.
inline GateOp rot(Op axis, int q, double theta) {
    GateOp g{axis, q};
    g.theta = theta;
    return g;
}
inline GateOp rz(int q, double theta) { return rot(Op::RZ, q, theta); }
inline GateOp ry(int q, double theta) { return rot(Op::RY, q, theta); }
// A fixed one-qubit gate (Op::SX, Op::SXDG, Op::H) on q.
inline GateOp fixed(Op op, int q) { return GateOp{op, q}; }
// A general one-qubit gate given by its matrix.
inline GateOp u(int q, const Mat2& m) {
    GateOp g{Op::U, q};
    g.mat = m;
    return g;
}
// A two-qubit gate on (a, b); for CX a is the control.
inline GateOp pair(Op op, int a, int b) { return GateOp{op, a, b}; }
inline GateOp cx(int ctrl, int target) { return pair(Op::CX, ctrl, target); }

}  // namespace gate

// Left-multiply M (2^n x 2^n) by the matrix of the gates [begin, end), first gate first.
template <class M>
void apply_seq_left(M& m, const GateOp* begin, const GateOp* end, int n) {
    for (const GateOp* g = begin; g != end; ++g) {
        if (is_two_qubit(g->op)) apply_2q_left(m, *g, n);
        else if (g->op == Op::RZ) {
            const RzPhases p(g->theta);
            apply_diag_1q(m, cd(p.c, -p.s), cd(p.c, p.s), Eigen::Index(1) << (n - 1 - g->q0));
        } else if (g->op == Op::SX) {
            mix_rows(m, SxMix{}, Eigen::Index(1) << (n - 1 - g->q0));
        } else apply_1q_left(m, one_qubit_matrix(*g), g->q0, n);
    }
}
template <class M>
void apply_seq_left(M& m, const GateSeq& seq, int n) {
    apply_seq_left(m, seq.data(), seq.data() + seq.size(), n);
}

// Matrix of a gate list on n qubits.
inline MatX seq_matrix(const GateSeq& seq, int n) {
    MatX m = MatX::Identity(Eigen::Index(1) << n, Eigen::Index(1) << n);
    apply_seq_left(m, seq, n);
    return m;
}

inline Mat4 seq_matrix4(const GateSeq& seq) {
    Mat4 m = Mat4::Identity();
    apply_seq_left(m, seq, 2);
    return m;
}

}  // namespace velqor
