// CZ family: one-, two- and three-CZ templates and the class selector.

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

// One CZ realises exp(+-i pi/4 ZZ); the sign of the one remaining coefficient
// picks the frame.  Coefficients below the zero bound are taken as 0.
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
    const bool pos = gamma > 0;
    const Angles a1 = split(u1 * rx_mat(PI));
    const Angles a2 = split(u2 * rz_mat(PI / 2));
    const Angles a3 = split(rx_mat(PI) * rz_mat(pos ? -PI / 2 : PI / 2) * u3);
    const Angles a4 = split(pos ? u4 : Mat2(rz_mat(PI) * u4));

    GateSeq out;
    out.reserve(21);
    euler(out, Q0, a3);
    euler(out, Q1, a4);
    two(out, Op::CZ, Q1, Q0);
    euler(out, Q0, a1);
    euler(out, Q1, a2);
    return out;
}

// Two CZ gates around the core K(x, y); the frame of the coefficient taken as
// zero (beta, then alpha, then gamma) maps N onto it.  Needs at least one
// coefficient below the zero bound; that coefficient is left out.
GateSeq layout_two(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                   double alpha, double beta, double gamma) {
    const Mat2 H = hadamard();
    Angles a1, a2, a3, a4;
    if (coef_is_zero(beta)) {
        a1 = split(u1 * rz_mat(-PI / 2));
        a2 = split(u2 * rz_mat(PI) * H);
        a3 = split(rz_mat(PI / 2) * u3);
        a4 = split(H * u4);
    } else if (coef_is_zero(alpha)) {
        a1 = split(u1 * rz_mat(-PI));
        a2 = split(u2 * rz_mat(PI / 2) * H);
        a3 = split(rz_mat(PI) * u3);
        a4 = split(H * rz_mat(PI / 2) * u4);
        alpha = beta;
    } else if (coef_is_zero(gamma)) {
        a1 = split(u1 * rx_mat(PI / 2) * rz_mat(-PI / 2));
        a2 = split(u2 * rx_mat(PI / 2) * rz_mat(PI) * H);
        a3 = split(rz_mat(PI / 2) * rx_mat(-PI / 2) * u3);
        a4 = split(H * rx_mat(-PI / 2) * u4);
        gamma = beta;
    } else {
        throw std::invalid_argument(MSG_TWO);
    }

    GateSeq out;
    out.reserve(28);
    euler(out, Q0, a3);
    euler(out, Q1, a4, std::nullopt, PI / 2);
    two(out, Op::CZ, Q1, Q0);
    one(out, Op::SX, Q1);
    rz(out, Q1, -2 * gamma);
    one(out, Op::SX, Q1);
    emit_ry(out, Q0, 2 * alpha, false);
    two(out, Op::CZ, Q1, Q0);
    euler(out, Q0, a1);
    euler(out, Q1, a2, PI / 2);
    return out;
}

// Three CZ gates; exact for any coefficients.
GateSeq layout_three(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                     double alpha, double beta, double gamma) {
    const Mat2 H = hadamard();
    const Angles a1 = split(u1);
    const Angles a2 = split(u2 * rz_mat(PI / 2) * H);
    const Angles a3 = split(rz_mat(-PI / 2) * u3);
    const Angles a4 = split(H * u4);

    GateSeq out;
    out.reserve(33);
    euler(out, Q0, a3, std::nullopt, PI);
    euler(out, Q1, a4, std::nullopt, PI / 2);
    two(out, Op::CZ, Q1, Q0);
    one(out, Op::SX, Q1);
    rz(out, Q1, -2 * gamma - PI / 2);
    emit_ry(out, Q0, -PI + 2 * alpha, false);
    two(out, Op::CZ, Q0, Q1);
    emit_ry(out, Q0, -2 * beta + PI, true);
    one(out, Op::SX, Q1);
    two(out, Op::CZ, Q1, Q0);
    euler(out, Q0, a1);
    euler(out, Q1, a2, PI / 2);
    return out;
}

}  // namespace

void one_cz_check(double alpha, double beta, double gamma) {
    if (zero_count(alpha, beta, gamma) != 2 || !quarter_test(alpha, beta, gamma))
        throw std::invalid_argument(MSG_ONE);
}

void two_cz_check(double alpha, double beta, double gamma) {
    const int count = zero_count(alpha, beta, gamma);
    if (count == 1) return;
    // No coefficient near zero leaves no frame for two gates.
    if (count == 0 || quarter_test(alpha, beta, gamma)) throw std::invalid_argument(MSG_TWO);
}

void three_cz_check(double alpha, double beta, double gamma) {
    if (zero_count(alpha, beta, gamma) != 0) throw std::invalid_argument(MSG_THREE);
}

GateSeq one_cz_seq(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                   double alpha, double beta, double gamma) {
    one_cz_check(alpha, beta, gamma);
    return layout_one(u1, u2, u3, u4, alpha, beta, gamma);
}

GateSeq two_cz_seq(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                   double alpha, double beta, double gamma) {
    two_cz_check(alpha, beta, gamma);
    return layout_two(u1, u2, u3, u4, alpha, beta, gamma);
}

GateSeq three_cz_seq(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                     double alpha, double beta, double gamma) {
    three_cz_check(alpha, beta, gamma);
    return layout_three(u1, u2, u3, u4, alpha, beta, gamma);
}

SynthResult cz_three_types(const Mat4& U) {
    // A fallback template is laid out without its class check: the class
    // chosen first missed the bound, and the larger template represents it.
    return select_template(
        U, [](const Mat4&, const KakParams& k) { return local_circuit(k); },
        [](const Mat4&, const KakParams& k) {
            return layout_one(k.u1, k.u2, k.u3, k.u4, k.alpha, k.beta, k.gamma);
        },
        [](const Mat4&, const KakParams& k) {
            return layout_two(k.u1, k.u2, k.u3, k.u4, k.alpha, k.beta, k.gamma);
        },
        [](const Mat4&, const KakParams& k) {
            return layout_three(k.u1, k.u2, k.u3, k.u4, k.alpha, k.beta, k.gamma);
        });
}

}  // namespace velqor
