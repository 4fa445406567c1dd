// CZ family: one-, two- and three-CZ layouts and the class selector.

#include "blocks.hpp"
#include "cz_iswap.hpp"
#include "family.hpp"

#include <stdexcept>

namespace velqor {

namespace {

using namespace blocks;

constexpr int Q0 = 0, Q1 = 1;

}  // namespace

// One CZ realises exp(+-i pi/4 ZZ); the interaction left is moved onto ZZ and
// the sign of its coefficient picks the frame.
GateSeq cz_one(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4, double alpha, double beta,
               double gamma) {
    const OnZZ f = onto_zz(u1, u2, u3, u4, alpha, beta, gamma);
    const bool pos = f.gamma > 0;
    const Angles a1 = split(f.u1 * rx_mat(PI));
    const Angles a2 = split(f.u2 * rz_mat(PI / 2));
    const Angles a3 = split(rx_mat(PI) * rz_mat(pos ? -PI / 2 : PI / 2) * f.u3);
    const Angles a4 = split(pos ? f.u4 : Mat2(rz_mat(PI) * f.u4));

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
GateSeq cz_two(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4, double alpha, double beta,
               double gamma) {
    const Mat2 H = h_mat();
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
        throw std::invalid_argument(kMsgTwo);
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
GateSeq cz_three(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4, double alpha, double beta,
                 double gamma) {
    const Mat2 H = h_mat();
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

SynthResult cz_three_types(const Mat4& U) {
    return select_template(U, with_kak<cz_one>, with_kak<cz_two>, with_kak<cz_three>);
}

}  // namespace velqor
