// Numeric kernels shared by the synthesis core and the modules: gates applied
// to an operator from the left, the CX permutation, the Kronecker embedding
// of a gate, the error measure, the global-phase alignment and NumPy-style
// closeness.
//
// Qubit 0 of an n-qubit operator is the most significant index bit (the left
// Kronecker factor); a qubit's "stride" is its bit, 2^(n-1-q).  Operators are
// plain column-major Eigen matrices (Mat2, Mat4, MatX).
#pragma once

#include "tolerances.hpp"
#include "types.hpp"

#include <cmath>
#ifdef __SSE2__
#include <emmintrin.h>
#endif
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string>
#include <utility>

namespace velqor {

// ---- closeness ----------------------------------------------------------------

// |z|^2 as the plain sum of squares (std::norm goes through hypot).
inline double norm2(cd z) { return z.real() * z.real() + z.imag() * z.imag(); }

// |z| from the sum of squares (std::abs of a complex number goes through the
// much slower hypot); hypot's value where the sum over- or underflows or is
// not finite.
inline double modulus(cd z) {
    const double sq = norm2(z);
    if (sq > 1e-290 && sq < 1e290) return std::sqrt(sq);
    return std::abs(z);
}

// NumPy's isclose: |a - b| <= atol + rtol * |b|, b the reference; NaN never.
inline bool close(cd a, cd b, double atol, double rtol = kRtol) {
    return modulus(a - b) <= atol + rtol * modulus(b);
}

// NumPy's allclose for two matrices (or expressions) of the same shape; false
// for different shapes.
template <class A, class B>
bool allclose(const Eigen::MatrixBase<A>& a, const Eigen::MatrixBase<B>& b, double rtol = kRtol,
              double atol = kAtol) {
    if (a.rows() != b.rows() || a.cols() != b.cols()) return false;
    for (Eigen::Index j = 0; j < a.cols(); ++j)
        for (Eigen::Index i = 0; i < a.rows(); ++i)
            if (!close(a(i, j), b(i, j), atol, rtol)) return false;
    return true;
}

// Whether every number of a sequence is finite.
template <class Seq>
bool all_finite(const Seq& values) {
    for (double v : values)
        if (!std::isfinite(v)) return false;
    return true;
}

// ---- sizes --------------------------------------------------------------------

// 2^n as an operator dimension; refused (std::bad_alloc) where no operator of
// that size could be held.
inline Eigen::Index dim_of(long n) {
    if (n < 0) throw std::invalid_argument("n_qubits must not be negative");
    if (n > 40) throw std::bad_alloc();
    return Eigen::Index(1) << n;
}

// Refuse a complex rows x cols matrix that could not be allocated, rather
// than overflow.
inline void check_alloc(Eigen::Index rows, Eigen::Index cols) {
    const double bytes = double(rows) * double(cols) * 16.0;
    if (rows < 0 || cols < 0 || bytes > 1e11) throw std::bad_alloc();
}

// ---- one-qubit gates ------------------------------------------------------------

#ifdef __SSE2__
// The complex product (re + i im) * v of v = (vr, vi) held as one register,
// `swapped` being (vi, vr): (re vr - im vi, re vi + im vr), each part the
// sum of its two products (a + (-b) is a - b).
inline __m128d complex_times(double re, double im, __m128d v, __m128d swapped) {
    const __m128d neg_lo = _mm_set_pd(0.0, -0.0);
    return _mm_add_pd(_mm_mul_pd(_mm_set1_pd(re), v), _mm_xor_pd(_mm_mul_pd(_mm_set1_pd(im), swapped), neg_lo));
}
#endif

// The rows x (index i0) and y (index i0 + stride) of one column mixed by G.
struct RowMix {
    double ar, ai, br, bi, cr, ci, dr, di;
    explicit RowMix(const Mat2& g)
        : ar(g(0, 0).real()), ai(g(0, 0).imag()), br(g(0, 1).real()), bi(g(0, 1).imag()),
          cr(g(1, 0).real()), ci(g(1, 0).imag()), dr(g(1, 1).real()), di(g(1, 1).imag()) {}
    void operator()(double* x, double* y) const {
#ifdef __SSE2__
        // The same products and sums, real and imaginary part side by side.
        const __m128d vx = _mm_loadu_pd(x), vy = _mm_loadu_pd(y);
        const __m128d sx = _mm_shuffle_pd(vx, vx, 1), sy = _mm_shuffle_pd(vy, vy, 1);
        _mm_storeu_pd(x, _mm_add_pd(complex_times(ar, ai, vx, sx), complex_times(br, bi, vy, sy)));
        _mm_storeu_pd(y, _mm_add_pd(complex_times(cr, ci, vx, sx), complex_times(dr, di, vy, sy)));
#else
        const double xr = x[0], xi = x[1], yr = y[0], yi = y[1];
        x[0] = (ar * xr - ai * xi) + (br * yr - bi * yi);
        x[1] = (ar * xi + ai * xr) + (br * yi + bi * yr);
        y[0] = (cr * xr - ci * xi) + (dr * yr - di * yi);
        y[1] = (cr * xi + ci * xr) + (dr * yi + di * yr);
#endif
    }
};

// The same on a 4x4 operator with the stride known at compile time.
template <int Stride, class M, class Mix>
void apply_1q_4(M& m, const Mix& mix) {
    for (int c = 0; c < 4; ++c) {
        double* col = reinterpret_cast<double*>(m.data() + 4 * c);
        for (int hi = 0; hi < 4; hi += 2 * Stride)
            for (int i0 = hi; i0 < hi + Stride; ++i0) mix(col + 2 * i0, col + 2 * (i0 + Stride));
    }
}

// Rows i and i + stride (i without that bit) of M mixed by `mix` (a RowMix
// or RowScale), column by column.
template <class M, class Mix>
void mix_rows(M& m, const Mix& mix, Eigen::Index stride) {
    if constexpr (M::RowsAtCompileTime == 4 && M::ColsAtCompileTime == 4) {
        if (stride == 1) return apply_1q_4<1>(m, mix);
        if (stride == 2) return apply_1q_4<2>(m, mix);
    }
    const Eigen::Index dim = m.rows();
    for (Eigen::Index c = 0; c < m.cols(); ++c) {
        double* col = reinterpret_cast<double*>(m.data() + c * dim);
        for (Eigen::Index hi = 0; hi < dim; hi += 2 * stride)
            for (Eigen::Index i0 = hi; i0 < hi + stride; ++i0) mix(col + 2 * i0, col + 2 * (i0 + stride));
    }
}

// M <- G_q M for the one-qubit gate G on the qubit of bit `stride`.
template <class M>
void apply_1q(M& m, const Mat2& g, Eigen::Index stride) {
    mix_rows(m, RowMix(g), stride);
}

// M <- G_q M for a diagonal G = diag(a, d): the products of apply_1q
// without its terms of G's zero entries, so the same numbers (up to the sign
// of a zero).
struct RowScale {
    double ar, ai, dr, di;
    void operator()(double* x, double* y) const {
#ifdef __SSE2__
        // The same products and sums two at a time.
        const __m128d vx = _mm_loadu_pd(x), vy = _mm_loadu_pd(y);
        _mm_storeu_pd(x, complex_times(ar, ai, vx, _mm_shuffle_pd(vx, vx, 1)));
        _mm_storeu_pd(y, complex_times(dr, di, vy, _mm_shuffle_pd(vy, vy, 1)));
#else
        const double xr = x[0], xi = x[1], yr = y[0], yi = y[1];
        x[0] = ar * xr - ai * xi;
        x[1] = ar * xi + ai * xr;
        y[0] = dr * yr - di * yi;
        y[1] = dr * yi + di * yr;
#endif
    }
};

template <class M>
void apply_diag_1q(M& m, cd a, cd d, Eigen::Index stride) {
    mix_rows(m, RowScale{a.real(), a.imag(), d.real(), d.imag()}, stride);
}

// RowMix of the sx matrix [[1+i, 1-i], [1-i, 1+i]] / 2 with its products by
// +-1/2 taken once: each sum is RowMix's, term for term, so the numbers are
// the same.
struct SxMix {
    void operator()(double* x, double* y) const {
#ifdef __SSE2__
        // The same sums two at a time (a + (-b) is a - b, sums commute).
        const __m128d half = _mm_set1_pd(0.5), neg_lo = _mm_set_pd(0.0, -0.0), neg_hi = _mm_set_pd(-0.0, 0.0);
        const __m128d h = _mm_mul_pd(half, _mm_loadu_pd(x)), k = _mm_mul_pd(half, _mm_loadu_pd(y));
        const __m128d hs = _mm_shuffle_pd(h, h, 1), ks = _mm_shuffle_pd(k, k, 1);
        const __m128d h_lo = _mm_unpacklo_pd(h, h), h_hi = _mm_unpackhi_pd(h, h);
        const __m128d k_lo = _mm_unpacklo_pd(k, k), k_hi = _mm_unpackhi_pd(k, k);
        const __m128d a = _mm_add_pd(h, _mm_xor_pd(hs, neg_lo));    // hr - hi, hi + hr
        const __m128d b = _mm_add_pd(k_hi, _mm_xor_pd(k_lo, neg_hi));  // ki + kr, ki - kr
        const __m128d c = _mm_add_pd(h_hi, _mm_xor_pd(h_lo, neg_hi));  // hi + hr, hi - hr
        const __m128d d = _mm_add_pd(k, _mm_xor_pd(ks, neg_lo));    // kr - ki, ki + kr
        _mm_storeu_pd(x, _mm_add_pd(a, b));
        _mm_storeu_pd(y, _mm_add_pd(c, d));
#else
        const double xr = 0.5 * x[0], xi = 0.5 * x[1], yr = 0.5 * y[0], yi = 0.5 * y[1];
        x[0] = (xr - xi) + (yr + yi);
        x[1] = (xi + xr) + (yi - yr);
        y[0] = (xr + xi) + (yr - yi);
        y[1] = (xi - xr) + (yi + yr);
#endif
    }
};

// M <- G_q M on an n-qubit operator.
template <class M>
void apply_1q_left(M& m, const Mat2& g, int q, int n) {
    apply_1q(m, g, Eigen::Index(1) << (n - 1 - q));
}

// ---- two-qubit gates ------------------------------------------------------------

// M <- G M for the fixed two-qubit gate `op` on the qubits of bits sa and sb
// (for CX, sa is the control).
template <class M>
void apply_2q(M& m, Op op, Eigen::Index sa, Eigen::Index sb) {
    const Eigen::Index dim = m.rows();
    for (Eigen::Index c = 0; c < m.cols(); ++c) {
        cd* col = m.data() + c * dim;
        for (Eigen::Index base = 0; base < dim; ++base) {
            if ((base & sa) || (base & sb)) continue;
            const Eigen::Index i01 = base | sb, i10 = base | sa, i11 = base | sa | sb;
            switch (op) {
                case Op::CX: std::swap(col[i10], col[i11]); break;
                case Op::CZ: col[i11] = -col[i11]; break;
                case Op::SWAP: std::swap(col[i01], col[i10]); break;
                case Op::ISWAP: {
                    const cd a = col[i01], b = col[i10];
                    col[i01] = cd(0, 1) * b;
                    col[i10] = cd(0, 1) * a;
                    break;
                }
                default: break;
            }
        }
    }
}

// M <- G M for a two-qubit entry of a gate list on an n-qubit operator.
template <class M>
void apply_2q_left(M& m, const GateOp& g, int n) {
    apply_2q(m, g.op, Eigen::Index(1) << (n - 1 - g.q0), Eigen::Index(1) << (n - 1 - g.q1));
}

// The CX of control qubit ci and target qubit ti on n qubits as index masks.
// Either mask may fall outside the index range (a qubit index beyond n);
// column i of the CX matrix then has its one in row cx_row(i).
struct CxMasks {
    Eigen::Index size;
    std::uint64_t ctrl, target;
    bool ctrl_in, target_in;  // mask within the index range
};

inline CxMasks cx_masks(long ci, long ti, long n) {
    const long cs = n - 1 - ci, ts = n - 1 - ti;
    if (cs < 0 || ts < 0) throw std::invalid_argument("negative shift count");
    CxMasks m;
    m.size = dim_of(n);
    m.ctrl_in = cs < 62 && (Eigen::Index(1) << cs) < m.size;
    m.target_in = ts < 62 && (Eigen::Index(1) << ts) < m.size;
    m.ctrl = m.ctrl_in ? (std::uint64_t(1) << cs) : 0;
    m.target = m.target_in ? (std::uint64_t(1) << ts) : 0;
    return m;
}

inline Eigen::Index cx_row(const CxMasks& m, Eigen::Index i) {
    if (!m.ctrl_in || !(std::uint64_t(i) & m.ctrl)) return i;
    if (!m.target_in) throw std::out_of_range("index out of bounds for axis 0 with size " + std::to_string(m.size));
    return Eigen::Index(std::uint64_t(i) ^ m.target);
}

// The matrix of the CX given by its masks.
inline MatX cx_matrix(const CxMasks& m) {
    check_alloc(m.size, m.size);
    MatX mat = MatX::Zero(m.size, m.size);
    for (Eigen::Index i = 0; i < m.size; ++i) mat(cx_row(m, i), i) = 1.0;
    return mat;
}

// R <- CX R.  A proper CX permutes rows; masks that coincide or fall outside
// the range add rows together as the CX matrix built by cx_matrix does.
inline void apply_cx(MatX& r, const CxMasks& m) {
    if (m.ctrl_in && m.target_in && m.ctrl != m.target) {
        apply_2q(r, Op::CX, Eigen::Index(m.ctrl), Eigen::Index(m.target));
        return;
    }
    MatX next = MatX::Zero(r.rows(), r.cols());
    for (Eigen::Index i = 0; i < r.rows(); ++i) next.row(cx_row(m, i)) += r.row(i);
    r.swap(next);
}

// ---- Kronecker products ------------------------------------------------------------

// a (x) b, a the left (most significant) factor.
inline Mat4 kron2(const Mat2& a, const Mat2& b) {
    Mat4 m;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) m.block<2, 2>(2 * i, 2 * j) = a(i, j) * b;
    return m;
}

// I_left (x) G (x) I_right.
inline MatX embed(const MatX& g, Eigen::Index left, Eigen::Index right) {
    check_alloc(left * g.rows() * right, left * g.cols() * right);
    MatX full = MatX::Zero(left * g.rows() * right, left * g.cols() * right);
    for (Eigen::Index b = 0; b < left; ++b)
        for (Eigen::Index i = 0; i < g.rows(); ++i)
            for (Eigen::Index j = 0; j < g.cols(); ++j) {
                const cd v = g(i, j);
                if (v == cd(0)) continue;
                const Eigen::Index r0 = (b * g.rows() + i) * right, c0 = (b * g.cols() + j) * right;
                for (Eigen::Index t = 0; t < right; ++t) full(r0 + t, c0 + t) = v;
            }
    return full;
}

// ---- error measure -------------------------------------------------------------------

// e = A B^H - I, with ignore_phase after dividing A B^H by its top-left
// entry.  A, B and e are plain matrices of one type: fixed-size (no
// allocation) for 2x2 and 4x4.
template <class M>
void error_matrix(const M& a, const M& b, bool ignore_phase, M& e) {
    e.noalias() = a * b.adjoint();
    if (ignore_phase) e /= e(0, 0);
    e.diagonal().array() -= 1.0;
}

// The error measure of the toolkit: Frobenius norm of error_matrix.
template <class M>
double mat_error(const M& a, const M& b, bool ignore_phase) {
    M e;
    error_matrix(a, b, ignore_phase, e);
    return e.norm();
}

// ---- global phase ----------------------------------------------------------------------

// R times the phase that aligns it with U: the phase of the entry of U^H R of
// largest modulus (the first one, or the first NaN, as NumPy's argmax) is
// divided out.
inline MatX align_phase(const MatX& u, const MatX& r) {
    if (u.rows() != r.rows()) throw std::invalid_argument("U and rebuilt must have the same number of rows");
    const MatX p = u.adjoint() * r;
    if (p.size() == 0) throw std::invalid_argument("attempt to get argmax of an empty sequence");
    Eigen::Index br = 0, bc = 0;
    double best = -1.0;
    for (Eigen::Index i = 0; i < p.rows(); ++i)
        for (Eigen::Index j = 0; j < p.cols(); ++j) {
            const double v = std::abs(p(i, j));
            if (std::isnan(v)) return r * std::polar(1.0, -std::atan2(p(i, j).imag(), p(i, j).real()));
            if (v > best) best = v, br = i, bc = j;
        }
    return r * std::polar(1.0, -std::atan2(p(br, bc).imag(), p(br, bc).real()));
}

}  // namespace velqor
