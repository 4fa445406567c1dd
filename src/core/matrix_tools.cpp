#include "matrix_tools.hpp"

#include "errors.hpp"
#include "messages.hpp"

#include <cmath>
#include <cstring>

namespace velqor {

namespace {

template <class M>
bool product_is_identity(const M& P) {
    return allclose(P, M::Identity(P.rows(), P.cols()), kRtol, kClassAtol);
}

// The determinant part of the class test, for a U whose product test passed.
bool determinant_test(cd d, MatClass cls) {
    switch (cls) {
        case MatClass::Unitary:
        case MatClass::Orthogonal: return close(std::abs(d), 1.0, kClassAtol);
        case MatClass::OrdinaryOrthogonal: return close(d, -1.0, kClassAtol);
        default: return close(d, 1.0, kClassAtol);
    }
}

bool unitary_kind(MatClass cls) { return cls == MatClass::Unitary || cls == MatClass::SpecialUnitary; }

template <class M>
bool product_test(const M& U, bool adjoint) {
    return adjoint ? product_is_identity((U * U.adjoint()).eval()) : product_is_identity((U * U.transpose()).eval());
}

template <class M>
bool class_test(const M& U, MatClass cls) {
    if (!product_test(U, unitary_kind(cls))) return false;
    if (U.rows() != U.cols())
        throw LinAlgError(msg::kNotSquare);
    return determinant_test(U.determinant(), cls);
}

// The parts of the class tests already run on the last 4x4 matrix tested on
// this thread.  One synthesis call tests its input several times (the entry,
// the class selector, the KAK split) and the tests are pure functions of the
// matrix, so a repeated test gives the same answer without the work.
struct Class4Memo {
    Mat4 m;
    bool valid = false;
    signed char adjoint = -1, transpose = -1;  // product tests: -1 not run yet
    bool det_known = false;
    cd det;
};

}  // namespace

bool is_class4(const Mat4& U, MatClass cls) {
    thread_local Class4Memo memo;
    if (!memo.valid || std::memcmp(memo.m.data(), U.data(), sizeof(Mat4)) != 0) {
        memo = Class4Memo{};
        memo.m = U;
        memo.valid = true;
    }
    const bool adjoint = unitary_kind(cls);
    signed char& passed = adjoint ? memo.adjoint : memo.transpose;
    if (passed < 0) passed = product_test(U, adjoint) ? 1 : 0;
    if (!passed) return false;
    if (!memo.det_known) {
        memo.det = U.determinant();
        memo.det_known = true;
    }
    return determinant_test(memo.det, cls);
}

bool is_class(const MatX& U, MatClass cls) {
    if (U.rows() == 4 && U.cols() == 4) return class_test(Mat4(U), cls);
    if (U.rows() == 2 && U.cols() == 2) return class_test(Mat2(U), cls);
    return class_test(U, cls);
}

namespace {

// The unitary test of a 2x2 matrix, written out: U U^H (its lower-left entry
// is the conjugate of the upper-right one) and |det U|, each against the
// tolerance class_test applies.  True only when every test passes by far
// more than rounding; class_test decides every other input.
bool plainly_unitary2(const Mat2& U) {
    const cd a = U(0, 0), b = U(0, 1), c = U(1, 0), d = U(1, 1);
    const double p00 = norm2(a) + norm2(b), p11 = norm2(c) + norm2(d);
    const cd p01 = a * std::conj(c) + b * std::conj(d);
    const double det = std::sqrt(norm2(a * d - b * c));
    constexpr double kMargin = 1e-12, kDiag = kClassAtol + kRtol - kMargin, kOff = kClassAtol - kMargin;
    return std::abs(p00 - 1) <= kDiag && std::abs(p11 - 1) <= kDiag && norm2(p01) <= kOff * kOff &&
           std::abs(det - 1) <= kDiag;
}

}  // namespace

bool is_class2(const Mat2& U, MatClass cls) {
    return (cls == MatClass::Unitary && plainly_unitary2(U)) || class_test(U, cls);
}

const Mat4& magic_basis() {
    static const Mat4 m = [] {
        const double s = 1.0 / std::sqrt(2.0);
        const cd i(0, 1);
        Mat4 b;
        b << 1.0, i, 0.0, 0.0,
             0.0, 0.0, i, 1.0,
             0.0, 0.0, i, -1.0,
             1.0, -i, 0.0, 0.0;
        return Mat4(b * s);
    }();
    return m;
}

Mat4 n_core(cd a, cd b, cd c) {
    const cd i(0, 1);
    const cd eg = std::exp(i * c), emg = std::exp(-i * c);
    const cd cm = std::cos(a - b), sm = std::sin(a - b);
    const cd cp = std::cos(a + b), sp = std::sin(a + b);
    Mat4 n = Mat4::Zero();
    n(0, 0) = n(3, 3) = eg * cm;
    n(0, 3) = n(3, 0) = i * eg * sm;
    n(1, 1) = n(2, 2) = emg * cp;
    n(1, 2) = n(2, 1) = i * emg * sp;
    return n;
}

MatX unitary_from_gaussian(const MatX& X) {
    Eigen::HouseholderQR<MatX> qr(X);
    MatX Q = qr.householderQ() * MatX::Identity(X.rows(), X.cols());
    const MatX& R = qr.matrixQR();
    for (Eigen::Index j = 0; j < Q.cols(); ++j) {
        const double r = R(j, j).real();
        Q.col(j) *= (r > 0) - (r < 0);
    }
    return Q;
}

RMatX special_orthogonal_from_gaussian(const RMatX& M) {
    Eigen::HouseholderQR<RMatX> qr(M);
    RMatX Q = qr.householderQ() * RMatX::Identity(M.rows(), M.cols());
    if (Q.size() > 0 && Q.determinant() < 0) Q.col(Q.cols() - 1) *= -1.0;
    return Q;
}

}  // namespace velqor
