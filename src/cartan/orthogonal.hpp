// Circuits for real orthogonal two-qubit inputs and the two-qubit synthesis
// entry that chooses between them and the general class selectors.
#pragma once

#include "../core/diagnostics.hpp"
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

struct OrthoResult {
    double error;  // distance of the circuit's matrix from U, phase ignored
    GateSeq seq;
};

// Builds the circuit of `kind` for the 4x4 matrix U.  Throws
// std::invalid_argument(msg::kNotSO4 / msg::kNotO4Minus) when U fails the
// class test of the kind, NonUnitaryFactor (core/errors.hpp) for a factor
// product that is not unitary.
OrthoResult orthogonal_circuit(OrthoKind kind, const Mat4& U, Diagnostics* diag = nullptr);

// Gate types accepted by the entry; Other stands for any other string.
enum class TwoQubitType { CNOT, CZ, ISWAP, CNOT_ISWAP, CZ_ISWAP, Other };

// Which routine served an entry call.
enum class EntryRoute { Orthogonal, GeneralSelector };

struct EntryResult {
    double error;
    GateSeq seq;
    EntryRoute route;
    // True for a "CNOT" request whose error is not within kSynthBound (NaN
    // included): the caller raises its "kak error:" value error.
    bool cnot_rejected;
};

// The two-qubit synthesis entry for a 4x4 matrix.  Throws
// std::invalid_argument with the entry's messages for a non-unitary input and
// for a gate type that the input's class does not accept.
//
// Orthogonal inputs go to the fixed circuit of the requested type; when that
// circuit misses kSynthBound (the class tests admit matrices that are orthogonal
// only to within 1e-4, which the fixed circuits cannot represent), the input
// is synthesised by the general selector of the same two-qubit gate instead
// ("CNOT-ISWAP" by the CNOT selector, "CZ-ISWAP" by the CZ selector).
//
// Safe to call from any thread: the call keeps no state.  The reports of the
// single-qubit decompositions of the circuit returned go to `diag` when one
// is given (one object per concurrent call); those of a circuit tried and
// dropped are not reported.
EntryResult kak_entry(const Mat4& U, TwoQubitType type, Diagnostics* diag = nullptr);

}  // namespace velqor
