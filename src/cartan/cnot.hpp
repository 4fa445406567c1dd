// CNOT two-qubit family: the one-, two- and three-CNOT layouts, the class
// selector, the two fixed three-CNOT syntheses and two test matrices.
//
// The layouts have the family signature LayoutFn (family.hpp): the seven KAK
// values in, the gate list of (u1 (x) u2) N(alpha, beta, gamma) (u3 (x) u4) out,
// up to a global phase.  They do not check the class of the coefficients; a
// caller that cannot be sure of it calls require_class first.
#pragma once

#include "../core/types.hpp"
#include "family.hpp"

namespace velqor {

LayoutFn cnot_one, cnot_two, cnot_three;

// Class selector: at most three CNOTs, by the interaction class of U.
SynthResult cnot_three_types(const Mat4& U);

// Three CNOTs for every input: the folded layout (31 gates) and the form
// with every local factor and fixed rotation written out (38 gates).
SynthResult cnot_fixed_folded(const Mat4& U);
SynthResult cnot_fixed_explicit(const Mat4& U);

// Matrix of the fixed twelve-gate circuit with Y angles a, b, c, d.
Mat4 triple_cnot_matrix(double a, double b, double c, double d);

// (A2 (x) B2) diag(e^{iv}, e^{iv}, e^{iv}, e^{-3iv}) (A1 (x) B1).
Mat4 diagonal_phase_matrix(double value, const Mat2& a1, const Mat2& b1, const Mat2& a2, const Mat2& b2);

}  // namespace velqor
