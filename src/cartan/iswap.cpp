// iSWAP family: circuits with one, two and three CNOT-class steps built from
// iSWAP gates, the class selector and the two fixed three-iSWAP syntheses.

#include "blocks.hpp"
#include "cz_iswap.hpp"
#include "family.hpp"

#include <stdexcept>

namespace velqor {

namespace {

using namespace blocks;

constexpr int Q0 = 0, Q1 = 1;

const char* const MSG_ONE = "alpha, beta and gamma must have two zero value and sum(alpha, beta, gamma) = pi/4";
const char* const MSG_TWO = "alpha, beta and gamma must have only one zero or sum of them is not pi/4";
const char* const MSG_THREE = "alpha, beta and gamma must be all non-zero";

// One CNOT-class step from two iSWAP gates with an sx between them.
GateSeq layout_one(Mat2 u1, Mat2 u2, Mat2 u3, Mat2 u4, double alpha, double beta, double gamma) {
    if (coef_is_zero(alpha)) alpha = 0;
    if (coef_is_zero(beta)) beta = 0;
    if (coef_is_zero(gamma)) gamma = 0;
    if (std::abs(alpha) > 0) {
        const Mat2 m = ry_mat(-PI / 2), p = ry_mat(PI / 2);
        u1 = u1 * m; u2 = u2 * m; u3 = p * u3; u4 = p * u4;
        gamma = alpha;
    }
    if (std::abs(beta) > 0) {
        const Mat2 m = rx_mat(-PI / 2), p = rx_mat(PI / 2);
        u1 = u1 * m; u2 = u2 * m; u3 = p * u3; u4 = p * u4;
        gamma = beta;
    }
    const Mat2 H = hadamard();
    const bool pos = gamma > 0;
    const Angles a1 = split(u1 * rx_mat(-PI / 2) * H);
    const Angles a2 = split(u2 * rz_mat(PI / 2));
    const Angles a3 = split(rx_mat(PI / 2) * rz_mat(pos ? -PI / 2 : PI / 2) * u3);
    const Angles a4 = split(rz_mat(pos ? -PI / 2 : PI / 2) * u4);

    GateSeq out;
    out.reserve(23);
    euler(out, Q0, a3);
    euler(out, Q1, a4);
    two(out, Op::ISWAP, Q1, Q0);
    one(out, Op::SX, Q1);
    two(out, Op::ISWAP, Q1, Q0);
    euler(out, Q0, a1);
    euler(out, Q1, a2);
    return out;
}

// Two CNOT-class steps; the coefficient taken as zero (beta, then alpha, then
// gamma) is left out.  Needs at least one coefficient below the zero bound.
GateSeq layout_two(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                   double alpha, double beta, double gamma) {
    const Mat2 H = hadamard();
    Angles a1, a2, a3, a4;
    if (coef_is_zero(beta)) {
        a1 = split(u1);
        a2 = split(u2 * rz_mat(PI) * H);
        a3 = split(rz_mat(-PI / 2) * u3);
        a4 = split(H * u4);
    } else if (coef_is_zero(alpha)) {
        a1 = split(u1 * rz_mat(-PI / 2));
        a2 = split(u2 * rz_mat(PI / 2) * H);
        a3 = split(u3);
        a4 = split(H * rz_mat(PI / 2) * u4);
        alpha = beta;
    } else if (coef_is_zero(gamma)) {
        a1 = split(u1 * rx_mat(PI / 2));
        a2 = split(u2 * rx_mat(PI / 2) * rz_mat(PI) * H);
        a3 = split(rz_mat(-PI / 2) * rx_mat(-PI / 2) * u3);
        a4 = split(H * rx_mat(-PI / 2) * u4);
        gamma = beta;
    } else {
        throw std::invalid_argument(MSG_TWO);
    }

    GateSeq out;
    out.reserve(28);
    euler(out, Q0, a3, std::nullopt, PI / 2);
    euler(out, Q1, a4);
    two(out, Op::ISWAP, Q1, Q0);
    one(out, Op::SX, Q0);
    rz(out, Q0, -2 * gamma);
    one(out, Op::SX, Q0);
    emit_ry(out, Q1, 2 * alpha, false);
    two(out, Op::ISWAP, Q1, Q0);
    euler(out, Q0, a1, -PI);
    euler(out, Q1, a2);
    return out;
}

// Three CNOT-class steps realising SWAP (u1 (x) u2) N (u3 (x) u4); exact for
// any coefficients.
GateSeq layout_three(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                     double alpha, double beta, double gamma) {
    const Mat2 H = hadamard();
    const Angles a1 = split(u1);
    const Angles a2 = split(u2 * rz_mat(PI / 2) * H);
    const Angles a3 = split(rz_mat(-PI) * u3);
    const Angles a4 = split(rz_mat(-PI / 2) * H * u4);

    GateSeq out;
    out.reserve(33);
    euler(out, Q0, a3, std::nullopt, PI);
    euler(out, Q1, a4, std::nullopt, PI / 2);
    two(out, Op::ISWAP, Q1, Q0);
    one(out, Op::SX, Q0);
    rz(out, Q0, -2 * gamma + PI);
    emit_ry(out, Q1, -PI + 2 * alpha, false);
    two(out, Op::ISWAP, Q1, Q0);
    one(out, Op::SX, Q1);
    rz(out, Q0, PI / 2);
    one(out, Op::SX, Q0);
    rz(out, Q0, 2 * beta);
    one(out, Op::SX, Q0);
    two(out, Op::ISWAP, Q1, Q0);
    euler(out, Q1, a1, -PI / 2);
    euler(out, Q0, a2);
    return out;
}

// The three-step template for U itself: it is laid out for SWAP . U, whatever
// the coefficients of that product (it is exact for all of them).
GateSeq three_for(const Mat4& U) {
    const KakParams k = kak_decompose(swap_rows(U));
    return layout_three(k.u1, k.u2, k.u3, k.u4, k.alpha, k.beta, k.gamma);
}

}  // namespace

void one_iswap_check(double alpha, double beta, double gamma) {
    if (zero_count(alpha, beta, gamma) != 2 || !quarter_test(alpha, beta, gamma))
        throw std::invalid_argument(MSG_ONE);
}

void two_iswap_check(double alpha, double beta, double gamma) {
    const int count = zero_count(alpha, beta, gamma);
    if (count == 1) return;
    // No coefficient near zero leaves no frame for two steps.
    if (count == 0 || quarter_test(alpha, beta, gamma)) throw std::invalid_argument(MSG_TWO);
}

void three_iswap_check(double alpha, double beta, double gamma) {
    if (zero_count(alpha, beta, gamma) != 0) throw std::invalid_argument(MSG_THREE);
}

GateSeq one_iswap_seq(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                      double alpha, double beta, double gamma) {
    one_iswap_check(alpha, beta, gamma);
    return layout_one(u1, u2, u3, u4, alpha, beta, gamma);
}

GateSeq two_iswap_seq(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                      double alpha, double beta, double gamma) {
    two_iswap_check(alpha, beta, gamma);
    return layout_two(u1, u2, u3, u4, alpha, beta, gamma);
}

GateSeq three_iswap_seq(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                        double alpha, double beta, double gamma) {
    three_iswap_check(alpha, beta, gamma);
    return layout_three(u1, u2, u3, u4, alpha, beta, gamma);
}

SynthResult iswap_three_types(const Mat4& U) {
    return select_template(
        U, [](const Mat4&, const KakParams& k) { return local_circuit(k); },
        [](const Mat4&, const KakParams& k) {
            return layout_one(k.u1, k.u2, k.u3, k.u4, k.alpha, k.beta, k.gamma);
        },
        [](const Mat4&, const KakParams& k) {
            return layout_two(k.u1, k.u2, k.u3, k.u4, k.alpha, k.beta, k.gamma);
        },
        [](const Mat4& u, const KakParams&) { return three_for(u); });
}

SynthResult iswap_fixed_sx(const Mat4& U) {
    GateSeq g = three_for(U);
    const double err = synth_error(g, U);
    return {err, std::move(g)};
}

SynthResult iswap_fixed_h(const Mat4& U) {
    const KakParams k = kak_decompose(swap_rows(U));
    const Mat2 H = hadamard();
    const Angles a1 = split(k.u1);
    const Angles a2 = split(k.u2 * rz_mat(PI / 2) * H);
    const Angles a3 = split(rz_mat(-PI) * k.u3);
    const Angles a4 = split(rz_mat(-PI / 2) * H * k.u4);

    GateSeq out;
    out.reserve(40);
    euler(out, Q0, a3);
    euler(out, Q1, a4);
    two(out, Op::ISWAP, Q0, Q1);
    one(out, Op::H, Q0);
    rz(out, Q0, -2 * k.gamma + PI / 2);
    rz(out, Q0, -PI / 2);
    emit_ry(out, Q1, -PI / 2 + 2 * k.alpha, true);
    one(out, Op::H, Q1);
    rz(out, Q1, -PI / 2);
    two(out, Op::ISWAP, Q0, Q1);
    one(out, Op::H, Q1);
    rz(out, Q1, -PI / 2);
    one(out, Op::H, Q0);
    emit_ry(out, Q0, -2 * k.beta + PI / 2, true);
    rz(out, Q0, -PI / 2);
    two(out, Op::ISWAP, Q0, Q1);
    euler(out, Q1, a1);
    euler(out, Q0, a2);
    const double err = synth_error(out, U);
    return {err, std::move(out)};
}

Mat4 one_iswap_matrix(const Mat2& a1, const Mat2& b1, const Mat2& a2, const Mat2& b2) {
    Mat4 iswap = Mat4::Zero();
    iswap(0, 0) = 1;
    iswap(1, 2) = cd(0, 1);
    iswap(2, 1) = cd(0, 1);
    iswap(3, 3) = 1;
    Mat4 k1, k2;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            k1.block<2, 2>(2 * i, 2 * j) = a1(i, j) * b1;
            k2.block<2, 2>(2 * i, 2 * j) = a2(i, j) * b2;
        }
    return k2 * iswap * k1;
}

}  // namespace velqor
