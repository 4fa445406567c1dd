#include "schur.hpp"

#include "../core/kernels.hpp"
#include "../core/parallel.hpp"

#include <Eigen/Eigenvalues>

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

namespace velqor::mux {

namespace {

using Rotation = Eigen::JacobiRotation<cd>;

double norm1(cd z) { return std::abs(z.real()) + std::abs(z.imag()); }

// Whether the subdiagonal entry T(i+1, i) is negligible next to its two
// diagonal neighbours; if so it is set to zero.
bool negligible(MatX& T, Eigen::Index i) {
    const double d = norm1(T(i, i)) + norm1(T(i + 1, i + 1));
    const double sd = norm1(T(i + 1, i));
    if (sd <= d * std::numeric_limits<double>::epsilon()) {
        T(i + 1, i) = cd(0);
        return true;
    }
    return false;
}

// The shift of a QR step whose active block ends at row iu: the eigenvalue
// of its trailing 2x2 block nearest the last diagonal entry (scaled against
// under- and overflow), or an exceptional shift at iterations 10 and 20.
cd shift_of(const MatX& T, Eigen::Index iu, Eigen::Index iter) {
    if (iter == 10 || iter == 20) return std::abs(T(iu, iu - 1).real()) + std::abs(T(iu - 1, iu - 2).real());
    Eigen::Matrix<cd, 2, 2> t = T.block<2, 2>(iu - 1, iu - 1);
    const double normt = t.cwiseAbs().sum();
    t /= normt;
    const cd b = t.coeff(0, 1) * t.coeff(1, 0);
    const cd c = t.coeff(0, 0) - t.coeff(1, 1);
    const cd disc = std::sqrt(c * c + 4.0 * b);
    const cd det = t.coeff(0, 0) * t.coeff(1, 1) - b;
    const cd trace = t.coeff(0, 0) + t.coeff(1, 1);
    cd e1 = (trace + disc) / 2.0;
    cd e2 = (trace - disc) / 2.0;
    const double n1 = norm1(e1), n2 = norm1(e2);
    // Both zero only when det is zero too.
    if (n1 > n2) e2 = det / e1;
    else if (n2 != 0.0) e1 = det / e2;
    if (norm1(e1 - t.coeff(1, 1)) < norm1(e2 - t.coeff(1, 1))) return normt * e1;
    return normt * e2;
}

// Matrices from this size on have their Hessenberg form made by a team.
constexpr Eigen::Index kTeamDim = 128;

// The rotation r of rows i, i+1 as MatrixBase::applyOnTheLeft applies it to
// a row pair of a column-major matrix: each entry pair times the adjoint of
// r, [[c, conj(s)], [-s, conj(c)]] with c = conj(r.c()), s = -r.s(), by the
// same products and sums (the inputs are finite); an identity rotation is
// skipped as it is there.
struct Step {
    Eigen::Index i;
    Rotation rot;
    RowMix left;
    bool identity;
    Step(Eigen::Index i, const Rotation& r)
        : i(i), rot(r), left(adjoint_of(r)), identity(std::conj(r.c()) == cd(1) && r.s() == cd(0)) {}

    static Mat2 adjoint_of(const Rotation& r) {
        const cd c = std::conj(r.c()), s = -r.s();
        Mat2 g;
        g << c, std::conj(s), -s, std::conj(c);
        return g;
    }
};

// Rows j and j+1 of column col of T rotated by step s.
void rotate_rows(MatX& T, Eigen::Index col, const Step& s) {
    if (s.identity) return;
    s.left(reinterpret_cast<double*>(&T(s.i, col)), reinterpret_cast<double*>(&T(s.i + 1, col)));
}

// [begin, end) of part `part` of `count` items split in `parts` runs.
std::pair<Eigen::Index, Eigen::Index> share(Eigen::Index count, unsigned part, unsigned parts) {
    return {count * part / parts, count * (part + 1) / parts};
}

// The Hessenberg reduction of A in place (Householder vectors below the
// subdiagonal, their coefficients in h), as Eigen's HessenbergDecomposition
// makes it, step for step, on a team of up to `threads` threads: each
// reflector is applied from the right to a share of the rows per member,
// every entry by the same operations as in the whole-matrix update (the
// update from the left stays on one thread: split by columns, its product
// kernels would sum some entries in another order).
void hessenberg_in_place(MatX& A, Eigen::VectorXcd& h, unsigned threads) {
    const Eigen::Index n = A.rows();
    h.resize(n - 1);
    run_team(threads, [&](unsigned rank, unsigned size, TeamBarrier& barrier) {
        Eigen::VectorXcd temp(n);
        const auto [r0, r1] = share(n, rank, size);
        for (Eigen::Index i = 0; i < n - 1; ++i) {
            const Eigen::Index rest = n - i - 1;
            if (rank == 0) {
                double beta;
                cd tau;
                A.col(i).tail(rest).makeHouseholderInPlace(tau, beta);
                A(i + 1, i) = beta;
                h(i) = tau;
                A.bottomRightCorner(rest, rest).applyHouseholderOnTheLeft(A.col(i).tail(rest - 1), tau, temp.data());
            }
            barrier.wait();
            if (r1 > r0)
                A.block(r0, i + 1, r1 - r0, rest)
                    .applyHouseholderOnTheRight(A.col(i).tail(rest - 1), std::conj(h(i)), temp.data());
            barrier.wait();
        }
    });
}

}  // namespace

bool schur_vectors(const MatX& A, unsigned threads, MatX& U, Eigen::VectorXcd& eigenvalues) {
    const Eigen::Index n = A.rows();
    if (n == 1) {
        U = MatX::Identity(1, 1);
        eigenvalues = A.diagonal();
        return true;
    }
    MatX T;
    if (threads > 1 && n >= kTeamDim) {
        // H with its reflectors below the subdiagonal, then U and T from them.
        MatX packed = A;
        Eigen::VectorXcd h;
        hessenberg_in_place(packed, h, std::min<unsigned>(threads, unsigned(n / 16)));
        U = Eigen::HouseholderSequence<MatX, Eigen::VectorXcd>(packed, h.conjugate()).setLength(n - 1).setShift(1);
        T = std::move(packed);
        if (n > 2) T.bottomLeftCorner(n - 2, n - 2).triangularView<Eigen::Lower>().setZero();
    } else {
        Eigen::HessenbergDecomposition<MatX> hess(A);
        T = hess.matrixH();
        U = hess.matrixQ();
    }

    // T is split in three: rows above il are decoupled from the active block
    // il..iu (T(il, il-1) is zero), rows below iu are triangular already.
    // Entries right of iu or above il are never read again, so rotations
    // stop there.  A step's left rotation (rows i, i+1) reaches column c > i+1
    // only when the step that first reads that column comes: every entry
    // still takes the same rotations in the same order, and each column is
    // walked down in one go.
    const Eigen::Index max_iters = 30 * n;
    Eigen::Index iu = n - 1, il = 0, iter = 0, total = 0;
    std::vector<Step> steps;
    bool converged = true;
    for (;;) {
        while (iu > 0 && negligible(T, iu - 1)) {
            iter = 0;
            --iu;
        }
        if (iu == 0) break;
        ++iter;
        if (++total > max_iters) {
            converged = false;
            break;
        }
        il = iu - 1;
        while (il > 0 && !negligible(T, il - 1)) --il;

        // One QR step: the first rotation makes a bulge at (il+2, il), which
        // the next ones chase down to the bottom of the active block.
        Rotation rot;
        rot.makeGivens(T(il, il) - shift_of(T, iu, iter), T(il + 1, il));
        const size_t first = steps.size();
        for (Eigen::Index i = il;; ++i) {
            steps.emplace_back(i, rot);
            rotate_rows(T, i, steps.back());
            for (size_t k = first; k < steps.size(); ++k) rotate_rows(T, i + 1, steps[k]);
            T.middleRows(il, std::min(i + 2, iu) + 1 - il).applyOnTheRight(i, i + 1, rot);
            if (i + 1 >= iu) break;
            rot.makeGivens(T(i + 1, i), T(i + 2, i), &T(i + 1, i));
            T(i + 2, i) = cd(0);
        }
    }
    eigenvalues = T.diagonal();

    // U <- U G_1 G_2 ...: every row takes the same rotations in the same
    // order, so rows can be updated apart.
    const unsigned parts = unsigned(std::min<Eigen::Index>(threads > 1 ? threads : 1, std::max<Eigen::Index>(1, n / 16)));
    parallel_for(
        parts,
        [&](std::size_t p) {
            const auto [r0, r1] = share(n, unsigned(p), parts);
            auto block = U.middleRows(r0, r1 - r0);
            for (const Step& s : steps) block.applyOnTheRight(s.i, s.i + 1, s.rot);
        },
        parts);
    return converged;
}

}  // namespace velqor::mux
