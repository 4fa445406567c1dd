// Pieces shared by the CNOT, CZ and iSWAP layouts: the split of a factor
// product into its ZYZ angles, the move of a one-gate interaction onto ZZ,
// and the two skeletons every family fills in: the one-gate layout and the
// choice of the coefficient a two-gate layout leaves out.
#pragma once

#include "../core/diagnostics.hpp"
#include "../core/errors.hpp"
#include "../core/euler.hpp"
#include "../core/gates.hpp"
#include "../core/matrix_tools.hpp"
#include "../core/messages.hpp"
#include "../core/types.hpp"
#include "family.hpp"
#include "kak.hpp"

#include <optional>
#include <stdexcept>

namespace velqor::blocks {

constexpr int Q0 = 0, Q1 = 1;

// The Euler angles of one factor product (the phase angle is dropped).
struct Angles {
    double delta, gamma, sigma;
};

// Split a factor product: refused with NonUnitaryFactor when it is not unitary.
inline Angles split(const Mat2& m, Diagnostics* diag) {
    if (!is_class2(m, MatClass::Unitary)) throw NonUnitaryFactor(m);
    const ZyzAngles a = zyz_decompose(m, diag);
    return {a.delta, a.gamma, a.sigma};
}

inline void euler(GateSeq& out, int q, const Angles& a, std::optional<double> pre = std::nullopt,
                  std::optional<double> post = std::nullopt) {
    emit_zyz(out, q, a.delta, a.gamma, a.sigma, pre, post);
}

// The four factor products of a layout's frame and their angles; the
// products are split in the order 1, 2, 3, 4.
struct Products {
    Mat2 p1, p2, p3, p4;
};
struct FourAngles {
    Angles a1, a2, a3, a4;
};
inline FourAngles split_all(const Products& p, Diagnostics* diag) {
    FourAngles a;
    a.a1 = split(p.p1, diag);
    a.a2 = split(p.p2, diag);
    a.a3 = split(p.p3, diag);
    a.a4 = split(p.p4, diag);
    return a;
}

// The one-gate class with its interaction on ZZ: the four factors and the ZZ
// coefficient.
struct OnZZ {
    Mat2 u1, u2, u3, u4;
    double gamma;
};

// Coefficients below the zero bound are taken as 0, and an XX (then a YY)
// interaction left is moved onto ZZ by conjugating the four factors with Ry
// (Rx) quarter turns.
inline OnZZ onto_zz(const KakParams& k) {
    double alpha = k.alpha, beta = k.beta, gamma = k.gamma;
    if (coef_is_zero(alpha)) alpha = 0;
    if (coef_is_zero(beta)) beta = 0;
    if (coef_is_zero(gamma)) gamma = 0;
    OnZZ f{k.u1, k.u2, k.u3, k.u4, gamma};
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

// A one-gate layout: the interaction moved onto ZZ, the four factor products
// the family's frame gives for the sign of its coefficient
// (frame(const OnZZ&, bool positive) -> Products), and the gates
//     Euler(a3) on q0, Euler(a4) on q1, middle(out), Euler(a1) on q0, Euler(a2) on q1
// where middle emits the family's two-qubit part.
template <class Frame, class Middle>
GateSeq one_gate_layout(const KakParams& k, Diagnostics* diag, Frame&& frame, Middle&& middle) {
    const OnZZ f = onto_zz(k);
    const FourAngles a = split_all(frame(f, f.gamma > 0), diag);
    GateSeq out;
    out.reserve(23);
    euler(out, Q0, a.a3);
    euler(out, Q1, a.a4);
    middle(out);
    euler(out, Q0, a.a1);
    euler(out, Q1, a.a2);
    return out;
}

// The coefficient a two-gate layout leaves out: the first of beta, alpha,
// gamma below the zero bound.  Without one there is no frame.
enum class Dropped { Beta, Alpha, Gamma };

// A two-gate layout's frame: the angles of the four factor products the
// family gives for the dropped coefficient (frame(Dropped) -> Products) and
// the two coefficients left, as the layout's (alpha, gamma): beta takes the
// place of the one dropped.
struct TwoGateFrame {
    FourAngles a;
    double alpha, gamma;
};

template <class Frame>
TwoGateFrame drop_zero_coefficient(const KakParams& k, Diagnostics* diag, Frame&& frame) {
    Dropped which;
    double alpha = k.alpha, gamma = k.gamma;
    if (coef_is_zero(k.beta)) {
        which = Dropped::Beta;
    } else if (coef_is_zero(k.alpha)) {
        which = Dropped::Alpha;
        alpha = k.beta;
    } else if (coef_is_zero(k.gamma)) {
        which = Dropped::Gamma;
        gamma = k.beta;
    } else {
        throw std::invalid_argument(msg::kClassTwo);
    }
    return {split_all(frame(which), diag), alpha, gamma};
}

// SWAP . U: U with its two middle rows exchanged.
inline Mat4 swap_rows(const Mat4& U) {
    Mat4 S = U;
    S.row(1).swap(S.row(2));
    return S;
}

}  // namespace velqor::blocks
