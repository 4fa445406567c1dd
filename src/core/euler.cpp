#include "euler.hpp"

#include "gates.hpp"
#include "kernels.hpp"
#include "tolerances.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace velqor {

namespace {

double wrap_2pi(double a) {
    // fmod returns |a| < 2pi unchanged; the angles wrapped here (a difference
    // or sum of two args) almost always are.
    double w = std::abs(a) < 2 * PI ? a : std::fmod(a, 2 * PI);
    if (w < 0) w += 2 * PI;
    return w >= 2 * PI ? 0.0 : w;
}

// Angle in [0, 2pi] whose sine/cosine are the given (possibly unnormalised)
// values, decided the way the retry path of the decomposition always has.
double angle_from(double sin_value, double cos_value) {
    const double angle = std::acos(std::clamp(cos_value, -1.0, 1.0));
    const double try_sin = std::sin(angle);
    if (std::abs(cos_value) <= kSpecialAngle)
        return std::abs(sin_value - 1.0) <= kSpecialAngle + kRtol ? PI / 2 : 3 * PI / 2;
    if (std::abs(try_sin) <= kSpecialAngle) return angle;
    const double p = sin_value * cos_value, q = cos_value * try_sin;
    if (std::abs(p - q) <= kSpecialAngle + kRtol * std::abs(q)) return angle;
    return 2 * PI - angle;
}

// Rz(delta) Ry(gamma) Rz(sigma), in closed form.
Mat2 compose(double delta, double gamma, double sigma) {
    const double c = std::cos(gamma / 2), s = std::sin(gamma / 2);
    const cd sum = std::polar(1.0, -(delta + sigma) / 2), diff = std::polar(1.0, -(delta - sigma) / 2);
    Mat2 m;
    m << sum * c, -diff * s, std::conj(diff) * s, std::conj(sum) * c;
    return m;
}

// The first path's self-check, accepted without trigonometry when the answer
// is plain.  Its Z angles are read off the phases of V00 and V10 and
// cos(gamma/2) : sin(gamma/2) = c_half : s_half, so compose() rebuilds, up to
// a sign (a global phase, which the measure ignores) and rounding,
//     A ~ [[a k0, -conj(x) k1], [x k1, conj(a) k0]],  a = V00, x = V10,
// with k0 = c_half |x| and k1 = s_half |a| (degenerate branches: k0 = 1,
// k1 = 0 for gamma = 0; k0 = 0, k1 = 1 for gamma = pi).  The measure is
// invariant under scaling A, and V differs from U by a phase, so with
// E = A V^H it is sqrt(|E01|^2 + |E10|^2 + |E11 - E00|^2) / |E00|.  True only
// when that is below kSynthBound by far more than rounding; the caller
// measures every other case the old way, so the verdict never changes.
bool plainly_within_bound(const Mat2& V, double k0, double k1) {
    const cd a = V(0, 0), b = V(0, 1), x = V(1, 0), d = V(1, 1);
    const cd e00 = k0 * norm2(a) - k1 * std::conj(x * b);
    const cd e01 = std::conj(x) * (k0 * a - k1 * std::conj(d));
    const cd e10 = std::conj(a) * (k1 * x + k0 * std::conj(b));
    const cd e11 = k1 * norm2(x) + k0 * std::conj(a * d);
    const double num = norm2(e01) + norm2(e10) + norm2(e11 - e00), den = norm2(e00);
    constexpr double kPlain = (kSynthBound * (1 - 1e-6)) * (kSynthBound * (1 - 1e-6));
    return den >= 1e-100 && den <= 1e100 && num <= kPlain * den;
}

}  // namespace

ZyzAngles zyz_decompose(const Mat2& U, Diagnostics* diag) {
    const cd det = U(0, 0) * U(1, 1) - U(0, 1) * U(1, 0);
    const double alpha = std::arg(det);
    // e^{-i alpha/2}: the values std::exp of the imaginary number gives (its
    // sine and cosine), without the general complex exponential.
    const double half = -alpha / 2;
    const Mat2 V = (std::abs(half) > DBL_MIN ? cd(std::cos(half), std::sin(half)) : cd(1.0, half)) * U;

    // V = [[e^{-i(d+s)/2} c, -e^{-i(d-s)/2} s], [e^{i(d-s)/2} s, e^{i(d+s)/2} c]]
    // with c = cos(gamma/2), s = sin(gamma/2).  Reading gamma from the moduli
    // and the Z angles from the phases stays accurate for every gamma.
    const double m00 = modulus(V(0, 0)), m10 = modulus(V(1, 0));
    const double c_half = (m00 + modulus(V(1, 1))) / 2;
    const double s_half = (modulus(V(0, 1)) + m10) / 2;
    double delta, gamma, sigma, k0, k1;
    if (s_half <= kDegenerate) {
        gamma = 0.0;
        delta = 0.0;
        sigma = -2 * std::arg(V(0, 0));
        k0 = 1.0, k1 = 0.0;
    } else if (c_half <= kDegenerate) {
        gamma = PI;
        delta = 0.0;
        sigma = -2 * std::arg(-V(1, 0));
        k0 = 0.0, k1 = 1.0;
    } else {
        gamma = 2 * std::atan2(s_half, c_half);
        const double a00 = std::arg(V(0, 0)), a10 = std::arg(V(1, 0));
        delta = wrap_2pi(a10 - a00);
        sigma = wrap_2pi(-a10 - a00);
        k0 = c_half * m10, k1 = s_half * m00;
    }
    if (plainly_within_bound(V, k0, k1)) return {alpha, delta, gamma, sigma};
    const double first_error = mat_error(compose(delta, gamma, sigma), U, true);
    if (first_error <= kSynthBound) return {alpha, delta, gamma, sigma};
    const ZyzAngles first{alpha, delta, gamma, sigma};

    // Retry with the complementary Y angle, reading the Z angles off the
    // induced 3x3 rotation.
    const cd x = V(0, 0), y = V(0, 1);
    const double r13 = -2 * (x * y).real(), r23 = 2 * (x * y).imag();
    const double r31 = 2 * (x * std::conj(y)).real(), r32 = 2 * (x * std::conj(y)).imag();
    gamma = 2 * PI - gamma;
    const double s = std::sin(gamma);
    sigma = angle_from(r32 / s, -r31 / s);
    delta = angle_from(r23 / s, r13 / s);
    const Mat2 composed = compose(delta, gamma, sigma);
    const double retry_error = mat_error(composed, U, true);
    if (retry_error <= kSynthBound) return {alpha, delta, gamma, sigma};
    if (diag) diag->zyz_failures.push_back({delta, gamma, sigma, composed, V, mat_error(composed, V, true)});
    // Both attempts miss the bound: an input that is unitary only roughly.
    // The closer of the two is kept, so such an input still comes out as
    // nearly itself; the retry's sign decisions can make it another gate.
    if (!std::isnan(first_error) && !(retry_error <= first_error)) return first;
    return {alpha, delta, gamma, sigma};
}

void emit_zyz(GateSeq& out, int q, double delta, double gamma, double sigma,
              std::optional<double> pre, std::optional<double> post) {
    out.push_back(gate::rz(q, pre ? (*pre + sigma) + PI : sigma + PI));
    out.push_back(gate::fixed(Op::SX, q));
    out.push_back(gate::rz(q, PI - gamma));
    out.push_back(gate::fixed(Op::SX, q));
    out.push_back(gate::rz(q, post ? *post + delta : delta));
}

void emit_ry(GateSeq& out, int q, double theta, bool prefix) {
    if (prefix) out.push_back(gate::rz(q, PI));
    out.push_back(gate::fixed(Op::SX, q));
    out.push_back(gate::rz(q, PI - theta));
    out.push_back(gate::fixed(Op::SX, q));
}

void emit_euler_block(GateSeq& out, const Mat2& m, int q, std::optional<double> pre, std::optional<double> post,
                      Diagnostics* diag) {
    const ZyzAngles a = zyz_decompose(m, diag);
    emit_zyz(out, q, a.delta, a.gamma, a.sigma, pre, post);
}

}  // namespace velqor
