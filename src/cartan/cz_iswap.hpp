// CZ and iSWAP two-qubit families: circuit templates and class selectors.
//
// Every builder takes the seven KAK values (u1, u2, u3, u4, alpha, beta,
// gamma) and returns the gate list of a circuit whose matrix equals
// (u1 (x) u2) N(alpha, beta, gamma) (u3 (x) u4) up to a global phase (the
// three-step iSWAP template realises SWAP times that matrix).  Builders check
// the class of their coefficients first and throw std::invalid_argument with
// the fixed message of the template; the matching *_check function performs
// that check alone, so a binding can refuse a call before converting the
// factor matrices.
#pragma once

#include "../core/types.hpp"

namespace velqor {

struct SynthResult;

// ---- CZ family ----
void one_cz_check(double alpha, double beta, double gamma);
void two_cz_check(double alpha, double beta, double gamma);
void three_cz_check(double alpha, double beta, double gamma);

GateSeq one_cz_seq(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                   double alpha, double beta, double gamma);
GateSeq two_cz_seq(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                   double alpha, double beta, double gamma);
GateSeq three_cz_seq(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                     double alpha, double beta, double gamma);

SynthResult cz_three_types(const Mat4& U);

// ---- iSWAP family ----
void one_iswap_check(double alpha, double beta, double gamma);
void two_iswap_check(double alpha, double beta, double gamma);
void three_iswap_check(double alpha, double beta, double gamma);

GateSeq one_iswap_seq(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                      double alpha, double beta, double gamma);
GateSeq two_iswap_seq(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                      double alpha, double beta, double gamma);
// Checked three-step template (refuses a coefficient below 1e-5).
GateSeq three_iswap_seq(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4,
                        double alpha, double beta, double gamma);

SynthResult iswap_three_types(const Mat4& U);

// Fixed three-iSWAP syntheses of any 4x4 unitary: the sx form (the three-step
// template without its check) and the h form.
SynthResult iswap_fixed_sx(const Mat4& U);
SynthResult iswap_fixed_h(const Mat4& U);

// (A2 (x) B2) iSWAP (A1 (x) B1) for four 2x2 factors.
Mat4 one_iswap_matrix(const Mat2& a1, const Mat2& b1, const Mat2& a2, const Mat2& b2);

}  // namespace velqor
