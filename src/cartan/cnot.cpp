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

const char* const MSG_ONE = "alpha, beta and gamma must have two zero value and sum(alpha, beta, gamma) = pi/4";
const char* const MSG_TWO = "alpha, beta and gamma must have only one zero or sum of them is not pi/4";
const char* const MSG_THREE = "alpha, beta and gamma must be all non-zero";

// One CNOT (control q1, target q0) realises exp(+-i pi/4 ZZ) between fixed
// local frames.  Coefficients below the zero bound are taken as 0, the one
// left is moved onto ZZ, and only its sign is used.
GateSeq layout_one(Mat2 u1, Mat2 u2, Mat2 u3, Mat2 u4, double alpha, double beta, double gamma) {
    if (coef_is_zero(alpha)) alpha = 0;
    if (coef_is_zero(beta)) beta = 0;
    if (coef_is_zero(gamma)) gamma = 0;
    if (std::abs(alpha) > 0) {  // XX -> ZZ
        const Mat2 m = ry_mat(-PI / 2), p = ry_mat(PI / 2);
        u1 = u1 * m; u2 = u2 * m; u3 = p * u3; u4 = p * u4;
        gamma = alpha;
    }
    if (std::abs(beta) > 0) {  // YY -> ZZ
        const Mat2 m = rx_mat(-PI / 2), p = rx_mat(PI / 2);
        u1 = u1 * m; u2 = u2 * m; u3 = p * u3; u4 = p * u4;
        gamma = beta;
    }
    const Mat2 H = hadamard();
    const bool pos = gamma > 0;
    const Angles a1 = split(u1 * rx_mat(PI) * H);
    const Angles a2 = split(u2 * rz_mat(PI / 2));
    const Angles a3 = split(H * rx_mat(PI) * rz_mat(pos ? -PI / 2 : PI / 2) * u3);
    const Angles a4 = split(pos ? u4 : Mat2(rz_mat(PI) * u4));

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
GateSeq layout_two(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                   double alpha, double beta, double gamma) {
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
        throw std::invalid_argument(MSG_TWO);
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
GateSeq layout_three(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                     double alpha, double beta, double gamma) {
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

GateSeq layout_one_k(const Mat4&, const KakParams& k) {
    return layout_one(k.u1, k.u2, k.u3, k.u4, k.alpha, k.beta, k.gamma);
}
GateSeq layout_two_k(const Mat4&, const KakParams& k) {
    return layout_two(k.u1, k.u2, k.u3, k.u4, k.alpha, k.beta, k.gamma);
}
GateSeq layout_three_k(const Mat4&, const KakParams& k) {
    return layout_three(k.u1, k.u2, k.u3, k.u4, k.alpha, k.beta, k.gamma);
}
GateSeq layout_local_k(const Mat4&, const KakParams& k) { return local_circuit(k); }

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

void one_cnot_check(double alpha, double beta, double gamma) {
    if (zero_count(alpha, beta, gamma) != 2 || !quarter_test(alpha, beta, gamma))
        throw std::invalid_argument(MSG_ONE);
}

void two_cnot_check(double alpha, double beta, double gamma) {
    const int count = zero_count(alpha, beta, gamma);
    if (count == 1) return;
    // Without a coefficient near zero the template has no frame either.
    if (count == 0 || quarter_test(alpha, beta, gamma)) throw std::invalid_argument(MSG_TWO);
}

void three_cnot_check(double alpha, double beta, double gamma) {
    if (zero_count(alpha, beta, gamma) != 0) throw std::invalid_argument(MSG_THREE);
}

GateSeq one_cnot_seq(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                     double alpha, double beta, double gamma) {
    one_cnot_check(alpha, beta, gamma);
    return layout_one(u1, u2, u3, u4, alpha, beta, gamma);
}

GateSeq two_cnot_seq(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                     double alpha, double beta, double gamma) {
    two_cnot_check(alpha, beta, gamma);
    return layout_two(u1, u2, u3, u4, alpha, beta, gamma);
}

GateSeq three_cnot_seq(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                       double alpha, double beta, double gamma) {
    three_cnot_check(alpha, beta, gamma);
    return layout_three(u1, u2, u3, u4, alpha, beta, gamma);
}

SynthResult cnot_three_types(const Mat4& U) {
    // A fallback template is laid out without its class check: the class
    // chosen first missed the bound, and the larger template represents it.
    return select_template(U, layout_local_k, layout_one_k, layout_two_k, layout_three_k);
}

SynthResult cnot_fixed_folded(const Mat4& U) {
    const KakParams k = kak_decompose(U);
    GateSeq g = layout_three_k(U, k);
    const double err = synth_error(g, U);
    return {err, std::move(g)};
}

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
    const double err = synth_error(out, U);
    return {err, std::move(out)};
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
    auto kron = [](const Mat2& x, const Mat2& y) {
        Mat4 m;
        for (int i = 0; i < 2; ++i)
            for (int j = 0; j < 2; ++j) m.block<2, 2>(2 * i, 2 * j) = x(i, j) * y;
        return m;
    };
    const cd e = std::polar(1.0, value);
    Mat4 D = Mat4::Zero();
    D(0, 0) = D(1, 1) = D(2, 2) = e;
    D(3, 3) = std::exp(cd(0, -3 * value));
    return (kron(a2, b2) * D) * kron(a1, b1);
}

}  // namespace velqor
