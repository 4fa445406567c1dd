#include "orthogonal.hpp"

#include "blocks.hpp"
#include "cnot.hpp"
#include "cz_iswap.hpp"
#include "family.hpp"
#include "kak.hpp"
#include "../core/euler.hpp"
#include "../core/gates.hpp"
#include "../core/matrix_tools.hpp"

#include <cmath>
#include <optional>

namespace velqor {

const char* const MSG_NOT_SO4 = "Input matrix must be belongs to SO(4)";
const char* const MSG_NOT_O4_MINUS = "Input matrix must be belongs to O(4) with determinant -1";

namespace {

constexpr double HALF_PI = PI / 2;
constexpr double ENTRY_BOUND = 1e-5;

const Mat4& cnot1() {
    static const Mat4 m = [] {
        Mat4 c = Mat4::Zero();
        c(0, 0) = c(1, 1) = c(2, 3) = c(3, 2) = 1.0;
        return c;
    }();
    return m;
}

GateOp one(Op op, int q, double theta = 0.0) {
    GateOp g{op, q};
    g.theta = theta;
    return g;
}
GateOp two(Op op, int a, int b) { return GateOp{op, a, b}; }

// One factor product and the Z angles around its Euler block.
struct Block {
    Mat2 m;
    int qubit;
    std::optional<double> pre, post;
};

// Builds the circuit: `head` gates, the two Euler blocks (decomposed in the
// given order, the first block first), then `tail`.  Every factor product is
// decomposed before any gate is laid out.
OrthoResult lay_out(const Mat4& U, std::initializer_list<GateOp> head, const Block& b1, const Block& b2,
                    std::initializer_list<GateOp> tail, bool* bad_factor) {
    const Block* parts[2] = {&b1, &b2};
    ZyzAngles angles[2];
    for (int i = 0; i < 2; ++i) {
        if (!is_class2(parts[i]->m, MatClass::Unitary)) {
            if (!bad_factor) throw NonUnitaryFactor(parts[i]->m);
            *bad_factor = true;
            return {NAN, {}};
        }
        angles[i] = zyz_decompose(parts[i]->m);
    }
    OrthoResult r;
    r.seq.reserve(head.size() + tail.size() + 10);
    r.seq.insert(r.seq.end(), head.begin(), head.end());
    for (int i = 0; i < 2; ++i)
        emit_zyz(r.seq, parts[i]->qubit, angles[i].delta, angles[i].gamma, angles[i].sigma, parts[i]->pre,
                 parts[i]->post);
    r.seq.insert(r.seq.end(), tail.begin(), tail.end());
    r.error = mat_error(seq_matrix4(r.seq), U, true);
    return r;
}

// The circuit of `kind`; with bad_factor set, a non-unitary factor product is
// reported there instead of thrown.
OrthoResult build(OrthoKind kind, const Mat4& U, bool* bad_factor) {
    const bool special = is_special_kind(kind);
    if (!is_class4(U, special ? MatClass::SpecialOrthogonal : MatClass::OrdinaryOrthogonal))
        throw std::invalid_argument(special ? MSG_NOT_SO4 : MSG_NOT_O4_MINUS);

    const auto [A, B] = so4_to_su2(special ? U : Mat4(U * cnot1()));
    const Mat2 H = h_mat();
    const double pi = PI;

    switch (kind) {
        case OrthoKind::SpecialCnot:
            return lay_out(U, {one(Op::RZ, 0, HALF_PI), one(Op::SXDG, 1), two(Op::CX, 1, 0)},
                           {A, 0, std::nullopt, std::nullopt},
                           {(rz_mat(HALF_PI) * B) * rz_mat(HALF_PI), 1, -pi, std::nullopt},
                           {two(Op::CX, 1, 0), one(Op::RZ, 0, -HALF_PI), one(Op::SX, 1)}, bad_factor);
        case OrthoKind::SpecialCz:
            return lay_out(U, {one(Op::SXDG, 0), one(Op::SXDG, 1), two(Op::CZ, 1, 0)},
                           {(((rx_mat(-HALF_PI) * rz_mat(-HALF_PI)) * A) * rz_mat(-HALF_PI)) * rx_mat(-HALF_PI), 0,
                            -pi, std::nullopt},
                           {(rz_mat(HALF_PI) * B) * rz_mat(HALF_PI), 1, -pi, std::nullopt},
                           {two(Op::CZ, 1, 0), one(Op::SX, 0), one(Op::SX, 1)}, bad_factor);
        case OrthoKind::SpecialIswap:
            return lay_out(U, {one(Op::SXDG, 0), one(Op::SXDG, 1), two(Op::ISWAP, 1, 0)},
                           {(H * A) * H, 1, -pi, std::nullopt}, {B, 0, -pi, std::nullopt},
                           {two(Op::ISWAP, 1, 0), one(Op::SX, 0), one(Op::SX, 1)}, bad_factor);
        case OrthoKind::OrdinaryCnot:
            return lay_out(U,
                           {one(Op::RZ, 0, HALF_PI), one(Op::SXDG, 1), two(Op::CX, 0, 1), two(Op::CX, 1, 0)},
                           {A, 0, std::nullopt, std::nullopt}, {B, 1, -HALF_PI, HALF_PI},
                           {two(Op::CX, 1, 0), one(Op::RZ, 0, -HALF_PI), one(Op::SX, 1)}, bad_factor);
        case OrthoKind::OrdinaryCz:
            return lay_out(U,
                           {one(Op::RZ, 1, HALF_PI), one(Op::SX, 1), one(Op::RZ, 1, HALF_PI), two(Op::CZ, 0, 1),
                            one(Op::SX, 1), one(Op::SXDG, 0), two(Op::CZ, 1, 0)},
                           {(H * A) * H, 0, -HALF_PI, HALF_PI}, {B, 1, std::nullopt, HALF_PI},
                           {two(Op::CZ, 1, 0), one(Op::SX, 1), one(Op::SX, 0)}, bad_factor);
        case OrthoKind::OrdinaryIswap:
            return lay_out(U, {one(Op::SXDG, 1), one(Op::SXDG, 0), two(Op::ISWAP, 1, 0)},
                           {(rz_mat(HALF_PI) * rx_mat(HALF_PI)) * A, 0, -HALF_PI, std::nullopt},
                           {B * rx_mat(HALF_PI), 1, -HALF_PI, std::nullopt},
                           {two(Op::ISWAP, 1, 0), one(Op::SX, 1), two(Op::ISWAP, 1, 0), one(Op::SX, 1)},
                           bad_factor);
        case OrthoKind::OrdinaryCnotIswap:
            return lay_out(U, {one(Op::SXDG, 1), one(Op::SXDG, 0), two(Op::ISWAP, 1, 0)},
                           {A, 0, -HALF_PI, std::nullopt}, {B * rx_mat(HALF_PI), 1, -HALF_PI, HALF_PI},
                           {two(Op::CX, 1, 0), one(Op::RZ, 0, -HALF_PI), one(Op::SX, 1)}, bad_factor);
        case OrthoKind::OrdinaryCzIswap:
            return lay_out(U, {one(Op::SXDG, 1), one(Op::SXDG, 0), two(Op::ISWAP, 1, 0)},
                           {H * A, 0, -HALF_PI, HALF_PI}, {B * rx_mat(HALF_PI), 1, -HALF_PI, HALF_PI},
                           {two(Op::CZ, 1, 0), one(Op::SX, 1), one(Op::SX, 0)}, bad_factor);
    }
    throw std::logic_error("unknown orthogonal circuit kind");
}

OrthoKind kind_for(bool special, TwoQubitType type) {
    switch (type) {
        case TwoQubitType::CNOT: return special ? OrthoKind::SpecialCnot : OrthoKind::OrdinaryCnot;
        case TwoQubitType::CZ: return special ? OrthoKind::SpecialCz : OrthoKind::OrdinaryCz;
        case TwoQubitType::ISWAP: return special ? OrthoKind::SpecialIswap : OrthoKind::OrdinaryIswap;
        case TwoQubitType::CNOT_ISWAP: return OrthoKind::OrdinaryCnotIswap;
        default: return OrthoKind::OrdinaryCzIswap;
    }
}

// The general class selector serving a gate type.
SynthResult general_selector(const Mat4& U, TwoQubitType type) {
    switch (type) {
        case TwoQubitType::CNOT:
        case TwoQubitType::CNOT_ISWAP: return cnot_three_types(U);
        case TwoQubitType::CZ:
        case TwoQubitType::CZ_ISWAP: return cz_three_types(U);
        default: return iswap_three_types(U);
    }
}

}  // namespace

bool is_special_kind(OrthoKind kind) {
    return kind == OrthoKind::SpecialCnot || kind == OrthoKind::SpecialCz || kind == OrthoKind::SpecialIswap;
}

OrthoResult orthogonal_circuit(OrthoKind kind, const Mat4& U) { return build(kind, U, nullptr); }

EntryResult kak_entry(const Mat4& U, TwoQubitType type) {
    if (!is_class4(U, MatClass::Unitary)) throw std::invalid_argument("Input matrix must be belongs to U(4)");

    EntryResult out{NAN, {}, EntryRoute::Orthogonal, false};
    const bool special = is_class4(U, MatClass::SpecialOrthogonal);
    const bool ordinary = !special && is_class4(U, MatClass::OrdinaryOrthogonal);
    const bool mixed = type == TwoQubitType::CNOT_ISWAP || type == TwoQubitType::CZ_ISWAP;
    if (special && (mixed || type == TwoQubitType::Other))
        throw std::invalid_argument("for SO(4), two_qubit_gate_type must be CNOT, CZ or ISWAP");
    if (ordinary && type == TwoQubitType::Other)
        throw std::invalid_argument("for O(4), two_qubit_gate_type must be CNOT, CZ, ISWAP or CNOT-ISWAP or CZ-ISWAP");
    if (!special && !ordinary && (mixed || type == TwoQubitType::Other))
        throw std::invalid_argument("for U(4), two_qubit_gate_type must be CNOT, CZ or ISWAP");

    bool use_selector = !special && !ordinary;
    if (!use_selector) {
        bool bad_factor = false;
        OrthoResult r = build(kind_for(special, type), U, &bad_factor);
        if (!bad_factor && r.error <= ENTRY_BOUND) {
            out.error = r.error;
            out.seq = std::move(r.seq);
        } else {
            // The fixed circuit cannot represent this input: whatever its ZYZ
            // self-checks reported belongs to a circuit that is dropped.
            take_zyz_failures();
            use_selector = true;
        }
    }
    if (use_selector) {
        SynthResult r = general_selector(U, type);
        out.error = r.error;
        out.seq = std::move(r.gates);
        out.route = EntryRoute::GeneralSelector;
    }
    out.cnot_rejected = type == TwoQubitType::CNOT && !(out.error <= ENTRY_BOUND);
    return out;
}

}  // namespace velqor
