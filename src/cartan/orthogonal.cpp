/*
 * Builds fixed gate circuits for real orthogonal two-qubit matrices and chooses between them and
 * the general class selectors. build checks U's class and splits U into two single-qubit factors
 * with so4_to_su2; a determinant -1 input is first multiplied by a column swap. Each kind wraps
 * those factors in fixed single-qubit matrices. lay_out then ZYZ-decomposes both factor products
 * and places them between the kind's head and tail gates. kak_entry checks the input and the gate
 * type, tries the fixed circuit with factor failures reported rather than thrown, and falls back
 * to a general selector when that fails.
 */
#include "orthogonal.hpp"

#include "../core/errors.hpp"
#include "cnot.hpp"
#include "cz_iswap.hpp"
#include "family.hpp"
#include "kak.hpp"
#include "../core/euler.hpp"
#include "../core/gates.hpp"
#include "../core/matrix_tools.hpp"
#include "../core/messages.hpp"
#include "../core/tolerances.hpp"

#include <cmath>
#include <optional>

namespace velqor {

namespace {

constexpr double HALF_PI = PI / 2;

// Permutation matrix that exchanges basis states 2 and 3, so right-multiplying by it swaps columns
// 2 and 3; its determinant is -1.
const Mat4& cnot1() {
    static const Mat4 m = [] {
        Mat4 c = Mat4::Zero();
        c(0, 0) = c(1, 1) = c(2, 3) = c(3, 2) = 1.0;
        return c;
    }();
    return m;
}

using gate::fixed;
using gate::pair;
using gate::rz;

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
                    std::initializer_list<GateOp> tail, bool* bad_factor, Diagnostics* diag) {
    // Both blocks are checked and decomposed in this loop before anything is emitted, so a failure
    // on the second block leaves no partial sequence.
    const Block* parts[2] = {&b1, &b2};
    ZyzAngles angles[2];
    for (int i = 0; i < 2; ++i) {
        if (!is_class2(parts[i]->m, MatClass::Unitary)) {
            if (!bad_factor) throw NonUnitaryFactor(parts[i]->m);
            *bad_factor = true;
            // NaN error with an empty sequence; kak_entry's `<= kSynthBound` test is false for
            // NaN, so this result is never accepted.
            return {NAN, {}};
        }
        angles[i] = zyz_decompose(parts[i]->m, diag);
    }
    OrthoResult r;
    // Head and tail sizes are known exactly; the extra 10 is room for the two Euler blocks with
    // their optional pre and post Z rotations.
    r.seq.reserve(head.size() + tail.size() + 10);
    r.seq.insert(r.seq.end(), head.begin(), head.end());
    for (int i = 0; i < 2; ++i)
        emit_zyz(r.seq, parts[i]->qubit, angles[i].delta, angles[i].gamma, angles[i].sigma, parts[i]->pre,
                 parts[i]->post);
    r.seq.insert(r.seq.end(), tail.begin(), tail.end());
    // The whole laid-out sequence is compared with the caller's U, not with the column-swapped
    // matrix that was factored.
    r.error = mat_error(seq_matrix4(r.seq), U, true);
    return r;
}

// The circuit of `kind`; with bad_factor set, a non-unitary factor product is
// reported there instead of thrown.
OrthoResult build(OrthoKind kind, const Mat4& U, bool* bad_factor, Diagnostics* diag) {
    // is_special_kind both picks the class test and picks which of the two messages is thrown.
    const bool special = is_special_kind(kind);
    if (!is_class4(U, special ? MatClass::SpecialOrthogonal : MatClass::OrdinaryOrthogonal))
        throw std::invalid_argument(special ? msg::kNotSO4 : msg::kNotO4Minus);

    // For a determinant -1 matrix, U * cnot1() has determinant +1 and so passes so4_to_su2's SO(4)
    // test. For example, U = cnot1() itself gives the identity.
    const auto [A, B] = so4_to_su2(special ? U : Mat4(U * cnot1()));
    const Mat2 H = h_mat();
    const double pi = PI;

    switch (kind) {
        case OrthoKind::SpecialCnot:
            return lay_out(U, {rz(0, HALF_PI), fixed(Op::SXDG, 1), pair(Op::CX, 1, 0)},
                           {A, 0, std::nullopt, std::nullopt},
                           {(rz_mat(HALF_PI) * B) * rz_mat(HALF_PI), 1, -pi, std::nullopt},
                           {pair(Op::CX, 1, 0), rz(0, -HALF_PI), fixed(Op::SX, 1)}, bad_factor, diag);
        case OrthoKind::SpecialCz:
            return lay_out(U, {fixed(Op::SXDG, 0), fixed(Op::SXDG, 1), pair(Op::CZ, 1, 0)},
                           {(((rx_mat(-HALF_PI) * rz_mat(-HALF_PI)) * A) * rz_mat(-HALF_PI)) * rx_mat(-HALF_PI), 0,
                            -pi, std::nullopt},
                           {(rz_mat(HALF_PI) * B) * rz_mat(HALF_PI), 1, -pi, std::nullopt},
                           {pair(Op::CZ, 1, 0), fixed(Op::SX, 0), fixed(Op::SX, 1)}, bad_factor, diag);
        case OrthoKind::SpecialIswap:
            return lay_out(U, {fixed(Op::SXDG, 0), fixed(Op::SXDG, 1), pair(Op::ISWAP, 1, 0)},
                           {(H * A) * H, 1, -pi, std::nullopt}, {B, 0, -pi, std::nullopt},
                           {pair(Op::ISWAP, 1, 0), fixed(Op::SX, 0), fixed(Op::SX, 1)}, bad_factor, diag);
        case OrthoKind::OrdinaryCnot:
            return lay_out(U,
                           {rz(0, HALF_PI), fixed(Op::SXDG, 1), pair(Op::CX, 0, 1), pair(Op::CX, 1, 0)},
                           {A, 0, std::nullopt, std::nullopt}, {B, 1, -HALF_PI, HALF_PI},
                           {pair(Op::CX, 1, 0), rz(0, -HALF_PI), fixed(Op::SX, 1)}, bad_factor, diag);
        case OrthoKind::OrdinaryCz:
            return lay_out(U,
                           {rz(1, HALF_PI), fixed(Op::SX, 1), rz(1, HALF_PI), pair(Op::CZ, 0, 1),
                            fixed(Op::SX, 1), fixed(Op::SXDG, 0), pair(Op::CZ, 1, 0)},
                           {(H * A) * H, 0, -HALF_PI, HALF_PI}, {B, 1, std::nullopt, HALF_PI},
                           {pair(Op::CZ, 1, 0), fixed(Op::SX, 1), fixed(Op::SX, 0)}, bad_factor, diag);
        case OrthoKind::OrdinaryIswap:
            return lay_out(U, {fixed(Op::SXDG, 1), fixed(Op::SXDG, 0), pair(Op::ISWAP, 1, 0)},
                           {(rz_mat(HALF_PI) * rx_mat(HALF_PI)) * A, 0, -HALF_PI, std::nullopt},
                           {B * rx_mat(HALF_PI), 1, -HALF_PI, std::nullopt},
                           {pair(Op::ISWAP, 1, 0), fixed(Op::SX, 1), pair(Op::ISWAP, 1, 0), fixed(Op::SX, 1)},
                           bad_factor, diag);
        case OrthoKind::OrdinaryCnotIswap:
            return lay_out(U, {fixed(Op::SXDG, 1), fixed(Op::SXDG, 0), pair(Op::ISWAP, 1, 0)},
                           {A, 0, -HALF_PI, std::nullopt}, {B * rx_mat(HALF_PI), 1, -HALF_PI, HALF_PI},
                           {pair(Op::CX, 1, 0), rz(0, -HALF_PI), fixed(Op::SX, 1)}, bad_factor, diag);
        case OrthoKind::OrdinaryCzIswap:
            return lay_out(U, {fixed(Op::SXDG, 1), fixed(Op::SXDG, 0), pair(Op::ISWAP, 1, 0)},
                           {H * A, 0, -HALF_PI, HALF_PI}, {B * rx_mat(HALF_PI), 1, -HALF_PI, HALF_PI},
                           {pair(Op::CZ, 1, 0), fixed(Op::SX, 1), fixed(Op::SX, 0)}, bad_factor, diag);
    }
    // Reached only for a value outside the enumerators, since every case returns.
    throw std::logic_error("unknown orthogonal circuit kind");
}

OrthoKind kind_for(bool special, TwoQubitType type) {
    switch (type) {
        case TwoQubitType::CNOT: return special ? OrthoKind::SpecialCnot : OrthoKind::OrdinaryCnot;
        case TwoQubitType::CZ: return special ? OrthoKind::SpecialCz : OrthoKind::OrdinaryCz;
        case TwoQubitType::ISWAP: return special ? OrthoKind::SpecialIswap : OrthoKind::OrdinaryIswap;
        // The mixed types have no special kind; kak_entry rejects SO(4) inputs with them before
        // this is called.
        case TwoQubitType::CNOT_ISWAP: return OrthoKind::OrdinaryCnotIswap;
        // Covers CZ_ISWAP; Other never gets here because kak_entry throws for it on orthogonal
        // inputs.
        default: return OrthoKind::OrdinaryCzIswap;
    }
}

// The general class selector serving a gate type.
SynthResult general_selector(const Mat4& U, TwoQubitType type, Diagnostics* diag) {
    switch (type) {
        case TwoQubitType::CNOT:
        case TwoQubitType::CNOT_ISWAP: return cnot_three_types(U, diag);
        case TwoQubitType::CZ:
        case TwoQubitType::CZ_ISWAP: return cz_three_types(U, diag);
        // ISWAP, and Other in principle, though kak_entry rejects Other for every input class
        // before reaching this.
        default: return iswap_three_types(U, diag);
    }
}

}  // namespace

bool is_special_kind(OrthoKind kind) {
    return kind == OrthoKind::SpecialCnot || kind == OrthoKind::SpecialCz || kind == OrthoKind::SpecialIswap;
}

OrthoResult orthogonal_circuit(OrthoKind kind, const Mat4& U, Diagnostics* diag) {
    return build(kind, U, nullptr, diag);
}

EntryResult kak_entry(const Mat4& U, TwoQubitType type, Diagnostics* diag) {
    if (!is_class4(U, MatClass::Unitary)) throw std::invalid_argument(msg::kNotU4);

    // Starts as NaN error on the Orthogonal route; both are overwritten by whichever route serves
    // the call.
    EntryResult out{NAN, {}, EntryRoute::Orthogonal, false};
    const bool special = is_class4(U, MatClass::SpecialOrthogonal);
    // Tested only when not special, so at most one of the two flags is true.
    const bool ordinary = !special && is_class4(U, MatClass::OrdinaryOrthogonal);
    const bool mixed = type == TwoQubitType::CNOT_ISWAP || type == TwoQubitType::CZ_ISWAP;
    // SO(4) inputs accept only the three single-gate types, determinant -1 inputs also the mixed
    // ones, and general unitaries again only the single-gate types.
    if (special && (mixed || type == TwoQubitType::Other))
        throw std::invalid_argument(msg::kTypeForSO4);
    if (ordinary && type == TwoQubitType::Other)
        throw std::invalid_argument(msg::kTypeForO4);
    if (!special && !ordinary && (mixed || type == TwoQubitType::Other))
        throw std::invalid_argument(msg::kTypeForU4);

    bool use_selector = !special && !ordinary;
    if (!use_selector) {
        // The reports of the fixed circuit are kept only with the circuit.
        bool bad_factor = false;
        // A separate collector, created only when the caller passed one, so reports from a dropped
        // circuit can be discarded simply by not merging.
        Diagnostics fixed_diag;
        // Passing &bad_factor turns a non-unitary factor product into a flag instead of a
        // NonUnitaryFactor exception.
        OrthoResult r = build(kind_for(special, type), U, &bad_factor, diag ? &fixed_diag : nullptr);
        if (!bad_factor && r.error <= kSynthBound) {
            out.error = r.error;
            out.seq = std::move(r.seq);
            if (diag) diag->merge(std::move(fixed_diag));
        } else {
            // Taken for a bad factor, an error above kSynthBound, or a NaN error.
            use_selector = true;
        }
    }
    if (use_selector) {
        // The selector writes its reports straight to diag, with no separate collector.
        SynthResult r = general_selector(U, type, diag);
        out.error = r.error;
        out.seq = std::move(r.gates);
        out.route = EntryRoute::GeneralSelector;
    }
    // Evaluated after either route, so a failing selector result for a CNOT request is flagged
    // just as a failing fixed circuit would be.
    out.cnot_rejected = type == TwoQubitType::CNOT && !(out.error <= kSynthBound);
    return out;
}

}  // namespace velqor
