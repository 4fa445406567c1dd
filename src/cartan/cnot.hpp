// CNOT two-qubit family: the one-, two- and three-CNOT layouts, the class
// selector, the two fixed three-CNOT syntheses and two test matrices.
//
// The layouts follow the family convention (family.hpp); reports of the
// single-qubit decompositions go to `diag` when given.
#pragma once

#include "../core/diagnostics.hpp"
#include "../core/types.hpp"
#include "family.hpp"
#include "kak.hpp"

namespace velqor {

GateSeq cnot_one(const KakParams& k, Diagnostics* diag = nullptr);
GateSeq cnot_two(const KakParams& k, Diagnostics* diag = nullptr);
GateSeq cnot_three(const KakParams& k, Diagnostics* diag = nullptr);

// Class selector: at most three CNOTs, by the interaction class of U.
SynthResult cnot_three_types(const Mat4& U, Diagnostics* diag = nullptr);

// Three CNOTs for every input: the folded layout (31 gates) and the form
// with every local factor and fixed rotation written out (38 gates).
SynthResult cnot_fixed_folded(const Mat4& U, Diagnostics* diag = nullptr);
SynthResult cnot_fixed_explicit(const Mat4& U, Diagnostics* diag = nullptr);

// Matrix of the fixed twelve-gate circuit with Y angles a, b, c, d.
Mat4 triple_cnot_matrix(double a, double b, double c, double d);

// (A2 (x) B2) diag(e^{iv}, e^{iv}, e^{iv}, e^{-3iv}) (A1 (x) B1).
Mat4 diagonal_phase_matrix(double value, const Mat2& a1, const Mat2& b1, const Mat2& a2, const Mat2& b2);

}  // namespace velqor
