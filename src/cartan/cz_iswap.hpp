// CZ and iSWAP two-qubit families: circuit layouts and class selectors.
//
// The layouts have the family signature LayoutFn (family.hpp): the seven KAK
// values in, the gate list of (u1 (x) u2) N(alpha, beta, gamma) (u3 (x) u4) out,
// up to a global phase (the three-step iSWAP layout realises SWAP times that
// matrix).  They do not check the class of the coefficients; a caller that
// cannot be sure of it calls require_class first.
#pragma once

#include "../core/types.hpp"
#include "family.hpp"

namespace velqor {

// ---- CZ family ----
LayoutFn cz_one, cz_two, cz_three;

SynthResult cz_three_types(const Mat4& U);

// ---- iSWAP family ----
LayoutFn iswap_one, iswap_two, iswap_three;

SynthResult iswap_three_types(const Mat4& U);

// Fixed three-iSWAP syntheses of any 4x4 unitary: the sx form (the three-step
// layout for SWAP . U) and the h form.
SynthResult iswap_fixed_sx(const Mat4& U);
SynthResult iswap_fixed_h(const Mat4& U);

// (A2 (x) B2) iSWAP (A1 (x) B1) for four 2x2 factors.
Mat4 one_iswap_matrix(const Mat2& a1, const Mat2& b1, const Mat2& a2, const Mat2& b2);

}  // namespace velqor
