// The template mechanism shared by the CNOT, CZ and iSWAP circuit families:
// the interaction-class rule, the result pair and the class selector.
//
// A family supplies three layouts (one, two and three two-qubit gates), each
// declared as
//     GateSeq layout(const KakParams& k, Diagnostics* diag);
// the KAK parameters in, the gate list of
// (u1 (x) u2) N(alpha, beta, gamma) (u3 (x) u4) out, up to a global phase.  A
// layout does not check the class of its coefficients (require_class does); a
// factor product that is not unitary raises NonUnitaryFactor.  The selector
// splits U, classifies (alpha, beta, gamma), lays out the circuit of the
// class, measures it against U and, when it misses the synthesis bound,
// retries with the next larger layout.
#pragma once

#include "../core/diagnostics.hpp"
#include "../core/gates.hpp"
#include "../core/messages.hpp"
#include "../core/tolerances.hpp"
#include "../core/types.hpp"
#include "kak.hpp"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace velqor {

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

// The class check a template makes before it builds anything: the one-gate
// template wants two zeros and the pi/4 sum, the two-gate template one zero
// (or two without the pi/4 sum), the three-gate template no zero.
inline void require_class(KakClass cls, double a, double b, double c) {
    const int count = zero_count(a, b, c);
    switch (cls) {
        case KakClass::One:
            if (count != 2 || !quarter_test(a, b, c)) throw std::invalid_argument(msg::kClassOne);
            break;
        case KakClass::Two:
            if (count == 0 || (count != 1 && quarter_test(a, b, c))) throw std::invalid_argument(msg::kClassTwo);
            break;
        case KakClass::Three:
            if (count != 0) throw std::invalid_argument(msg::kClassThree);
            break;
        case KakClass::Local:
            break;
    }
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
    return {gate::u(0, k.u3), gate::u(1, k.u4), gate::u(0, k.u1), gate::u(1, k.u2)};
}

// The class selector.  one, two and three are layouts (callables
// GateSeq(const KakParams&, Diagnostics*)); the class without interaction
// gets local_circuit in every family.  A fallback layout is built without its
// class check: the class chosen first missed the bound, and the larger layout
// represents it.  The reports of every layout tried go to diag.
template <class One, class Two, class Three>
SynthResult select_template(const Mat4& U, Diagnostics* diag, One&& one, Two&& two, Three&& three) {
    const KakParams k = kak_decompose(U);
    KakClass c = kak_class(k.alpha, k.beta, k.gamma);
    for (;;) {
        GateSeq g;
        switch (c) {
            case KakClass::Local: g = local_circuit(k); break;
            case KakClass::One: g = one(k, diag); break;
            case KakClass::Two: g = two(k, diag); break;
            case KakClass::Three: g = three(k, diag); break;
        }
        SynthResult r = measured(std::move(g), U);
        if (meets_bound(r.error) || c == KakClass::Three) return r;
        c = next_class(c);
    }
}

}  // namespace velqor
