// CZ family: one-, two- and three-CZ layouts and the class selector.

#include "blocks.hpp"
#include "cz_iswap.hpp"

namespace velqor {

using namespace blocks;

// One CZ realises exp(+-i pi/4 ZZ); the sign of the interaction picks the
// frame.
GateSeq cz_one(const KakParams& k, Diagnostics* diag) {
    return one_gate_layout(
        k, diag,
        [](const OnZZ& f, bool pos) -> Products {
            return {f.u1 * rx_mat(PI), f.u2 * rz_mat(PI / 2), rx_mat(PI) * rz_mat(pos ? -PI / 2 : PI / 2) * f.u3,
                    pos ? f.u4 : Mat2(rz_mat(PI) * f.u4)};
        },
        [](GateSeq& out) { out.push_back(gate::pair(Op::CZ, Q1, Q0)); });
}

// Two CZ gates around the core K(x, y); the frame of the coefficient left out
// maps N onto it.
GateSeq cz_two(const KakParams& k, Diagnostics* diag) {
    const Mat2 H = h_mat();
    const TwoGateFrame t = drop_zero_coefficient(k, diag, [&k, &H](Dropped which) -> Products {
        switch (which) {
            case Dropped::Beta:
                return {k.u1 * rz_mat(-PI / 2), k.u2 * rz_mat(PI) * H, rz_mat(PI / 2) * k.u3, H * k.u4};
            case Dropped::Alpha:
                return {k.u1 * rz_mat(-PI), k.u2 * rz_mat(PI / 2) * H, rz_mat(PI) * k.u3, H * rz_mat(PI / 2) * k.u4};
            default:
                return {k.u1 * rx_mat(PI / 2) * rz_mat(-PI / 2), k.u2 * rx_mat(PI / 2) * rz_mat(PI) * H,
                        rz_mat(PI / 2) * rx_mat(-PI / 2) * k.u3, H * rx_mat(-PI / 2) * k.u4};
        }
    });

    GateSeq out;
    out.reserve(28);
    euler(out, Q0, t.a.a3);
    euler(out, Q1, t.a.a4, std::nullopt, PI / 2);
    out.push_back(gate::pair(Op::CZ, Q1, Q0));
    out.push_back(gate::fixed(Op::SX, Q1));
    out.push_back(gate::rz(Q1, -2 * t.gamma));
    out.push_back(gate::fixed(Op::SX, Q1));
    emit_ry(out, Q0, 2 * t.alpha, false);
    out.push_back(gate::pair(Op::CZ, Q1, Q0));
    euler(out, Q0, t.a.a1);
    euler(out, Q1, t.a.a2, PI / 2);
    return out;
}

// Three CZ gates; exact for any coefficients.
GateSeq cz_three(const KakParams& k, Diagnostics* diag) {
    const Mat2 H = h_mat();
    const FourAngles a = split_all({k.u1, k.u2 * rz_mat(PI / 2) * H, rz_mat(-PI / 2) * k.u3, H * k.u4}, diag);

    GateSeq out;
    out.reserve(33);
    euler(out, Q0, a.a3, std::nullopt, PI);
    euler(out, Q1, a.a4, std::nullopt, PI / 2);
    out.push_back(gate::pair(Op::CZ, Q1, Q0));
    out.push_back(gate::fixed(Op::SX, Q1));
    out.push_back(gate::rz(Q1, -2 * k.gamma - PI / 2));
    emit_ry(out, Q0, -PI + 2 * k.alpha, false);
    out.push_back(gate::pair(Op::CZ, Q0, Q1));
    emit_ry(out, Q0, -2 * k.beta + PI, true);
    out.push_back(gate::fixed(Op::SX, Q1));
    out.push_back(gate::pair(Op::CZ, Q1, Q0));
    euler(out, Q0, a.a1);
    euler(out, Q1, a.a2, PI / 2);
    return out;
}

SynthResult cz_three_types(const Mat4& U, Diagnostics* diag) {
    return select_template(U, diag, cz_one, cz_two, cz_three);
}

}  // namespace velqor
