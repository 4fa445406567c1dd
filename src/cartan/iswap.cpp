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

// The factor angles of the three-step layout, shared by its sx and h forms
// (split in the order u1, u2, u3, u4).
struct ThreeStepFrames {
    Angles a1, a2, a3, a4;
};

ThreeStepFrames three_step_frames(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4) {
    const Mat2 H = h_mat();
    ThreeStepFrames f;
    f.a1 = split(u1);
    f.a2 = split(u2 * rz_mat(PI / 2) * H);
    f.a3 = split(rz_mat(-PI) * u3);
    f.a4 = split(rz_mat(-PI / 2) * H * u4);
    return f;
}

// The three-step layout for U itself: it is laid out for SWAP . U, whatever
// the coefficients of that product (it is exact for all of them).
GateSeq three_for(const Mat4& U) {
    const KakParams k = kak_decompose(swap_rows(U));
    return iswap_three(k.u1, k.u2, k.u3, k.u4, k.alpha, k.beta, k.gamma);
}

}  // namespace

// One CNOT-class step from two iSWAP gates with an sx between them.
GateSeq iswap_one(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4, double alpha, double beta,
                  double gamma) {
    const OnZZ f = onto_zz(u1, u2, u3, u4, alpha, beta, gamma);
    const Mat2 H = h_mat();
    const bool pos = f.gamma > 0;
    const Angles a1 = split(f.u1 * rx_mat(-PI / 2) * H);
    const Angles a2 = split(f.u2 * rz_mat(PI / 2));
    const Angles a3 = split(rx_mat(PI / 2) * rz_mat(pos ? -PI / 2 : PI / 2) * f.u3);
    const Angles a4 = split(rz_mat(pos ? -PI / 2 : PI / 2) * f.u4);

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
GateSeq iswap_two(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4, double alpha, double beta,
                  double gamma) {
    const Mat2 H = h_mat();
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
        throw std::invalid_argument(kMsgTwo);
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
GateSeq iswap_three(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4, double alpha, double beta,
                    double gamma) {
    const ThreeStepFrames a = three_step_frames(u1, u2, u3, u4);

    GateSeq out;
    out.reserve(33);
    euler(out, Q0, a.a3, std::nullopt, PI);
    euler(out, Q1, a.a4, std::nullopt, PI / 2);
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
    euler(out, Q1, a.a1, -PI / 2);
    euler(out, Q0, a.a2);
    return out;
}

SynthResult iswap_three_types(const Mat4& U) {
    return select_template(U, with_kak<iswap_one>, with_kak<iswap_two>,
                           [](const Mat4& u, const KakParams&) { return three_for(u); });
}

SynthResult iswap_fixed_sx(const Mat4& U) { return measured(three_for(U), U); }

SynthResult iswap_fixed_h(const Mat4& U) {
    const KakParams k = kak_decompose(swap_rows(U));
    const ThreeStepFrames a = three_step_frames(k.u1, k.u2, k.u3, k.u4);

    GateSeq out;
    out.reserve(40);
    euler(out, Q0, a.a3);
    euler(out, Q1, a.a4);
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
    euler(out, Q1, a.a1);
    euler(out, Q0, a.a2);
    return measured(std::move(out), U);
}

Mat4 one_iswap_matrix(const Mat2& a1, const Mat2& b1, const Mat2& a2, const Mat2& b2) {
    Mat4 iswap = Mat4::Zero();
    iswap(0, 0) = 1;
    iswap(1, 2) = cd(0, 1);
    iswap(2, 1) = cd(0, 1);
    iswap(3, 3) = 1;
    return kron2(a2, b2) * iswap * kron2(a1, b1);
}

}  // namespace velqor
