// The template mechanism shared by the CNOT, CZ and iSWAP circuit families:
// the interaction-class rule, the result pair and the class selector.
//
// A family supplies four builders, each with the signature
//     GateSeq builder(const Mat4& U, const KakParams& k)
// (U is the selector's input, which most builders ignore).  The selector
// splits U, classifies (alpha, beta, gamma), calls the builder of the class,
// measures the circuit against U and, when the circuit misses the synthesis
// bound, retries with the next larger template.
#pragma once

#include "../core/gates.hpp"
#include "../core/types.hpp"
#include "kak.hpp"

#include <cmath>
#include <stdexcept>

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

// The class selector.  Builders are callables GateSeq(const Mat4&, const KakParams&).
template <class Local, class One, class Two, class Three>
SynthResult select_template(const Mat4& U, Local&& local, One&& one, Two&& two, Three&& three) {
    const KakParams k = kak_decompose(U);
    KakClass c = kak_class(k.alpha, k.beta, k.gamma);
    for (;;) {
        GateSeq g;
        switch (c) {
            case KakClass::Local: g = local(U, k); break;
            case KakClass::One: g = one(U, k); break;
            case KakClass::Two: g = two(U, k); break;
            case KakClass::Three: g = three(U, k); break;
        }
        const double err = synth_error(g, U);
        if (meets_bound(err) || c == KakClass::Three) return SynthResult{err, std::move(g)};
        c = next_class(c);
    }
}

}  // namespace velqor
