// Pieces shared by the CZ and iSWAP templates: the split of a factor product
// into its ZYZ angles and the gate-list appenders.
#pragma once

#include "../core/euler.hpp"
#include "../core/gates.hpp"
#include "../core/matrix_tools.hpp"
#include "../core/types.hpp"
#include "orthogonal.hpp"  // NonUnitaryFactor

#include <optional>

namespace velqor::blocks {

// The Euler angles of one factor product (the phase angle is dropped).
struct Angles {
    double delta, gamma, sigma;
};

// The unitarity test of the single-qubit decomposition (tolerance 1e-4).
inline bool unitary2(const Mat2& m) {
    const Mat2 p = m * m.adjoint();
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            if (!close(p(i, j), i == j ? 1.0 : 0.0, 1e-4)) return false;
    return close(std::abs(m.determinant()), 1.0, 1e-4);
}

// Split a factor product: refused with NonUnitaryFactor when it is not unitary.
inline Angles split(const Mat2& m) {
    if (!unitary2(m)) throw NonUnitaryFactor(m);
    const ZyzAngles a = zyz_decompose(m);
    return {a.delta, a.gamma, a.sigma};
}

inline void euler(GateSeq& out, int q, const Angles& a, std::optional<double> pre = std::nullopt,
                  std::optional<double> post = std::nullopt) {
    emit_zyz(out, q, a.delta, a.gamma, a.sigma, pre, post);
}

inline void rz(GateSeq& out, int q, double theta) {
    GateOp g{Op::RZ, q};
    g.theta = theta;
    out.push_back(g);
}
inline void one(GateSeq& out, Op op, int q) { out.push_back(GateOp{op, q}); }
inline void two(GateSeq& out, Op op, int a, int b) { out.push_back(GateOp{op, a, b}); }

// The Hadamard matrix of the templates, (1/sqrt 2) [[1, 1], [1, -1]].
inline Mat2 hadamard() { return h_mat(); }

// SWAP . U: U with its two middle rows exchanged.
inline Mat4 swap_rows(const Mat4& U) {
    Mat4 S = U;
    S.row(1).swap(S.row(2));
    return S;
}

}  // namespace velqor::blocks
