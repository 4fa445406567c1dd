// CNOT family: one-, two- and three-CNOT templates, the class selector and
// the fixed three-CNOT syntheses.

#include "cnot.hpp"

#include "blocks.hpp"
#include "family.hpp"
#include "kak.hpp"

#include <stdexcept>

namespace velqor {

namespace {

using namespace blocks;

constexpr int Q0 = 0, Q1 = 1;

// rz(sigma) Ry(gamma) rz(delta) on q, the Ry as the four-gate block.
void explicit_factor(GateSeq& out, int q, const Angles& a) {
    rz(out, q, a.sigma);
    emit_ry(out, q, a.gamma, true);
    rz(out, q, a.delta);
}

GateOp gate(Op op, int q0, int q1, double theta) {
    GateOp g{op, q0, q1};
    g.theta = theta;
    return g;
}

}  // namespace

// One CNOT (control q1, target q0) realises exp(+-i pi/4 ZZ) between fixed
// local frames.  The interaction left is moved onto ZZ and only its sign is
// used.
GateSeq cnot_one(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4, double alpha, double beta,
                 double gamma) {
    const OnZZ f = onto_zz(u1, u2, u3, u4, alpha, beta, gamma);
    const Mat2 H = h_mat();
    const bool pos = f.gamma > 0;
    const Angles a1 = split(f.u1 * rx_mat(PI) * H);
    const Angles a2 = split(f.u2 * rz_mat(PI / 2));
    const Angles a3 = split(H * rx_mat(PI) * rz_mat(pos ? -PI / 2 : PI / 2) * f.u3);
    const Angles a4 = split(pos ? f.u4 : Mat2(rz_mat(PI) * f.u4));

    GateSeq out;
    out.reserve(21);
    euler(out, Q0, a3);
    euler(out, Q1, a4);
    two(out, Op::CX, Q1, Q0);
    euler(out, Q0, a1);
    euler(out, Q1, a2);
    return out;
}

// Two CNOTs realise N(x, 0, y); the frame of the coefficient taken as zero
// (beta, then alpha, then gamma) maps the input onto it.  That coefficient is
// left out.  Without a coefficient below the zero bound there is no frame.
GateSeq cnot_two(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4, double alpha, double beta,
                 double gamma) {
    Angles a1, a2, a3, a4;
    if (coef_is_zero(beta)) {
        a1 = split(u1);
        a2 = split(u2 * rz_mat(PI / 2));
        a3 = split(rz_mat(-PI / 2) * u3);
        a4 = split(u4);
    } else if (coef_is_zero(alpha)) {
        a1 = split(u1 * rz_mat(-PI / 2));
        a2 = split(u2);
        a3 = split(u3);
        a4 = split(rz_mat(PI / 2) * u4);
        alpha = beta;
    } else if (coef_is_zero(gamma)) {
        a1 = split(u1 * rx_mat(PI / 2));
        a2 = split(u2 * rx_mat(PI / 2) * rz_mat(PI / 2));
        a3 = split(rz_mat(-PI / 2) * rx_mat(-PI / 2) * u3);
        a4 = split(rx_mat(-PI / 2) * u4);
        gamma = beta;
    } else {
        throw std::invalid_argument(kMsgTwo);
    }

    GateSeq out;
    out.reserve(26);
    euler(out, Q0, a3, std::nullopt, PI);
    euler(out, Q1, a4);
    two(out, Op::CX, Q0, Q1);
    rz(out, Q1, -2 * gamma + PI);
    emit_ry(out, Q0, alpha + alpha, false);
    two(out, Op::CX, Q0, Q1);
    euler(out, Q0, a1, -PI / 2);
    euler(out, Q1, a2, PI / 2);
    return out;
}

// Three CNOTs; exact for any coefficients.
GateSeq cnot_three(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4, double alpha, double beta,
                   double gamma) {
    const Angles a1 = split(u1);
    const Angles a2 = split(u2 * rz_mat(PI / 2));
    const Angles a3 = split(rz_mat(-PI / 2) * u3);
    const Angles a4 = split(u4);

    GateSeq out;
    out.reserve(31);
    euler(out, Q0, a3, std::nullopt, PI);
    euler(out, Q1, a4);
    two(out, Op::CX, Q0, Q1);
    rz(out, Q1, -2 * gamma + PI / 2);
    emit_ry(out, Q0, -PI / 2 + (alpha + alpha), false);
    two(out, Op::CX, Q1, Q0);
    emit_ry(out, Q0, -2 * beta + PI / 2, true);
    two(out, Op::CX, Q0, Q1);
    euler(out, Q0, a1);
    euler(out, Q1, a2);
    return out;
}

SynthResult cnot_three_types(const Mat4& U) {
    return select_template(U, with_kak<cnot_one>, with_kak<cnot_two>, with_kak<cnot_three>);
}

SynthResult cnot_fixed_folded(const Mat4& U) { return measured(with_kak<cnot_three>(U, kak_decompose(U)), U); }

SynthResult cnot_fixed_explicit(const Mat4& U) {
    const KakParams k = kak_decompose(U);
    const Angles a1 = split(k.u1), a2 = split(k.u2), a3 = split(k.u3), a4 = split(k.u4);

    GateSeq out;
    out.reserve(38);
    explicit_factor(out, Q0, a3);
    explicit_factor(out, Q1, a4);
    rz(out, Q0, -PI / 2);
    two(out, Op::CX, Q0, Q1);
    rz(out, Q1, -2 * k.gamma + PI / 2);
    emit_ry(out, Q0, -PI / 2 + (k.alpha + k.alpha), true);
    two(out, Op::CX, Q1, Q0);
    emit_ry(out, Q0, -2 * k.beta + PI / 2, true);
    two(out, Op::CX, Q0, Q1);
    rz(out, Q1, PI / 2);
    explicit_factor(out, Q0, a1);
    explicit_factor(out, Q1, a2);
    return measured(std::move(out), U);
}

Mat4 triple_cnot_matrix(double a, double b, double c, double d) {
    const GateSeq seq = {
        gate(Op::RY, Q1, -1, a),      gate(Op::RZ, Q0, -1, -PI / 2), gate(Op::RY, Q0, -1, b),
        gate(Op::CX, Q0, Q1, 0),      gate(Op::RZ, Q1, -1, PI),      gate(Op::RY, Q0, -1, PI),
        gate(Op::CX, Q1, Q0, 0),      gate(Op::RY, Q0, -1, PI),      gate(Op::CX, Q0, Q1, 0),
        gate(Op::RZ, Q1, -1, PI / 2), gate(Op::RY, Q1, -1, c),       gate(Op::RY, Q0, -1, d),
    };
    return seq_matrix4(seq);
}

Mat4 diagonal_phase_matrix(double value, const Mat2& a1, const Mat2& b1, const Mat2& a2, const Mat2& b2) {
    const cd e = std::polar(1.0, value);
    Mat4 D = Mat4::Zero();
    D(0, 0) = D(1, 1) = D(2, 2) = e;
    D(3, 3) = std::exp(cd(0, -3 * value));
    return (kron2(a2, b2) * D) * kron2(a1, b1);
}

}  // namespace velqor
