// Checks of the numeric kernels against plain matrix products, and of the
// single-qubit diagnostics collected per call from several threads.
#include "core/euler.hpp"
#include "core/gates.hpp"
#include "core/kernels.hpp"
#include "core/parallel.hpp"
#include "check.hpp"

#include <cmath>
#include <cstdio>
#include <random>

using namespace velqor;

namespace {

std::mt19937 rng(7);

MatX random_matrix(Eigen::Index r, Eigen::Index c) {
    std::normal_distribution<double> d;
    MatX m(r, c);
    for (Eigen::Index i = 0; i < r; ++i)
        for (Eigen::Index j = 0; j < c; ++j) m(i, j) = cd(d(rng), d(rng));
    return m;
}

MatX kron(const MatX& a, const MatX& b) {
    MatX k(a.rows() * b.rows(), a.cols() * b.cols());
    for (Eigen::Index i = 0; i < a.rows(); ++i)
        for (Eigen::Index j = 0; j < a.cols(); ++j) k.block(i * b.rows(), j * b.cols(), b.rows(), b.cols()) = a(i, j) * b;
    return k;
}

// G on qubit q of n, qubit 0 the left factor.
MatX widened(const Mat2& g, int q, int n) {
    MatX m = MatX::Identity(1, 1);
    for (int k = 0; k < n; ++k) m = kron(m, k == q ? MatX(g) : MatX(MatX::Identity(2, 2)));
    return m;
}

double dist(const MatX& a, const MatX& b) { return (a - b).cwiseAbs().maxCoeff(); }

}  // namespace

int main() {
    // One-qubit kernel: every qubit of 1, 2 and 3 qubits, fixed and dynamic sizes.
    for (int n = 1; n <= 3; ++n)
        for (int q = 0; q < n; ++q) {
            const Mat2 g = random_matrix(2, 2);
            const MatX m = random_matrix(Eigen::Index(1) << n, 3);
            MatX out = m;
            apply_1q_left(out, g, q, n);
            CHECK(dist(out, widened(g, q, n) * m) < 1e-13);
        }
    {
        const Mat2 g = random_matrix(2, 2);
        Mat4 m = random_matrix(4, 4), out = m;
        apply_1q_left(out, g, 1, 2);
        CHECK(dist(out, widened(g, 1, 2) * MatX(m)) < 1e-13);
    }

    // Two-qubit kernel: the fixed gates on (0, 1) and (1, 0).
    Mat4 cx, cz, swap, iswap;
    cx << 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0;
    cz = Mat4::Identity();
    cz(3, 3) = -1;
    swap << 1, 0, 0, 0, 0, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0, 1;
    iswap = swap;
    iswap(1, 2) = iswap(2, 1) = cd(0, 1);
    const Mat4 m = random_matrix(4, 4);
    const std::pair<Op, Mat4> fixed[] = {{Op::CX, cx}, {Op::CZ, cz}, {Op::SWAP, swap}, {Op::ISWAP, iswap}};
    for (const auto& [op, mat] : fixed) {
        Mat4 out = m;
        apply_2q_left(out, gate::pair(op, 0, 1), 2);
        CHECK(dist(out, mat * m) < 1e-15);
        out = m;
        apply_2q_left(out, gate::pair(op, 1, 0), 2);
        CHECK(dist(out, swap * mat * swap * m) < 1e-15);
    }

    // CX as a matrix and applied to rows agree, also on three qubits.
    for (long c = 0; c < 3; ++c)
        for (long t = 0; t < 3; ++t) {
            if (c == t) continue;
            const CxMasks masks = cx_masks(c, t, 3);
            MatX r = random_matrix(8, 8), expected = cx_matrix(masks) * r;
            apply_cx(r, masks);
            CHECK(dist(r, expected) < 1e-15);
        }

    // Kronecker embedding.
    {
        const MatX g = random_matrix(2, 2);
        CHECK(dist(embed(g, 2, 4), widened(Mat2(g), 1, 4)) < 1e-15);
    }

    // The error measure: fixed and dynamic sizes agree; a phase is ignored on request.
    {
        const Mat4 a = random_matrix(4, 4), b = random_matrix(4, 4);
        CHECK(std::abs(mat_error(a, b, false) - mat_error(MatX(a), MatX(b), false)) < 1e-12);
        const Mat4 u = Eigen::HouseholderQR<MatX>(MatX(a)).householderQ() * MatX::Identity(4, 4);
        CHECK(mat_error(u, u, false) < 1e-13);
        CHECK(mat_error(Mat4(u * std::polar(1.0, 0.7)), u, true) < 1e-13);
        CHECK(std::abs(mat_error(Mat4(u * std::polar(1.0, 0.7)), u, false) - 4 * std::sin(0.35)) < 1e-13);
        Mat2 e;
        error_matrix(Mat2(-Mat2::Identity()), Mat2(Mat2::Identity()), false, e);
        CHECK(std::abs(e.trace() - cd(-4)) < 1e-15);
    }

    // NumPy-style closeness.
    {
        const MatX a = random_matrix(3, 3);
        MatX b = a;
        CHECK(allclose(a, b));
        b(1, 2) += 1e-9;
        CHECK(allclose(a, b));
        b(1, 2) += 1e-3;
        CHECK(!allclose(a, b));
        b = a;
        b(0, 0) = NAN;
        CHECK(!allclose(b, b));
        CHECK(!allclose(a, MatX(a.topRows(2))));
    }

    // Phase alignment.
    {
        const MatX u = random_matrix(4, 4);
        CHECK(dist(align_phase(u, u * std::polar(1.0, -2.1)), u) < 1e-12);
    }

    // Diagnostics go to the object of the call that made them, from any thread.
    {
        Mat2 skew;
        skew << 1.0, 0.5, 0.0, 1.0;
        const Mat2 fine = ry_mat(0.4) * rz_mat(1.1);
        Diagnostics one;
        zyz_decompose(skew, &one);
        CHECK(one.zyz_failures.size() == 1);
        zyz_decompose(skew);  // without an object: nothing kept anywhere
        Diagnostics none;
        zyz_decompose(fine, &none);
        CHECK(none.empty());
        std::vector<Diagnostics> per_task(64);
        parallel_for(per_task.size(), [&](std::size_t i) {
            for (std::size_t k = 0; k < i % 4; ++k) zyz_decompose(skew, &per_task[i]);
            zyz_decompose(fine, &per_task[i]);
        }, 8);
        for (std::size_t i = 0; i < per_task.size(); ++i) CHECK(per_task[i].zyz_failures.size() == i % 4);
    }

    if (failures == 0) std::printf("OK\n");
    return failures == 0 ? 0 : 1;
}
