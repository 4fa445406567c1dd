// ZYZ decomposition of a 2x2 unitary and the rz/sx emitters.
#pragma once

#include "diagnostics.hpp"
#include "types.hpp"

#include <optional>

namespace velqor {

// (alpha, delta, gamma, sigma): alpha = arg det U and
// U ~ Rz(delta) Ry(gamma) Rz(sigma) up to a global phase.
struct ZyzAngles {
    double alpha, delta, gamma, sigma;
};

// Decompose U (assumed 2x2 and checked unitary by the caller).  When the
// retry also fails its self-check (U too far from unitary), the failure is
// added to `diag` (when given) and the angles of whichever attempt came
// closer to U are returned.
ZyzAngles zyz_decompose(const Mat2& U, Diagnostics* diag = nullptr);

// The five-gate block rz(sigma+pre+pi) sx rz(pi-gamma) sx rz(delta+post) on q.
void emit_zyz(GateSeq& out, int q, double delta, double gamma, double sigma,
              std::optional<double> pre = std::nullopt, std::optional<double> post = std::nullopt);

// [rz(pi)] sx rz(pi-theta) sx on q: -i*Ry(theta) with prefix, Ry(theta)*Z without.
void emit_ry(GateSeq& out, int q, double theta, bool prefix = true);

// Euler block of a 2x2 unitary m on q: zyz_decompose then emit_zyz.
// Realises Rz(post) * m * Rz(pre) up to a global phase.
void emit_euler_block(GateSeq& out, const Mat2& m, int q, std::optional<double> pre = std::nullopt,
                      std::optional<double> post = std::nullopt, Diagnostics* diag = nullptr);

}  // namespace velqor
