// iSWAP family: circuits with one, two and three CNOT-class steps built from
// iSWAP gates, the class selector and the two fixed three-iSWAP syntheses.

#include "blocks.hpp"
#include "cz_iswap.hpp"

namespace velqor {

using namespace blocks;

namespace {

// The factor angles of the three-step layout, shared by its sx and h forms.
FourAngles three_step_frames(const KakParams& k, Diagnostics* diag) {
    const Mat2 H = h_mat();
    return split_all({k.u1, k.u2 * rz_mat(PI / 2) * H, rz_mat(-PI) * k.u3, rz_mat(-PI / 2) * H * k.u4}, diag);
}

// The three-step layout for U itself: it is laid out for SWAP . U, whatever
// the coefficients of that product (it is exact for all of them).
GateSeq three_for(const Mat4& U, Diagnostics* diag) { return iswap_three(kak_decompose(swap_rows(U)), diag); }

}  // namespace

// One CNOT-class step from two iSWAP gates with an sx between them.
GateSeq iswap_one(const KakParams& k, Diagnostics* diag) {
    const Mat2 H = h_mat();
    return one_gate_layout(
        k, diag,
        [&H](const OnZZ& f, bool pos) -> Products {
            return {f.u1 * rx_mat(-PI / 2) * H, f.u2 * rz_mat(PI / 2),
                    rx_mat(PI / 2) * rz_mat(pos ? -PI / 2 : PI / 2) * f.u3, rz_mat(pos ? -PI / 2 : PI / 2) * f.u4};
        },
        [](GateSeq& out) {
            out.push_back(gate::pair(Op::ISWAP, Q1, Q0));
            out.push_back(gate::fixed(Op::SX, Q1));
            out.push_back(gate::pair(Op::ISWAP, Q1, Q0));
        });
}

// Two CNOT-class steps; the coefficient left out is dropped.
GateSeq iswap_two(const KakParams& k, Diagnostics* diag) {
    const Mat2 H = h_mat();
    const TwoGateFrame t = drop_zero_coefficient(k, diag, [&k, &H](Dropped which) -> Products {
        switch (which) {
            case Dropped::Beta: return {k.u1, k.u2 * rz_mat(PI) * H, rz_mat(-PI / 2) * k.u3, H * k.u4};
            case Dropped::Alpha:
                return {k.u1 * rz_mat(-PI / 2), k.u2 * rz_mat(PI / 2) * H, k.u3, H * rz_mat(PI / 2) * k.u4};
            default:
                return {k.u1 * rx_mat(PI / 2), k.u2 * rx_mat(PI / 2) * rz_mat(PI) * H,
                        rz_mat(-PI / 2) * rx_mat(-PI / 2) * k.u3, H * rx_mat(-PI / 2) * k.u4};
        }
    });

    GateSeq out;
    out.reserve(28);
    euler(out, Q0, t.a.a3, std::nullopt, PI / 2);
    euler(out, Q1, t.a.a4);
    out.push_back(gate::pair(Op::ISWAP, Q1, Q0));
    out.push_back(gate::fixed(Op::SX, Q0));
    out.push_back(gate::rz(Q0, -2 * t.gamma));
    out.push_back(gate::fixed(Op::SX, Q0));
    emit_ry(out, Q1, 2 * t.alpha, false);
    out.push_back(gate::pair(Op::ISWAP, Q1, Q0));
    euler(out, Q0, t.a.a1, -PI);
    euler(out, Q1, t.a.a2);
    return out;
}

// Three CNOT-class steps realising SWAP (u1 (x) u2) N (u3 (x) u4); exact for
// any coefficients.
GateSeq iswap_three(const KakParams& k, Diagnostics* diag) {
    const FourAngles a = three_step_frames(k, diag);

    GateSeq out;
    out.reserve(33);
    euler(out, Q0, a.a3, std::nullopt, PI);
    euler(out, Q1, a.a4, std::nullopt, PI / 2);
    out.push_back(gate::pair(Op::ISWAP, Q1, Q0));
    out.push_back(gate::fixed(Op::SX, Q0));
    out.push_back(gate::rz(Q0, -2 * k.gamma + PI));
    emit_ry(out, Q1, -PI + 2 * k.alpha, false);
    out.push_back(gate::pair(Op::ISWAP, Q1, Q0));
    out.push_back(gate::fixed(Op::SX, Q1));
    out.push_back(gate::rz(Q0, PI / 2));
    out.push_back(gate::fixed(Op::SX, Q0));
    out.push_back(gate::rz(Q0, 2 * k.beta));
    out.push_back(gate::fixed(Op::SX, Q0));
    out.push_back(gate::pair(Op::ISWAP, Q1, Q0));
    euler(out, Q1, a.a1, -PI / 2);
    euler(out, Q0, a.a2);
    return out;
}

SynthResult iswap_three_types(const Mat4& U, Diagnostics* diag) {
    return select_template(U, diag, iswap_one, iswap_two,
                           [&U](const KakParams&, Diagnostics* d) { return three_for(U, d); });
}

SynthResult iswap_fixed_sx(const Mat4& U, Diagnostics* diag) { return measured(three_for(U, diag), U); }

SynthResult iswap_fixed_h(const Mat4& U, Diagnostics* diag) {
    const KakParams k = kak_decompose(swap_rows(U));
    const FourAngles a = three_step_frames(k, diag);

    GateSeq out;
    out.reserve(40);
    euler(out, Q0, a.a3);
    euler(out, Q1, a.a4);
    out.push_back(gate::pair(Op::ISWAP, Q0, Q1));
    out.push_back(gate::fixed(Op::H, Q0));
    out.push_back(gate::rz(Q0, -2 * k.gamma + PI / 2));
    out.push_back(gate::rz(Q0, -PI / 2));
    emit_ry(out, Q1, -PI / 2 + 2 * k.alpha, true);
    out.push_back(gate::fixed(Op::H, Q1));
    out.push_back(gate::rz(Q1, -PI / 2));
    out.push_back(gate::pair(Op::ISWAP, Q0, Q1));
    out.push_back(gate::fixed(Op::H, Q1));
    out.push_back(gate::rz(Q1, -PI / 2));
    out.push_back(gate::fixed(Op::H, Q0));
    emit_ry(out, Q0, -2 * k.beta + PI / 2, true);
    out.push_back(gate::rz(Q0, -PI / 2));
    out.push_back(gate::pair(Op::ISWAP, Q0, Q1));
    euler(out, Q1, a.a1);
    euler(out, Q0, a.a2);
    return measured(std::move(out), U);
}

Mat4 one_iswap_matrix(const Mat2& a1, const Mat2& b1, const Mat2& a2, const Mat2& b2) {
    Mat4 iswap = Mat4::Identity();
    apply_2q(iswap, Op::ISWAP, 2, 1);
    return kron2(a2, b2) * iswap * kron2(a1, b1);
}

}  // namespace velqor
