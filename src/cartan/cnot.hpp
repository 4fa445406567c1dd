// CNOT two-qubit family: the one-, two- and three-CNOT templates, the class
// selector, the two fixed three-CNOT syntheses and two test matrices.
//
// Every template takes the seven KAK values (u1, u2, u3, u4, alpha, beta,
// gamma) and returns the gate list of a circuit whose matrix is
// (u1 (x) u2) N(alpha, beta, gamma) (u3 (x) u4) up to a global phase.  A
// template checks the class of its coefficients first and throws
// std::invalid_argument with its fixed message; the matching *_check performs
// that check alone, so a binding can refuse a call before converting the
// factor matrices.  A factor product that is not unitary raises
// NonUnitaryFactor (orthogonal.hpp).
#pragma once

#include "../core/types.hpp"

namespace velqor {

struct SynthResult;

void one_cnot_check(double alpha, double beta, double gamma);
void two_cnot_check(double alpha, double beta, double gamma);
void three_cnot_check(double alpha, double beta, double gamma);

GateSeq one_cnot_seq(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                     double alpha, double beta, double gamma);
GateSeq two_cnot_seq(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                     double alpha, double beta, double gamma);
GateSeq three_cnot_seq(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                       double alpha, double beta, double gamma);

// Class selector: at most three CNOTs, by the interaction class of U.
SynthResult cnot_three_types(const Mat4& U);

// Three CNOTs for every input: the folded template (31 gates) and the form
// with every local factor and fixed rotation written out (38 gates).
SynthResult cnot_fixed_folded(const Mat4& U);
SynthResult cnot_fixed_explicit(const Mat4& U);

// Matrix of the fixed twelve-gate circuit with Y angles a, b, c, d.
Mat4 triple_cnot_matrix(double a, double b, double c, double d);

// (A2 (x) B2) diag(e^{iv}, e^{iv}, e^{iv}, e^{-3iv}) (A1 (x) B1).
Mat4 diagonal_phase_matrix(double value, const Mat2& a1, const Mat2& b1, const Mat2& a2, const Mat2& b2);

}  // namespace velqor
