// CZ and iSWAP two-qubit families: circuit layouts and class selectors.
//
// The layouts follow the family convention (family.hpp); the three-step
// iSWAP layout realises SWAP times the KAK matrix.  Reports of the
// single-qubit decompositions go to `diag` when given.
#pragma once

#include "../core/diagnostics.hpp"
#include "../core/types.hpp"
#include "family.hpp"
#include "kak.hpp"

namespace velqor {

// ---- CZ family ----
GateSeq cz_one(const KakParams& k, Diagnostics* diag = nullptr);
GateSeq cz_two(const KakParams& k, Diagnostics* diag = nullptr);
GateSeq cz_three(const KakParams& k, Diagnostics* diag = nullptr);

SynthResult cz_three_types(const Mat4& U, Diagnostics* diag = nullptr);

// ---- iSWAP family ----
GateSeq iswap_one(const KakParams& k, Diagnostics* diag = nullptr);
GateSeq iswap_two(const KakParams& k, Diagnostics* diag = nullptr);
GateSeq iswap_three(const KakParams& k, Diagnostics* diag = nullptr);

SynthResult iswap_three_types(const Mat4& U, Diagnostics* diag = nullptr);

// Fixed three-iSWAP syntheses of any 4x4 unitary: the sx form (the three-step
// layout for SWAP . U) and the h form.
SynthResult iswap_fixed_sx(const Mat4& U, Diagnostics* diag = nullptr);
SynthResult iswap_fixed_h(const Mat4& U, Diagnostics* diag = nullptr);

// (A2 (x) B2) iSWAP (A1 (x) B1) for four 2x2 factors.
Mat4 one_iswap_matrix(const Mat2& a1, const Mat2& b1, const Mat2& a2, const Mat2& b2);

}  // namespace velqor
