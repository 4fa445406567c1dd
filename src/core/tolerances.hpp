// Every tolerance of the synthesis core, named once.
#pragma once

#include "types.hpp"

namespace velqor {

// A synthesised circuit (two-qubit layouts, the orthogonal-input circuits,
// the single-qubit self-check) is accepted when its distance from the
// target, global phase ignored, is at most this.
constexpr double kSynthBound = 1e-5;

// Matrix-class tests (unitary, orthogonal, determinant): absolute tolerance,
// with NumPy's default relative one.
constexpr double kClassAtol = 1e-4;

// NumPy's isclose/allclose defaults: |a - b| <= atol + rtol * |b|.
constexpr double kRtol = 1e-5;
constexpr double kAtol = 1e-8;

// A KAK coefficient counts as zero when |x| < kZeroCoef (strictly; NaN never).
constexpr double kZeroCoef = 1e-5;
// The quarter test: | |alpha + beta + gamma| - pi/4 | <= 1e-5 + 1e-5 * pi/4.
constexpr double kQuarterTol = 1e-5 + 1e-5 * (PI / 4);

// ZYZ decomposition: special-angle tests, and the sin(gamma/2) below which
// the Y rotation is rounding noise and dropped.
constexpr double kSpecialAngle = 1e-10;
constexpr double kDegenerate = 1e-14;

// KAK split: eigenvalues of the imaginary block below this in magnitude are
// placed first (ordering only).
constexpr double kEigenOrderTol = 1e-5;

// The Shannon decomposition's self-test: rebuilt matrix against its input
// (with kRtol) and its distance from unitarity.
constexpr double kSelfTestAtol = 1e-7;

}  // namespace velqor
