// The template mechanism shared by the CNOT, CZ and iSWAP circuit families:
// the interaction-class rule, the layout signature, the result pair and the
// class selector.
//
// A family supplies three layouts (one, two and three two-qubit gates), each a
// Layout: the seven KAK values in, a gate list out.  The selector splits U,
// classifies (alpha, beta, gamma), lays out the circuit of the class, measures
// it against U and, when it misses the synthesis bound, retries with the next
// larger layout.
#pragma once

#include "../core/gates.hpp"
#include "../core/types.hpp"
#include "kak.hpp"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace velqor {

// A coefficient counts as zero when |x| < kZeroCoef (strictly; NaN never).
constexpr double kZeroCoef = 1e-5;
// The quarter test: | |alpha + beta + gamma| - pi/4 | <= 1e-5 + 1e-5 * pi/4.
constexpr double kQuarterTol = 1e-5 + 1e-5 * (PI / 4);
// A synthesised circuit is accepted when its error is at most this.
constexpr double kSynthBound = 1e-5;

inline bool coef_is_zero(double x) { return std::abs(x) < kZeroCoef; }

inline int zero_count(double a, double b, double c) {
    return int(coef_is_zero(a)) + int(coef_is_zero(b)) + int(coef_is_zero(c));
}

// The signed sum is added from 0 in the order alpha, beta, gamma.  NaN and
// infinities fail.
inline bool quarter_test(double a, double b, double c) {
    const double s = std::abs((a + b) + c);
    return std::abs(s - PI / 4) <= kQuarterTol;
}

// Interaction classes, ordered by the number of two-qubit gates they need.
enum class KakClass { Local, One, Two, Three };

inline KakClass kak_class(double a, double b, double c) {
    const int count = zero_count(a, b, c);
    if (count == 2 && quarter_test(a, b, c)) return KakClass::One;
    if (count == 1 || count == 2) return KakClass::Two;
    if (count == 0) return KakClass::Three;
    return KakClass::Local;
}

// Refusals of the templates, the same in every family.
constexpr const char* kMsgOne = "alpha, beta and gamma must have two zero value and sum(alpha, beta, gamma) = pi/4";
constexpr const char* kMsgTwo = "alpha, beta and gamma must have only one zero or sum of them is not pi/4";
constexpr const char* kMsgThree = "alpha, beta and gamma must be all non-zero";

// The class check a template makes before it builds anything: the one-gate
// template wants two zeros and the pi/4 sum, the two-gate template one zero
// (or two without the pi/4 sum), the three-gate template no zero.
inline void require_class(KakClass cls, double a, double b, double c) {
    const int count = zero_count(a, b, c);
    switch (cls) {
        case KakClass::One:
            if (count != 2 || !quarter_test(a, b, c)) throw std::invalid_argument(kMsgOne);
            break;
        case KakClass::Two:
            if (count == 0 || (count != 1 && quarter_test(a, b, c))) throw std::invalid_argument(kMsgTwo);
            break;
        case KakClass::Three:
            if (count != 0) throw std::invalid_argument(kMsgThree);
            break;
        case KakClass::Local:
            break;
    }
}

// A circuit template of a family: the gate list of a circuit whose matrix is
// (u1 (x) u2) N(alpha, beta, gamma) (u3 (x) u4) up to a global phase.  A layout
// does not check the class of its coefficients (require_class does); a factor
// product that is not unitary raises NonUnitaryFactor (blocks.hpp).  The three
// layouts of a family are declared with LayoutFn so they share one signature.
using LayoutFn = GateSeq(const Mat2& u1, const Mat2& u2, const Mat2& u3, const Mat2& u4, double alpha,
                         double beta, double gamma);
using Layout = LayoutFn*;

// A layout as a selector builder: the input matrix is not needed, the KAK
// values are.
template <Layout L>
GateSeq with_kak(const Mat4&, const KakParams& k) {
    return L(k.u1, k.u2, k.u3, k.u4, k.alpha, k.beta, k.gamma);
}

// The template tried when the circuit of class c misses the bound.  The
// one-gate template cannot realise a small interaction, so the local class
// goes straight to the two-gate template; the three-gate template is exact.
inline KakClass next_class(KakClass c) {
    return (c == KakClass::Local || c == KakClass::One) ? KakClass::Two : KakClass::Three;
}

// (error, circuit): error is the distance of the circuit's matrix from the
// input with the global phase ignored.
struct SynthResult {
    double error;
    GateSeq gates;
};

inline double synth_error(const GateSeq& gates, const Mat4& U) {
    return mat_error(seq_matrix4(gates), U, true);
}

inline bool meets_bound(double err) { return err <= kSynthBound; }  // false for NaN

// The circuit with its error against U.
inline SynthResult measured(GateSeq gates, const Mat4& U) {
    const double err = synth_error(gates, U);
    return SynthResult{err, std::move(gates)};
}

// The circuit without interaction: u3 on q0, u4 on q1, then u1 on q0, u2 on q1,
// each as a general one-qubit gate.
inline GateSeq local_circuit(const KakParams& k) {
    GateSeq g(4);
    const Mat2* m[4] = {&k.u3, &k.u4, &k.u1, &k.u2};
    for (int i = 0; i < 4; ++i) {
        g[i].op = Op::U;
        g[i].q0 = i % 2;
        g[i].mat = *m[i];
    }
    return g;
}

// The class selector.  Builders are callables GateSeq(const Mat4&, const
// KakParams&), such as with_kak<layout>; the class without interaction gets
// local_circuit in every family.  A fallback layout is built without its class
// check: the class chosen first missed the bound, and the larger layout
// represents it.
template <class One, class Two, class Three>
SynthResult select_template(const Mat4& U, One&& one, Two&& two, Three&& three) {
    const KakParams k = kak_decompose(U);
    KakClass c = kak_class(k.alpha, k.beta, k.gamma);
    for (;;) {
        GateSeq g;
        switch (c) {
            case KakClass::Local: g = local_circuit(k); break;
            case KakClass::One: g = one(U, k); break;
            case KakClass::Two: g = two(U, k); break;
            case KakClass::Three: g = three(U, k); break;
        }
        SynthResult r = measured(std::move(g), U);
        if (meets_bound(r.error) || c == KakClass::Three) return r;
        c = next_class(c);
    }
}

}  // namespace velqor
