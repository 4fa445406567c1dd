// Fixed-size Jacobi SVD and symmetric eigen solver for the small real blocks
// of the KAK split.
//
// The routine performs the floating-point operations of Eigen's
// JacobiSVD<Matrix<double, N, N>> with full U and V, in the same order, so
// the singular vectors (signs and order included) are the very numbers the
// Eigen class returns: sweeps over the pairs (p, q), q < p, a 2x2 real SVD
// per pair made of a symmetrising rotation and a Jacobi rotation, the pair's
// rotations applied to the work matrix and accumulated into U and V, the
// signs of the diagonal moved into U, and a selection sort of the singular
// values (first largest first).  It works on plain arrays without the
// generic stride, alignment and size dispatch.
//
// small_sym_eig likewise returns the numbers of Eigen's
// SelfAdjointEigenSolver<Matrix<double, N, N>> with eigenvectors: Eigen's own
// Householder tridiagonalisation, then the implicit symmetric QR iteration
// with Wilkinson shifts (deflation test, shift, Givens bulge chase, rotations
// accumulated into the columns of Q) and the selection sort of the
// eigenvalues, on plain arrays.
#pragma once

#include <Eigen/Dense>

#include <cmath>
#include <limits>
#include <utility>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace velqor {

template <int N>
struct SmallSvd {
    double u[N][N];  // u[i][j]: row i, column j
    double v[N][N];
    double s[N];     // descending
    bool ok;         // false when an entry is not finite (s NaN, u and v identity)
};

namespace detail {

// x <- c x + s y, y <- -s x + c y over n pairs at stride 'stride', skipped
// for the identity rotation exactly as the reference does (the skip keeps
// signed zeros).  Contiguous pairs go two lanes at a time (the same products
// and sums per entry), strided ones one at a time.
inline void rotate_pairs(double* x, double* y, int n, int stride, double c, double s) {
    if (c == 1.0 && s == 0.0) return;
    int i = 0;
#ifdef __SSE2__
    if (stride == 1) {
        const __m128d vc = _mm_set1_pd(c), vs = _mm_set1_pd(s), vn = _mm_set1_pd(-s);
        for (; i + 1 < n; i += 2) {
            const __m128d xi = _mm_loadu_pd(x + i), yi = _mm_loadu_pd(y + i);
            _mm_storeu_pd(x + i, _mm_add_pd(_mm_mul_pd(vc, xi), _mm_mul_pd(vs, yi)));
            _mm_storeu_pd(y + i, _mm_add_pd(_mm_mul_pd(vn, xi), _mm_mul_pd(vc, yi)));
        }
    }
#endif
    for (; i < n; ++i) {
        const double xi = x[i * stride], yi = y[i * stride];
        x[i * stride] = c * xi + s * yi;
        y[i * stride] = -s * xi + c * yi;
    }
}

}  // namespace detail

// a: N x N, column-major (a[i + N * j] is row i, column j).
template <int N>
void small_jacobi_svd(const double* a, SmallSvd<N>& out) {
    constexpr double precision = 2 * std::numeric_limits<double>::epsilon();
    constexpr double tiny = std::numeric_limits<double>::min();

    double scale = 0;
    out.ok = false;
    for (int i = 0; i < N; ++i) {
        out.s[i] = std::numeric_limits<double>::quiet_NaN();
        for (int j = 0; j < N; ++j) out.u[i][j] = out.v[i][j] = (i == j) ? 1.0 : 0.0;
    }
    for (int e = 0; e < N * N; ++e) {
        if (!std::isfinite(a[e])) return;
        const double m = std::abs(a[e]);
        if (scale < m) scale = m;
    }
    out.ok = true;
    if (scale == 0) scale = 1;

    // w[j][i]: column j, row i, so a column is contiguous and a row has stride N.
    double w[N][N];
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) w[j][i] = a[i + N * j] / scale;
    // Columns of U and V, contiguous as well.
    double uc[N][N], vc[N][N];
    for (int j = 0; j < N; ++j)
        for (int i = 0; i < N; ++i) uc[j][i] = vc[j][i] = (i == j) ? 1.0 : 0.0;

    double max_diag = std::abs(w[0][0]);
    for (int i = 1; i < N; ++i) {
        const double d = std::abs(w[i][i]);
        if (max_diag < d) max_diag = d;
    }

    bool finished = false;
    while (!finished) {
        finished = true;
        for (int p = 1; p < N; ++p) {
            for (int q = 0; q < p; ++q) {
                const double pm = precision * max_diag;
                const double threshold = tiny < pm ? pm : tiny;
                if (!(std::abs(w[q][p]) > threshold || std::abs(w[p][q]) > threshold)) continue;
                finished = false;

                // 2x2 real SVD of [[w(p,p), w(p,q)], [w(q,p), w(q,q)]].
                double m00 = w[p][p], m01 = w[q][p], m10 = w[p][q], m11 = w[q][q];
                double c1, s1;
                const double t = m00 + m11, d = m10 - m01;
                if (std::abs(d) < tiny) {
                    s1 = 0.0;
                    c1 = 1.0;
                } else {
                    const double u = t / d;
                    const double tmp = std::sqrt(1.0 + u * u);
                    s1 = 1.0 / tmp;
                    c1 = u / tmp;
                }
                if (!(c1 == 1.0 && s1 == 0.0)) {
                    const double x0 = m00, y0 = m10, x1 = m01, y1 = m11;
                    m00 = c1 * x0 + s1 * y0;
                    m10 = -s1 * x0 + c1 * y0;
                    m01 = c1 * x1 + s1 * y1;
                    m11 = -s1 * x1 + c1 * y1;
                }
                (void)m10;
                double cr, sr;
                const double deno = 2.0 * std::abs(m01);
                if (deno < tiny) {
                    cr = 1.0;
                    sr = 0.0;
                } else {
                    const double tau = (m00 - m11) / deno;
                    const double wt = std::sqrt(tau * tau + 1.0);
                    // tau - wt is tau + (-wt) exactly; m01 / |m01| is exactly
                    // +-1 for the nonzero finite m01 here.
                    const double tt = 1.0 / (tau + (tau > 0.0 ? wt : -wt));
                    const double sign_t = tt > 0.0 ? 1.0 : -1.0;
                    const double n = 1.0 / std::sqrt(tt * tt + 1.0);
                    sr = -sign_t * std::copysign(1.0, m01) * std::abs(tt) * n;
                    cr = n;
                }
                // Left rotation: rot1 times the transpose of the right one.
                const double srt = -sr;
                const double cl = c1 * cr - s1 * srt;
                const double sl = c1 * srt + s1 * cr;

                // Rows p, q of the work matrix by (cl, sl); columns p, q of U
                // by the same pair; columns p, q of the work matrix and of V
                // by (cr, -sr).
                detail::rotate_pairs(&w[0][p], &w[0][q], N, N, cl, sl);
                detail::rotate_pairs(uc[p], uc[q], N, 1, cl, sl);
                detail::rotate_pairs(w[p], w[q], N, 1, cr, srt);
                detail::rotate_pairs(vc[p], vc[q], N, 1, cr, srt);

                const double ap = std::abs(w[p][p]), aq = std::abs(w[q][q]);
                const double big = ap < aq ? aq : ap;
                if (max_diag < big) max_diag = big;
            }
        }
    }

    double sv[N];
    for (int i = 0; i < N; ++i) {
        const double d = w[i][i];
        sv[i] = std::abs(d);
        if (d < 0.0)
            for (int k = 0; k < N; ++k) uc[i][k] = -uc[i][k];
    }
    for (int i = 0; i < N; ++i) sv[i] *= scale;

    for (int i = 0; i < N; ++i) {
        int pos = i;
        double top = sv[i];
        for (int k = i + 1; k < N; ++k)
            if (sv[k] > top) top = sv[k], pos = k;
        if (top == 0.0) break;
        if (pos != i) {
            std::swap(sv[i], sv[pos]);
            for (int k = 0; k < N; ++k) {
                std::swap(uc[i][k], uc[pos][k]);
                std::swap(vc[i][k], vc[pos][k]);
            }
        }
    }

    for (int i = 0; i < N; ++i) {
        out.s[i] = sv[i];
        for (int j = 0; j < N; ++j) {
            out.u[i][j] = uc[j][i];
            out.v[i][j] = vc[j][i];
        }
    }
}

// Eigenvalues ascending in val, eigenvectors in the columns of vec, of the
// symmetric matrix sym (its lower triangle is read).  N >= 2.
template <int N>
void small_sym_eig(const Eigen::Matrix<double, N, N>& sym, Eigen::Matrix<double, N, N>& vec,
                   Eigen::Matrix<double, N, 1>& val) {
    static_assert(N >= 2, "1 x 1 blocks need no solver");
    constexpr int kMaxIterations = 30 * N;
    constexpr double tiny = std::numeric_limits<double>::min();
    const double precision_inv = 1.0 / std::numeric_limits<double>::epsilon();

    vec = sym.template triangularView<Eigen::Lower>();
    double scale = vec.cwiseAbs().maxCoeff();
    if (scale == 0) scale = 1;
    vec.template triangularView<Eigen::Lower>() /= scale;
    Eigen::Matrix<double, N - 1, 1> sub, hcoeffs;
    Eigen::internal::tridiagonalization_inplace(vec, val, sub, hcoeffs, true);

    double* d = val.data();
    double* e = sub.data();
    double* q = vec.data();  // column-major, column k at q + N * k
    int end = N - 1, start = 0, iter = 0;
    while (end > 0) {
        for (int i = start; i < end; ++i) {
            if (std::abs(e[i]) < tiny) {
                e[i] = 0;
            } else {
                const double scaled = precision_inv * e[i];
                if (scaled * scaled <= (std::abs(d[i]) + std::abs(d[i + 1]))) e[i] = 0;
            }
        }
        while (end > 0 && e[end - 1] == 0) end--;
        if (end <= 0) break;
        if (++iter > kMaxIterations) break;
        start = end - 1;
        while (start > 0 && e[start - 1] != 0) start--;

        // One implicit QR step with the Wilkinson shift on [start, end].
        const double td = (d[end - 1] - d[end]) * 0.5;
        const double ee = e[end - 1];
        double mu = d[end];
        if (td == 0) {
            mu -= std::abs(ee);
        } else if (ee != 0) {
            const double e2 = ee * ee;
            const double h = Eigen::numext::hypot(td, ee);
            if (e2 == 0)
                mu -= ee / ((td + (td > 0 ? h : -h)) / ee);
            else
                mu -= e2 / (td + (td > 0 ? h : -h));
        }
        double x = d[start] - mu;
        double z = e[start];
        for (int k = start; k < end && z != 0; ++k) {
            // Givens rotation (c, s) zeroing z against x (z is nonzero).
            double c, s;
            if (x == 0) {
                c = 0;
                s = z < 0 ? 1.0 : -1.0;
            } else if (std::abs(x) > std::abs(z)) {
                const double t = z / x;
                double u = std::sqrt(1.0 + t * t);
                if (x < 0) u = -u;
                c = 1.0 / u;
                s = -t * c;
            } else {
                const double t = x / z;
                double u = std::sqrt(1.0 + t * t);
                if (z < 0) u = -u;
                s = -1.0 / u;
                c = -t * s;
            }
            const double sdk = s * d[k] + c * e[k];
            const double dkp1 = s * e[k] + c * d[k + 1];
            d[k] = c * (c * d[k] - s * e[k]) - s * (c * e[k] - s * d[k + 1]);
            d[k + 1] = s * sdk + c * dkp1;
            e[k] = c * sdk - s * dkp1;
            if (k > start) e[k - 1] = c * e[k - 1] - s * z;
            x = e[k];
            if (k < end - 1) {
                z = -s * e[k + 1];
                e[k + 1] = c * e[k + 1];
            }
            // Q <- Q G on columns k, k + 1.
            detail::rotate_pairs(q + N * k, q + N * (k + 1), N, 1, c, -s);
        }
    }
    if (iter <= kMaxIterations) {
        for (int i = 0; i < N - 1; ++i) {
            int k = i;
            for (int j = i + 1; j < N; ++j)
                if (d[j] < d[k]) k = j;
            if (k != i) {
                std::swap(d[i], d[k]);
                for (int r = 0; r < N; ++r) std::swap(q[N * i + r], q[N * k + r]);
            }
        }
    }
    val *= scale;
}

}  // namespace velqor
