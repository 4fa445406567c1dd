// CNOT family: one-, two- and three-CNOT templates, the class selector and
// the fixed three-CNOT syntheses.

#include "cnot.hpp"

#include "blocks.hpp"

namespace velqor {

using namespace blocks;

namespace {

// rz(sigma) Ry(gamma) rz(delta) on q, the Ry as the four-gate block.
void explicit_factor(GateSeq& out, int q, const Angles& a) {
    // `sigma` is emitted first and `delta` last, so in time order the factor runs rz(sigma), then
    // Ry(gamma) as the four-gate block (the `true` flag), then rz(delta).
    out.push_back(gate::rz(q, a.sigma));
    emit_ry(out, q, a.gamma, true);
    out.push_back(gate::rz(q, a.delta));
}

}  // namespace

// One CNOT (control q1, target q0) realises exp(+-i pi/4 ZZ) between fixed
// local frames; only the sign of the interaction is used.
GateSeq cnot_one(const KakParams& k, Diagnostics* diag) {
    // H is built once and captured by reference for the frame below.
    const Mat2 H = h_mat();
    return one_gate_layout(
        k, diag,
        [&H](const OnZZ& f, bool pos) -> Products {
            // The sign only changes the u3 side's Rz (-pi/2 when positive, +pi/2 otherwise) and
            // adds Rz(pi) to u4 when negative. For example, f.gamma = -pi/4 gives rz(pi/2) on u3
            // and rz(pi)·u4.
            return {f.u1 * rx_mat(PI) * H, f.u2 * rz_mat(PI / 2),
                    H * rx_mat(PI) * rz_mat(pos ? -PI / 2 : PI / 2) * f.u3, pos ? f.u4 : Mat2(rz_mat(PI) * f.u4)};
        },
        [](GateSeq& out) { out.push_back(gate::cx(Q1, Q0)); });
}

// Two CNOTs realise N(x, 0, y); the frame of the coefficient left out maps
// the input onto it.
GateSeq cnot_two(const KakParams& k, Diagnostics* diag) {
    // Throws invalid_argument when none of beta, alpha, gamma is below the zero bound, before any
    // gate is emitted.
    const TwoGateFrame t = drop_zero_coefficient(k, diag, [&k](Dropped which) -> Products {
        switch (which) {
            case Dropped::Beta: return {k.u1, k.u2 * rz_mat(PI / 2), rz_mat(-PI / 2) * k.u3, k.u4};
            case Dropped::Alpha: return {k.u1 * rz_mat(-PI / 2), k.u2, k.u3, rz_mat(PI / 2) * k.u4};
            default:
                return {k.u1 * rx_mat(PI / 2), k.u2 * rx_mat(PI / 2) * rz_mat(PI / 2),
                        rz_mat(-PI / 2) * rx_mat(-PI / 2) * k.u3, rx_mat(-PI / 2) * k.u4};
        }
    });

    GateSeq out;
    out.reserve(26);
    euler(out, Q0, t.a.a3, std::nullopt, PI);
    euler(out, Q1, t.a.a4);
    out.push_back(gate::cx(Q0, Q1));
    // With t.gamma = 0.3, this gate is rz(-0.6 + pi), about 2.54; the Ry below takes twice
    // t.alpha.
    out.push_back(gate::rz(Q1, -2 * t.gamma + PI));
    emit_ry(out, Q0, t.alpha + t.alpha, false);
    out.push_back(gate::cx(Q0, Q1));
    euler(out, Q0, t.a.a1, -PI / 2);
    euler(out, Q1, t.a.a2, PI / 2);
    return out;
}

// Three CNOTs; exact for any coefficients.
GateSeq cnot_three(const KakParams& k, Diagnostics* diag) {
    // These are the same four products as the `Dropped::Beta` frame of `cnot_two`, so both layouts
    // share the same outer frame.
    const FourAngles a = split_all({k.u1, k.u2 * rz_mat(PI / 2), rz_mat(-PI / 2) * k.u3, k.u4}, diag);

    GateSeq out;
    out.reserve(31);
    euler(out, Q0, a.a3, std::nullopt, PI);
    euler(out, Q1, a.a4);
    out.push_back(gate::cx(Q0, Q1));
    // The three interaction angles enter as -2·gamma + pi/2, -pi/2 + 2·alpha and -2·beta + pi/2;
    // none depends on a coefficient being zero.
    out.push_back(gate::rz(Q1, -2 * k.gamma + PI / 2));
    emit_ry(out, Q0, -PI / 2 + (k.alpha + k.alpha), false);
    out.push_back(gate::cx(Q1, Q0));
    emit_ry(out, Q0, -2 * k.beta + PI / 2, true);
    out.push_back(gate::cx(Q0, Q1));
    euler(out, Q0, a.a1);
    euler(out, Q1, a.a2);
    return out;
}

// Starts from the interaction class of U and falls back to larger layouts when the error exceeds
// the bound.
SynthResult cnot_three_types(const Mat4& U, Diagnostics* diag) {
    return select_template(U, diag, cnot_one, cnot_two, cnot_three);
}

SynthResult cnot_fixed_folded(const Mat4& U, Diagnostics* diag) {
    // No class selection: the three-CNOT layout is always used, and its error is returned even
    // when it exceeds the bound.
    return measured(cnot_three(kak_decompose(U), diag), U);
}

SynthResult cnot_fixed_explicit(const Mat4& U, Diagnostics* diag) {
    const KakParams k = kak_decompose(U);
    // Unlike `cnot_three`, the factors are split with no Rz folded in; the fixed rz(-pi/2) and
    // rz(pi/2) are emitted as separate gates instead.
    const FourAngles a = split_all({k.u1, k.u2, k.u3, k.u4}, diag);

    GateSeq out;
    out.reserve(38);
    explicit_factor(out, Q0, a.a3);
    explicit_factor(out, Q1, a.a4);
    out.push_back(gate::rz(Q0, -PI / 2));
    out.push_back(gate::cx(Q0, Q1));
    out.push_back(gate::rz(Q1, -2 * k.gamma + PI / 2));
    emit_ry(out, Q0, -PI / 2 + (k.alpha + k.alpha), true);
    out.push_back(gate::cx(Q1, Q0));
    emit_ry(out, Q0, -2 * k.beta + PI / 2, true);
    out.push_back(gate::cx(Q0, Q1));
    out.push_back(gate::rz(Q1, PI / 2));
    explicit_factor(out, Q0, a.a1);
    explicit_factor(out, Q1, a.a2);
    return measured(std::move(out), U);
}

// Only the four Y angles vary; every other gate and the CNOT directions are fixed.
Mat4 triple_cnot_matrix(double a, double b, double c, double d) {
    const GateSeq seq = {
        gate::ry(Q1, a),      gate::rz(Q0, -PI / 2), gate::ry(Q0, b),  gate::cx(Q0, Q1),
        gate::rz(Q1, PI),     gate::ry(Q0, PI),      gate::cx(Q1, Q0), gate::ry(Q0, PI),
        gate::cx(Q0, Q1),     gate::rz(Q1, PI / 2),  gate::ry(Q1, c),  gate::ry(Q0, d),
    };
    return seq_matrix4(seq);
}

Mat4 diagonal_phase_matrix(double value, const Mat2& a1, const Mat2& b1, const Mat2& a2, const Mat2& b2) {
    // With three entries e^{iv} and a last entry e^{-3iv}, the product of the diagonal is
    // e^{3iv}·e^{-3iv} = 1 for any v; for v = pi/4, the last entry is e^{-3i·pi/4}.
    const cd e = std::polar(1.0, value);
    Mat4 D = Mat4::Zero();
    D(0, 0) = D(1, 1) = D(2, 2) = e;
    D(3, 3) = std::exp(cd(0, -3 * value));
    // The rightmost factor, a1 ⊗ b1, acts first, then D, then a2 ⊗ b2.
    return (kron2(a2, b2) * D) * kron2(a1, b1);
}

}  // namespace velqor
