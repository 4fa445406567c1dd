// Circuits for real orthogonal two-qubit inputs and the two-qubit synthesis
// entry that chooses between them and the general class selectors.
#pragma once

#include "../core/types.hpp"

#include <stdexcept>

namespace velqor {

// The eight fixed orthogonal-input circuits.  The Special* kinds take a matrix
// of SO(4); the Ordinary* kinds a real orthogonal matrix of determinant -1.
enum class OrthoKind {
    SpecialCnot,        // 2 cx
    SpecialCz,          // 2 cz
    SpecialIswap,       // 2 iswap
    OrdinaryCnot,       // 3 cx
    OrdinaryCz,         // 3 cz
    OrdinaryIswap,      // 3 iswap
    OrdinaryCnotIswap,  // 1 iswap + 1 cx
    OrdinaryCzIswap,    // 1 iswap + 1 cz
};

bool is_special_kind(OrthoKind kind);

// Refusal messages of the two input classes.
extern const char* const MSG_NOT_SO4;        // "Input matrix must be belongs to SO(4)"
extern const char* const MSG_NOT_O4_MINUS;   // the determinant -1 counterpart

struct OrthoResult {
    double error;  // distance of the circuit's matrix from U, phase ignored
    GateSeq seq;
};

// Builds the circuit of `kind` for the 4x4 matrix U.  Throws
// std::invalid_argument(MSG_NOT_SO4 / MSG_NOT_O4_MINUS) when U fails the
// class test of the kind, NonUnitaryFactor (blocks.hpp).
OrthoResult orthogonal_circuit(OrthoKind kind, const Mat4& U);

// Gate types accepted by the entry; Other stands for any other string.
enum class TwoQubitType { CNOT, CZ, ISWAP, CNOT_ISWAP, CZ_ISWAP, Other };

// Which routine served an entry call.
enum class EntryRoute { Orthogonal, GeneralSelector };

struct EntryResult {
    double error;
    GateSeq seq;
    EntryRoute route;
    // True for a "CNOT" request whose error is not within 1e-5 (NaN
    // included): the caller raises its "kak error:" value error.
    bool cnot_rejected;
};

// The two-qubit synthesis entry for a 4x4 matrix.  Throws
// std::invalid_argument with the entry's messages for a non-unitary input and
// for a gate type that the input's class does not accept.
//
// Orthogonal inputs go to the fixed circuit of the requested type; when that
// circuit misses 1e-5 (the class tests admit matrices that are orthogonal
// only to within 1e-4, which the fixed circuits cannot represent), the input
// is synthesised by the general selector of the same two-qubit gate instead
// ("CNOT-ISWAP" by the CNOT selector, "CZ-ISWAP" by the CZ selector).
EntryResult kak_entry(const Mat4& U, TwoQubitType type);

}  // namespace velqor
