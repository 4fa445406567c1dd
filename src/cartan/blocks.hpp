// Pieces shared by the CNOT, CZ and iSWAP layouts: the move of a one-gate
// interaction onto ZZ, the split of a factor product into its ZYZ angles and
// the gate-list appenders.
#pragma once

#include "../core/euler.hpp"
#include "../core/gates.hpp"
#include "../core/matrix_tools.hpp"
#include "../core/types.hpp"
#include "family.hpp"

#include <optional>
#include <stdexcept>

namespace velqor {

// A factor product handed to the ZYZ decomposition is not unitary within the
// tolerance of the class tests; the binding reports it with the matrix.
struct NonUnitaryFactor : std::invalid_argument {
    Mat2 factor;
    explicit NonUnitaryFactor(const Mat2& m)
        : std::invalid_argument("must be a unitary matrix!"), factor(m) {}
};

}  // namespace velqor

namespace velqor::blocks {

// The one-gate class with its interaction on ZZ: the four factors and the ZZ
// coefficient.
struct OnZZ {
    Mat2 u1, u2, u3, u4;
    double gamma;
};

// The start of every one-gate layout: coefficients below the zero bound are
// taken as 0, and an XX (then a YY) interaction left is moved onto ZZ by
// conjugating the four factors with Ry (Rx) quarter turns.
inline OnZZ onto_zz(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4, double alpha, double beta,
                    double gamma) {
    if (coef_is_zero(alpha)) alpha = 0;
    if (coef_is_zero(beta)) beta = 0;
    if (coef_is_zero(gamma)) gamma = 0;
    OnZZ f{u1, u2, u3, u4, gamma};
    auto conjugate = [&f](const Mat2& m, const Mat2& p) {
        f.u1 = f.u1 * m; f.u2 = f.u2 * m; f.u3 = p * f.u3; f.u4 = p * f.u4;
    };
    if (std::abs(alpha) > 0) {  // XX -> ZZ
        conjugate(ry_mat(-PI / 2), ry_mat(PI / 2));
        f.gamma = alpha;
    }
    if (std::abs(beta) > 0) {  // YY -> ZZ
        conjugate(rx_mat(-PI / 2), rx_mat(PI / 2));
        f.gamma = beta;
    }
    return f;
}

// The Euler angles of one factor product (the phase angle is dropped).
struct Angles {
    double delta, gamma, sigma;
};

// Split a factor product: refused with NonUnitaryFactor when it is not unitary.
inline Angles split(const Mat2& m) {
    if (!is_class2(m, MatClass::Unitary)) throw NonUnitaryFactor(m);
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

// SWAP . U: U with its two middle rows exchanged.
inline Mat4 swap_rows(const Mat4& U) {
    Mat4 S = U;
    S.row(1).swap(S.row(2));
    return S;
}

}  // namespace velqor::blocks
