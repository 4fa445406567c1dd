// KAK decomposition of a two-qubit unitary through the magic basis.
//
// In the magic basis M a two-qubit unitary becomes U_M = M^H U M, local gates
// become real special orthogonal matrices and the interaction N(a, b, c)
// becomes diagonal.  diagonalize() writes U_M = S D Q with S, Q in SO(4) and
// D diagonal, by finding real orthogonal bases that diagonalise the real and
// the imaginary part of U_M together; so4_factor() turns S and Q back into
// pairs of single-qubit factors.

#include "kak.hpp"

#include "../core/gates.hpp"
#include "../core/matrix_tools.hpp"
#include "../core/messages.hpp"
#include "../core/tolerances.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <tuple>

namespace velqor {

namespace {

constexpr double EPS = std::numeric_limits<double>::epsilon();

// Matrix entries this small are rounding residue of exact zeros.
constexpr double ROUNDOFF = 8 * EPS;

// Choice of the split between the eigen-solved block (singular values of
// Re(U_M) that are real structure) and the block of vanishing singular values
// (see diagonalize).  With nu the distance of U_M from unitarity, rounding
// included, the split after r directions costs about nu times
//   max(1 / gap at the split, 1 / smallest sigma kept, 1 / smallest h dropped)
// with h = sqrt(1 - sigma^2).  The plain rank (every sigma above the noise
// floor kept) is used when that cost is negligible, which is the case for
// every input unitary to rounding whose structure is clear; otherwise the
// cheapest split.
constexpr double NOISE_FLOOR_PER_NU = 1e3;
constexpr double NEGLIGIBLE = 1e-13;

double split_cost(const Eigen::Vector4d& s, int r) {
    double c = 0;
    if (r > 0 && r < 4) c = std::max(c, 1 / (s(r - 1) - s(r)));
    if (r > 0) c = std::max(c, 1 / s(r - 1));
    if (r < 4) c = std::max(c, 1 / std::sqrt(std::max(0.0, 1 - s(r) * s(r))));
    return std::isnan(c) ? std::numeric_limits<double>::infinity() : c;
}

int choose_rank(const Eigen::Vector4d& s, double nu) {
    int r = 0;
    while (r < 4 && s(r) > NOISE_FLOOR_PER_NU * nu) ++r;
    if (nu * split_cost(s, r) <= NEGLIGIBLE) return r;
    int best = 4;
    for (int k = 3; k >= 0; --k)
        if (split_cost(s, k) < split_cost(s, best)) best = k;
    return best;
}


using RMatS = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, 0, 4, 4>;

using VecS = Eigen::Matrix<double, Eigen::Dynamic, 1, 0, 4, 1>;

// Symmetric eigen-decomposition of the symmetric part of an n x n block
// (n <= 4): eigenvalues ascending, eigenvectors in the same column order.
template <int N>
void sym_eig_n(const RMatS& S, RMatS& V, VecS& ev) {
    using M = Eigen::Matrix<double, N, N>;
    const M m = S;
    Eigen::SelfAdjointEigenSolver<M> eig((m + m.transpose()) / 2);
    V = eig.eigenvectors();
    ev = eig.eigenvalues();
}
void sym_eig(const RMatS& S, RMatS& V, VecS& ev) {
    switch (S.rows()) {
        case 1: V = RMatS::Identity(1, 1); ev = S.diagonal(); break;
        case 2: sym_eig_n<2>(S, V, ev); break;
        case 3: sym_eig_n<3>(S, V, ev); break;
        default: sym_eig_n<4>(S, V, ev); break;
    }
}

// Full real SVD of an n x n block: S = U diag(h) W^T, h descending.
template <int N>
void svd_n(const RMatS& S, RMatS& U, RMatS& W) {
    using M = Eigen::Matrix<double, N, N>;
    Eigen::JacobiSVD<M> svd(M(S), Eigen::ComputeFullU | Eigen::ComputeFullV);
    U = svd.matrixU();
    W = svd.matrixV();
}
void svd(const RMatS& S, RMatS& U, RMatS& W) {
    switch (S.rows()) {
        case 1: svd_n<1>(S, U, W); break;
        case 2: svd_n<2>(S, U, W); break;
        case 3: svd_n<3>(S, U, W); break;
        default: svd_n<4>(S, U, W); break;
    }
}

// Sign of det for a (numerically) orthogonal matrix.
bool det_positive(const RMat4& m) { return m.determinant() > 0; }

struct Split {
    RMat4 left, right;
    cd d[4];  // the diagonal of D
};

// The diagonal of left^T UM right^T, each sum taken pairwise as Eigen's
// dense product of the three assigned to a matrix takes it, so the same
// numbers.
void product_diagonal(const RMat4& left, const Mat4& UM, const RMat4& right, cd (&d)[4]) {
    for (int j = 0; j < 4; ++j) {
        cd u[4];
        for (int l = 0; l < 4; ++l) {
            cd t[4];
            for (int k = 0; k < 4; ++k) t[k] = cd(left(k, j), 0.0) * UM(k, l);
            u[l] = ((t[0] + t[1]) + (t[2] + t[3])) * cd(right(j, l), 0.0);
        }
        d[j] = (u[0] + u[1]) + (u[2] + u[3]);
    }
}

// U_M = left * D * right with left, right in SO(4) and D diagonal.
Split diagonalize(const Mat4& UM) {
    RMat4 A = UM.real(), B = UM.imag();
    A = A.unaryExpr([](double x) { return std::abs(x) < ROUNDOFF ? 0.0 : x; });
    B = B.unaryExpr([](double x) { return std::abs(x) < ROUNDOFF ? 0.0 : x; });

    // A = UA * diag(s) * VA^T, s descending.
    Eigen::JacobiSVD<RMat4> svdA(A, Eigen::ComputeFullU | Eigen::ComputeFullV);
    const RMat4 UA = svdA.matrixU(), VA = svdA.matrixV();
    const Eigen::Vector4d s = svdA.singularValues();
    const RMat4 B2 = UA.transpose() * B * VA;

    const double nu = std::max(4 * EPS, (UM * UM.adjoint() - Mat4::Identity()).norm());
    const int r = choose_rank(s, nu);

    // Upper block: B2's r x r block is symmetric and couples only equal
    // singular values; its eigenvectors diagonalise both parts there.
    RMatS P(r, r);
    if (r > 0) {
        RMatS V;
        VecS ev;
        sym_eig(B2.topLeftCorner(r, r), V, ev);
        // Columns of eigenvalues near zero first, then the others, each group
        // in ascending order.
        int c = 0;
        for (int j = 0; j < r; ++j)
            if (std::abs(ev(j)) < kEigenOrderTol) P.col(c++) = V.col(j);
        for (int j = 0; j < r; ++j)
            if (!(std::abs(ev(j)) < kEigenOrderTol)) P.col(c++) = V.col(j);
        if (r == 3 && P.determinant() > 0) P.col(1).swap(P.col(2));
    }

    RMat4 L = RMat4::Zero(), R = RMat4::Zero();
    if (r > 0) {
        L.topLeftCorner(r, r) = P;
        R.topLeftCorner(r, r) = P.transpose();
    }
    if (r < 4) {
        // Lower block: the singular values of Re(U_M) there are zero or at
        // least the smaller part, so Im(U_M) is well conditioned.  This is
        // the upper block's method with the two parts exchanged: the singular
        // vectors of the imaginary block, then, in that basis, the
        // eigenvectors of the real block K, which is symmetric and couples
        // only equal singular values of the imaginary block.  With an exactly
        // vanishing real part K is zero and the singular vectors suffice.
        const int n = 4 - r;
        RMatS SH, VH;
        svd(B2.bottomRightCorner(n, n), SH, VH);
        const RMatS A2 = (UA.transpose() * A * VA).bottomRightCorner(n, n);
        const RMatS K = SH.transpose() * A2 * VH;
        RMatS VHt = VH.transpose();
        if (K.cwiseAbs().maxCoeff() > ROUNDOFF) {
            RMatS P2;
            VecS ev;
            sym_eig(K, P2, ev);
            SH = SH * P2;
            VHt = P2.transpose() * VHt;
        }
        L.bottomRightCorner(n, n) = SH;
        R.bottomRightCorner(n, n) = VHt;
    }

    Split out;
    out.left = UA * L;
    out.right = R * VA.transpose();
    if (!det_positive(out.left)) out.left.col(3) *= -1.0;
    if (!det_positive(out.right)) out.right.row(3) *= -1.0;
    product_diagonal(out.left, UM, out.right, out.d);
    return out;
}

// Nearest matrix of the form [[x, y], [-conj(y), conj(x)]] with |x|^2 + |y|^2 = 1
// to m / sqrt(det m).
Mat2 su2_from_block(const Mat2& m) {
    const cd root = std::sqrt(m(0, 0) * m(1, 1) - m(0, 1) * m(1, 0));
    const Mat2 a = m / root;
    cd x = (a(0, 0) + std::conj(a(1, 1))) / 2.0;
    cd y = (a(0, 1) - std::conj(a(1, 0))) / 2.0;
    const double mx = modulus(x), my = modulus(y);
    const double norm = std::sqrt(mx * mx + my * my);
    x /= norm;
    y /= norm;
    Mat2 u;
    u << x, y, -std::conj(y), std::conj(x);
    return u;
}

}  // namespace

// O2 = M O M^H = A (x) B.  The largest entry O2[2i+k, 2j+l] = A[i,j] B[k,l]
// has modulus at least 1/2, so the 2x2 block (i, j) of O2, which is A[i,j] B,
// and the slice (k, l), which is A B[k,l], are both well conditioned: each is
// its factor times a scalar that the determinant fixes up to sign.  The one
// remaining sign is chosen so that A (x) B reproduces O2 itself.
static std::pair<Mat2, Mat2> so4_factor(const Mat4& O) {
    const Mat4& M = magic_basis();
    const Mat4 O2 = (M * O) * M.adjoint();
    int p = 0, q = 0;
    // The first entry of largest |.| (std::abs).  Squared moduli rule out
    // every entry clearly below the largest; std::abs decides among the rest.
    double sq[16], top = 0;
    for (int e = 0; e < 16; ++e) {
        sq[e] = norm2(O2(e / 4, e % 4));
        top = std::max(top, sq[e]);
    }
    double best = -1;
    for (int e = 0; e < 16; ++e)
        if (!(sq[e] < top * (1 - 1e-9))) {
            const double a = std::abs(O2(e / 4, e % 4));
            if (a > best) best = a, p = e / 4, q = e % 4;
        }
    const int i = p / 2, k = p % 2, j = q / 2, l = q % 2;
    const Mat2 bblock = O2.block<2, 2>(2 * i, 2 * j);
    Mat2 aslice;
    for (int a = 0; a < 2; ++a)
        for (int b = 0; b < 2; ++b) aslice(a, b) = O2(2 * a + k, 2 * b + l);
    Mat2 A = su2_from_block(aslice), B = su2_from_block(bblock);
    // Convention for the pair's common sign: Re B[0,0] >= 0.
    if (B(0, 0).real() < 0) B = -B;
    if ((std::conj(O2(p, q)) * A(i, j) * B(k, l)).real() < 0) A = -A;
    return {A, B};
}

std::pair<Mat2, Mat2> so4_to_su2(const Mat4& O) {
    if (!is_class4(O, MatClass::SpecialOrthogonal))
        throw std::invalid_argument(msg::kNotSO4);
    return so4_factor(O);
}

KakParams kak_decompose(const Mat4& U) {
    if (!is_class4(U, MatClass::Unitary)) throw std::invalid_argument(msg::kNotU4);
    const Mat4& M = magic_basis();
    const Mat4 UM = (M.adjoint() * U) * M;
    const Split sp = diagonalize(UM);

    KakParams k;
    std::tie(k.u1, k.u2) = so4_factor(sp.left.cast<cd>());
    std::tie(k.u3, k.u4) = so4_factor(sp.right.cast<cd>());
    double th[4];
    for (int j = 0; j < 4; ++j) th[j] = std::arg(sp.d[j]);
    k.alpha = (th[0] - th[1] + th[2] - th[3]) / 4;
    k.beta = (-th[0] + th[1] + th[2] - th[3]) / 4;
    k.gamma = (th[0] + th[1] - th[2] - th[3]) / 4;
    return k;
}

}  // namespace velqor
