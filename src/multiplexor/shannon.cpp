#include "shannon.hpp"

#include "schur.hpp"

#include "../core/gates.hpp"
#include "../core/kernels.hpp"
#include "../core/parallel.hpp"
#include "../core/runtime.hpp"

#include <Eigen/Eigenvalues>

#include <cmath>
#include <limits>
#include <string>

namespace velqor::mux {

namespace {

int checked_size(Eigen::Index dim) {
    if (dim < 2) throw ShapeError();
    int size = 0;
    while ((Eigen::Index(1) << (size + 1)) <= dim) ++size;
    if ((Eigen::Index(1) << size) != dim) throw ShapeError();
    return size;
}

// The workspace size a LAPACK query wrote into its first work entry.
int queried_size(cd w) { return std::max(1, int(w.real())); }
int queried_size(double w) { return std::max(1, int(w)); }

void check_info(int info, const char* routine) {
    if (info < 0)
        throw LinAlgFailure("illegal value in argument " + std::to_string(-info) + " of internal " + routine);
    if (info > 0) throw LinAlgFailure(std::string(routine) + " did not converge: " + std::to_string(info));
}

CsSplit cs_split_complex(const MatX& X0, const zuncsd_fn f) {
    MatX X = X0;
    int m = int(X.rows()), p = m / 2, q = m / 2;
    int ld = m, mp = m - p, mq = m - q;
    char yes = 'Y', trans = 'N', signs = 'D';
    CsSplit r;
    r.theta.resize(p);
    r.u1.m.resize(p, p);
    r.u2.m.resize(mp, mp);
    r.v1h.m.resize(q, q);
    r.v2h.m.resize(mq, mq);
    std::vector<int> iwork(size_t(m - std::min(std::min(p, mp), std::min(q, mq))) + 1);
    int info = 0, lwork = -1, lrwork = -1;
    cd wq;
    double rq;
    cd* x11 = X.data();
    cd* x12 = X.data() + Eigen::Index(q) * m;
    cd* x21 = X.data() + p;
    cd* x22 = X.data() + Eigen::Index(q) * m + p;
    f(&yes, &yes, &yes, &yes, &trans, &signs, &m, &p, &q, x11, &ld, x12, &ld, x21, &ld, x22, &ld,
      r.theta.data(), r.u1.m.data(), &p, r.u2.m.data(), &mp, r.v1h.m.data(), &q, r.v2h.m.data(), &mq,
      &wq, &lwork, &rq, &lrwork, iwork.data(), &info);
    if (info != 0) throw LinAlgFailure("zuncsd workspace query failed: " + std::to_string(info));
    lwork = queried_size(wq);
    lrwork = queried_size(rq);
    std::vector<cd> work(static_cast<size_t>(lwork));
    std::vector<double> rwork(static_cast<size_t>(lrwork));
    f(&yes, &yes, &yes, &yes, &trans, &signs, &m, &p, &q, x11, &ld, x12, &ld, x21, &ld, x22, &ld,
      r.theta.data(), r.u1.m.data(), &p, r.u2.m.data(), &mp, r.v1h.m.data(), &q, r.v2h.m.data(), &mq,
      work.data(), &lwork, rwork.data(), &lrwork, iwork.data(), &info);
    check_info(info, "zuncsd");
    return r;
}

CsSplit cs_split_real(const MatX& X0, const dorcsd_fn f) {
    RMatX X = X0.real();
    int m = int(X.rows()), p = m / 2, q = m / 2;
    int ld = m, mp = m - p, mq = m - q;
    char yes = 'Y', trans = 'N', signs = 'D';
    RMatX u1(p, p), u2(mp, mp), v1t(q, q), v2t(mq, mq);
    CsSplit r;
    r.theta.resize(p);
    std::vector<int> iwork(size_t(m - std::min(std::min(p, mp), std::min(q, mq))) + 1);
    int info = 0, lwork = -1;
    double wq;
    double* x11 = X.data();
    double* x12 = X.data() + Eigen::Index(q) * m;
    double* x21 = X.data() + p;
    double* x22 = X.data() + Eigen::Index(q) * m + p;
    f(&yes, &yes, &yes, &yes, &trans, &signs, &m, &p, &q, x11, &ld, x12, &ld, x21, &ld, x22, &ld,
      r.theta.data(), u1.data(), &p, u2.data(), &mp, v1t.data(), &q, v2t.data(), &mq,
      &wq, &lwork, iwork.data(), &info);
    if (info != 0) throw LinAlgFailure("dorcsd workspace query failed: " + std::to_string(info));
    lwork = queried_size(wq);
    std::vector<double> work(static_cast<size_t>(lwork));
    f(&yes, &yes, &yes, &yes, &trans, &signs, &m, &p, &q, x11, &ld, x12, &ld, x21, &ld, x22, &ld,
      r.theta.data(), u1.data(), &p, u2.data(), &mp, v1t.data(), &q, v2t.data(), &mq,
      work.data(), &lwork, iwork.data(), &info);
    check_info(info, "dorcsd");
    r.u1 = {u1.cast<cd>(), true};
    r.u2 = {u2.cast<cd>(), true};
    r.v1h = {v1t.cast<cd>(), true};
    r.v2h = {v2t.cast<cd>(), true};
    return r;
}

// Blocks from this size on have their CS factors made on several threads.
constexpr Eigen::Index kParallelCsDim = 32;

template <class T>
struct CsFactors {
    using Mat = Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic>;
    Mat u1, u2, v1t, v2t;
    VecD theta;
};

// The CS decomposition of X (square, even size, split in halves) made of the
// LAPACK steps the one-call driver (`routine`, named in failures) runs, in
// its order and with its arguments: the bidiagonalization, then each factor
// generated from its reflectors and updated by the bidiagonal CS iteration.
// The iteration's rotations do not depend on which factors it updates, so
// each factor runs the iteration on a task of its own, and the factors are
// those of the one-call driver, bit for bit.
template <class T>
CsFactors<T> cs_in_steps(Eigen::Matrix<T, Eigen::Dynamic, Eigen::Dynamic> X, const CsSteps<T>& f, unsigned threads,
                         const char* routine) {
    using Mat = typename CsFactors<T>::Mat;
    int m = int(X.rows()), p = m / 2, q = m / 2;
    const int mp = m - p, mq = m - q;
    char trans = 'N', signs = 'D';
    T* x11 = X.data();
    T* x12 = X.data() + Eigen::Index(q) * m;
    T* x21 = X.data() + p;
    T* x22 = x12 + p;
    VecD theta(q);
    std::vector<double> phi(size_t(std::max(1, q - 1)));
    std::vector<T> taup1(static_cast<size_t>(p)), taup2(static_cast<size_t>(mp)), tauq1(static_cast<size_t>(q)),
        tauq2(static_cast<size_t>(mq));
    int info = 0, lwork = -1;
    T wq{};
    f.bdb(&trans, &signs, &m, &p, &q, x11, &m, x12, &m, x21, &m, x22, &m, theta.data(), phi.data(), taup1.data(),
          taup2.data(), tauq1.data(), tauq2.data(), &wq, &lwork, &info);
    check_info(info, routine);
    lwork = queried_size(wq);
    std::vector<T> work(static_cast<size_t>(lwork));
    f.bdb(&trans, &signs, &m, &p, &q, x11, &m, x12, &m, x21, &m, x22, &m, theta.data(), phi.data(), taup1.data(),
          taup2.data(), tauq1.data(), tauq2.data(), work.data(), &lwork, &info);
    check_info(info, routine);

    CsFactors<T> r;
    r.u1 = Mat::Zero(p, p);
    r.u2 = Mat::Zero(mp, mp);
    r.v1t = Mat::Zero(q, q);
    r.v2t = Mat::Zero(mq, mq);
    std::vector<VecD> thetas(4);
    // Unitary factor k (U1, U2, V1^T, V2^T) from the reflectors left in X.
    auto generate = [&](size_t k) {
        using Gen = void (*)(int*, int*, int*, T*, int*, T*, T*, int*, int*);
        Gen g = nullptr;
        int rows = 0, refl = 0, ld = 0;
        T* a = nullptr;
        T* tau = nullptr;
        if (k == 0) {  // lower trapezoid of X11
            for (int j = 0; j < q; ++j)
                for (int i = j; i < p; ++i) r.u1(i, j) = X(i, j);
            g = f.orgqr, rows = p, refl = q, ld = p, a = r.u1.data(), tau = taup1.data();
        } else if (k == 1) {  // lower trapezoid of X21
            for (int j = 0; j < q; ++j)
                for (int i = j; i < mp; ++i) r.u2(i, j) = X(p + i, j);
            g = f.orgqr, rows = mp, refl = q, ld = mp, a = r.u2.data(), tau = taup2.data();
        } else if (k == 2) {  // 1 (+) the upper triangle of X11 without its first column
            r.v1t(0, 0) = T(1);
            for (int j = 0; j + 1 < q; ++j)
                for (int i = 0; i <= j; ++i) r.v1t(1 + i, 1 + j) = X(i, 1 + j);
            g = f.orglq, rows = q - 1, refl = q - 1, ld = q, a = r.v1t.data() + 1 + q, tau = tauq1.data();
        } else {  // upper trapezoid of X12 (X22 adds nothing when the halves are equal)
            for (int j = 0; j < mq; ++j)
                for (int i = 0; i <= j && i < p; ++i) r.v2t(i, j) = X(i, q + j);
            g = f.orglq, rows = mq, refl = mq, ld = mq, a = r.v2t.data(), tau = tauq2.data();
        }
        if (rows == 0) return;
        int inf = 0, lw = -1;
        T w{};
        g(&rows, &rows, &refl, a, &ld, tau, &w, &lw, &inf);
        check_info(inf, routine);
        lw = queried_size(w);
        std::vector<T> gw(static_cast<size_t>(lw));
        g(&rows, &rows, &refl, a, &ld, tau, gw.data(), &lw, &inf);
        check_info(inf, routine);
    };
    // The bidiagonal CS iteration, updating the factors whose flag is set.
    auto iterate = [&](bool u1, bool u2, bool v1t, bool v2t, VecD& th) {
        char j1 = u1 ? 'Y' : 'N', j2 = u2 ? 'Y' : 'N', j3 = v1t ? 'Y' : 'N', j4 = v2t ? 'Y' : 'N';
        th = theta;
        std::vector<double> ph = phi;
        std::vector<double> b(size_t(8) * size_t(q));
        double* bp = b.data();
        int mm = m, pp = p, qq = q, l1 = p, l2 = mp, l3 = q, l4 = mq, inf = 0, lrw = -1;
        double rq = 0;
        auto call = [&](double* rw, int* lr) {
            f.bbcsd(&j1, &j2, &j3, &j4, &trans, &mm, &pp, &qq, th.data(), ph.data(), r.u1.data(), &l1, r.u2.data(),
                    &l2, r.v1t.data(), &l3, r.v2t.data(), &l4, bp, bp + q, bp + 2 * q, bp + 3 * q, bp + 4 * q,
                    bp + 5 * q, bp + 6 * q, bp + 7 * q, rw, lr, &inf);
        };
        call(&rq, &lrw);
        check_info(inf, routine);
        lrw = queried_size(rq);
        std::vector<double> rw(static_cast<size_t>(lrw));
        call(rw.data(), &lrw);
        check_info(inf, routine);
    };
    parallel_for(
        4,
        [&](std::size_t k) {
            SingleThreadedBlas single;
            generate(k);
            iterate(k == 0, k == 1, k == 2, k == 3, thetas[k]);
        },
        std::min(threads, 4u));
    // Equal sizes: the driver's final row and column permutations are the identity.
    r.theta = std::move(thetas[0]);
    return r;
}

// lhs * rhs, its columns split in blocks among up to `threads` threads.
// Each block is a product with the same depth and row count, hence the same
// blocking and kernels per entry, and the entries are the one-call
// product's.
template <class Lhs, class Rhs>
MatX product_by_columns(const Lhs& lhs, const Rhs& rhs, unsigned threads) {
    const Eigen::Index n = rhs.cols();
    Eigen::Index parts = 1;
    while (parts * 2 <= Eigen::Index(threads) && n / (parts * 2) >= 16 && (n / (parts * 2)) % 4 == 0 &&
           n % (parts * 2) == 0)
        parts *= 2;
    if (parts == 1) return lhs * rhs;
    MatX out(lhs.rows(), n);
    const Eigen::Index width = n / parts;
    parallel_for(
        std::size_t(parts),
        [&](std::size_t p) {
            const Eigen::Index c0 = Eigen::Index(p) * width;
            out.middleCols(c0, width).noalias() = lhs * rhs.middleCols(c0, width);
        },
        unsigned(parts));
    return out;
}

// Residual bound under which an eigendecomposition of a Hermitian product
// counts as exact: a few hundred rounding errors of a dim x dim product.
double exact_bound(Eigen::Index dim) {
    return 256.0 * std::numeric_limits<double>::epsilon() * double(dim);
}

// Gates are written in place: every node knows beforehand how many gates it
// makes, so the two halves of a step write disjoint stretches of one list.
void emit_rot(GateOp*& out, Op axis, int target, double angle) { *out++ = gate::rot(axis, target, angle); }
void emit_cx(GateOp*& out, int ctrl, int target) { *out++ = gate::cx(ctrl, target); }

void multiplexor_rec(Op axis, const std::vector<double>& angles, int target, const int* ctrls, size_t k,
                     GateOp*& out) {
    if (k == 1) {
        const double a0 = angles[0], a1 = angles[1];
        emit_rot(out, axis, target, (a0 + a1) / 2);
        emit_cx(out, ctrls[0], target);
        emit_rot(out, axis, target, (a0 - a1) / 2);
        emit_cx(out, ctrls[0], target);
        return;
    }
    const AngleSplit sp = split_angles(angles);
    const int c0 = ctrls[0], c1 = ctrls[1];
    if (k == 2) {
        emit_rot(out, axis, target, sp.s0[0]);
        emit_cx(out, c1, target);
        emit_rot(out, axis, target, sp.s1[0]);
        emit_cx(out, c0, target);
        emit_rot(out, axis, target, sp.t1[0]);
        emit_cx(out, c1, target);
        emit_rot(out, axis, target, sp.t0[0]);
        emit_cx(out, c0, target);
        return;
    }
    multiplexor_rec(axis, sp.s0, target, ctrls + 2, k - 2, out);
    emit_cx(out, c1, target);
    multiplexor_rec(axis, sp.s1, target, ctrls + 2, k - 2, out);
    emit_cx(out, c0, target);
    multiplexor_rec(axis, sp.t1, target, ctrls + 2, k - 2, out);
    emit_cx(out, c1, target);
    multiplexor_rec(axis, sp.t0, target, ctrls + 2, k - 2, out);
    emit_cx(out, c0, target);
}

// Gates of a multiplexed rotation with k controls, and of the demultiplexing
// of a pair of t-qubit blocks.
size_t mux_gate_count(size_t k) { return k == 1 ? 4 : k == 2 ? 8 : 4 * mux_gate_count(k - 2) + 4; }
size_t demux_gate_count(size_t t) { return 2 * shannon_gate_count(int(t)) + mux_gate_count(t); }

// Blocks smaller than this are decomposed on one thread: their two halves
// take less time than starting a thread.
constexpr Eigen::Index kParallelDim = 16;

// Blocks up to this size are reported finished as a whole.
constexpr Eigen::Index kReportDim = 16;

// Where a node writes its gates, and who is told when they are written
// (nobody when null: an enclosing node tells for them).
struct Sink {
    GateOp* at;
    GateProgress* progress;
    Sink from(size_t offset) const { return {at + offset, progress}; }
    void tell(const GateOp* end) const {
        if (progress) progress->done(at, end);
    }
};

// first(threads) and then second(threads): on two threads, the budget split
// between them, when `threads` allows and the block of dimension `dim` is
// large enough.
template <class First, class Second>
void both_halves(Eigen::Index dim, unsigned threads, First&& first, Second&& second) {
    if (threads < 2 || dim < kParallelDim) {
        first(1u);
        second(1u);
        return;
    }
    parallel_for(
        2,
        [&](std::size_t half) {
            SingleThreadedBlas single;
            if (half == 0) first((threads + 1) / 2);
            else second(threads / 2);
        },
        2);
}

// A square matrix of 2^n rows for n = slots.size() qubits; returns n.
int check_square(const Block& M, const std::vector<int>& slots) {
    if (M.m.rows() != M.m.cols()) throw ShapeError();
    const int n = checked_size(M.m.rows());
    if (size_t(n) != slots.size()) throw ShapeError();
    return n;
}

void check_pair(const Block& u1, const Block& u2, const std::vector<int>& targets) {
    if (u1.m.rows() != u2.m.rows() || u1.m.cols() != u2.m.cols()) throw ShapeError();
    if (u1.m.rows() != u1.m.cols()) throw ShapeError();
    const int size = checked_size(u1.m.rows());
    if (size_t(size) != targets.size()) throw ShapeError();
}

void check_multiplexor(Op axis, const std::vector<double>& angles, const std::vector<int>& ctrls) {
    const size_t k = ctrls.size();
    if (k >= 8 * sizeof(size_t) - 1 || angles.size() != (size_t(1) << k)) throw ShapeError();
    if (k == 0) split_angles(angles);  // one angle cannot be split: raises
    if (axis != Op::RY && axis != Op::RZ) throw ShapeError();
}

// The nodes below take inputs that the public entries checked (or that an
// enclosing node made), so they check nothing themselves.
void mux_node(Op axis, const std::vector<double>& angles, int target, const std::vector<int>& ctrls, Sink s) {
    GateOp* out = s.at;
    multiplexor_rec(axis, angles, target, ctrls.data(), ctrls.size(), out);
    s.tell(out);
}

void demux_node(const Block& u1, const Block& u2, int ctrl, const std::vector<int>& targets, const Lapack& lapack,
                Sink s, unsigned threads);

void shannon_node(const Block& M, const std::vector<int>& slots, const Lapack& lapack, Sink s, unsigned threads) {
    const int n = int(slots.size());
    if (s.progress && M.m.rows() <= kReportDim) {
        shannon_node(M, slots, lapack, {s.at, nullptr}, threads);
        s.tell(s.at + shannon_gate_count(n));
        return;
    }
    if (n == 1) {
        *s.at = gate::u(slots[0], M.m);
        return;
    }
    const CsSplit cs = cs_split(M, lapack, threads);
    const int ctrl = slots[0];
    const std::vector<int> targets(slots.begin() + 1, slots.end());
    std::vector<double> ry(size_t(cs.theta.size()));
    for (Eigen::Index j = 0; j < cs.theta.size(); ++j) ry[size_t(j)] = 2.0 * cs.theta(j);
    const size_t demux = demux_gate_count(size_t(n - 1)), mux = mux_gate_count(size_t(n - 1));
    both_halves(
        M.m.rows(), threads,
        [&](unsigned t) {
            demux_node(cs.v1h, cs.v2h, ctrl, targets, lapack, s, t);
            mux_node(Op::RY, ry, ctrl, targets, s.from(demux));
        },
        [&](unsigned t) { demux_node(cs.u1, cs.u2, ctrl, targets, lapack, s.from(demux + mux), t); });
}

void demux_node(const Block& u1, const Block& u2, int ctrl, const std::vector<int>& targets, const Lapack& lapack,
                Sink s, unsigned threads) {
    const Demux dm = demux_factors(u1, u2, threads);
    const size_t half = shannon_gate_count(int(targets.size())), mux = mux_gate_count(targets.size());
    both_halves(
        2 * u1.m.rows(), threads,
        [&](unsigned t) {
            shannon_node(dm.w, targets, lapack, s, t);
            mux_node(Op::RZ, dm.angles, ctrl, targets, s.from(half));
        },
        [&](unsigned t) { shannon_node(dm.v, targets, lapack, s.from(half + mux), t); });
}

// out grown by `count` gates, written by fill(first new gate); on failure
// out is left as it was.
template <class Fill>
void append_counted(GateSeq& out, size_t count, Fill&& fill) {
    const size_t old = out.size();
    out.resize(old + count);
    try {
        fill(out.data() + old);
    } catch (...) {
        out.resize(old);
        throw;
    }
}

}  // namespace

CsSplit cs_split(const Block& X, const Lapack& lapack, unsigned threads) {
    if (X.m.rows() != X.m.cols() || X.m.rows() < 2 || X.m.rows() % 2 != 0) throw ShapeError();
    const bool split = threads >= 2 && X.m.rows() >= kParallelCsDim;
    if (X.real && lapack.dorcsd) {
        if (!split || !lapack.real_steps.complete()) return cs_split_real(X.m, lapack.dorcsd);
        CsFactors<double> f = cs_in_steps<double>(X.m.real(), lapack.real_steps, threads, "dorcsd");
        return {{f.u1.cast<cd>(), true}, {f.u2.cast<cd>(), true}, {f.v1t.cast<cd>(), true},
                {f.v2t.cast<cd>(), true}, std::move(f.theta)};
    }
    if (!lapack.zuncsd) throw LinAlgFailure("no LAPACK CS decomposition available");
    if (!split || !lapack.complex_steps.complete()) return cs_split_complex(X.m, lapack.zuncsd);
    CsFactors<cd> f = cs_in_steps<cd>(X.m, lapack.complex_steps, threads, "zuncsd");
    return {{std::move(f.u1), false}, {std::move(f.u2), false}, {std::move(f.v1t), false},
            {std::move(f.v2t), false}, std::move(f.theta)};
}

bool is_hermitian(const MatX& m) { return m.rows() == m.cols() && allclose(m, m.adjoint()); }

int qubits_of_rows(Eigen::Index rows) {
    int n = 0;
    while ((Eigen::Index(1) << (n + 1)) <= rows) ++n;
    return n;
}

RebuildErrors rebuild_errors(const MatX& U, const MatX& P) {
    const Eigen::ArrayXXd diff = (U - P).cwiseAbs().array();
    const MatX prod = P * P.adjoint();
    RebuildErrors e;
    e.max_error = diff.maxCoeff();
    e.mean_error = diff.mean();
    e.unitary_error = (prod - MatX::Identity(P.rows(), P.cols())).cwiseAbs().maxCoeff();
    return e;
}

Demux demux_factors(const Block& u1, const Block& u2, unsigned threads) {
    if (u1.m.rows() != u2.m.rows() || u1.m.cols() != u2.m.cols()) throw ShapeError();
    const Eigen::Index dim = u1.m.rows();
    const MatX P = product_by_columns(u1.m, u2.m.adjoint(), threads);
    Demux r;
    Eigen::VectorXcd ev;
    if (is_hermitian(P)) {
        // The eigensolver reads one triangle only: keep its result only when it
        // reproduces the whole product, else fall through to the Schur form.
        Eigen::VectorXd lam;
        MatX V;
        bool ok = false, real = false;
        if (u1.real && u2.real) {
            Eigen::SelfAdjointEigenSolver<RMatX> es(P.real());
            if (es.info() == Eigen::Success) {
                lam = es.eigenvalues();
                V = es.eigenvectors().cast<cd>();
                ok = real = true;
            }
        } else {
            Eigen::SelfAdjointEigenSolver<MatX> es(P);
            if (es.info() == Eigen::Success) {
                lam = es.eigenvalues();
                V = es.eigenvectors();
                ok = true;
            }
        }
        if (ok) {
            const MatX R = V * lam.asDiagonal() * V.adjoint() - P;
            if (R.norm() <= exact_bound(dim)) {
                r.v = {std::move(V), real};
                ev = lam.cast<cd>();
                r.hermitian_path = true;
            }
        }
    }
    if (!r.hermitian_path) {
        MatX V;
        if (!schur_vectors(P, threads, V, ev)) throw LinAlgFailure("Schur form not found. Possibly ill-conditioned.");
        r.v = {std::move(V), false};
    }
    Eigen::VectorXcd d(dim);
    r.angles.resize(size_t(dim));
    for (Eigen::Index j = 0; j < dim; ++j) {
        d(j) = std::sqrt(ev(j));
        r.angles[size_t(j)] = 2.0 * std::atan2(-d(j).imag(), d(j).real());
    }
    r.w = {d.asDiagonal() * product_by_columns(r.v.m.adjoint(), u2.m, threads), false};
    return r;
}

size_t shannon_gate_count(int n) { return n <= 1 ? 1 : 2 * demux_gate_count(size_t(n - 1)) + mux_gate_count(size_t(n - 1)); }

void shannon(const Block& M, const std::vector<int>& slots, const Lapack& lapack, GateSeq& out) {
    append_counted(out, shannon_gate_count(check_square(M, slots)),
                   [&](GateOp* at) { shannon_node(M, slots, lapack, {at, nullptr}, 1); });
}

void shannon_into(const Block& M, const std::vector<int>& slots, const Lapack& lapack, GateOp* out,
                  GateProgress& progress, unsigned threads) {
    check_square(M, slots);
    shannon_node(M, slots, lapack, {out, &progress}, threads);
}

void demultiplex(const Block& u1, const Block& u2, int ctrl, const std::vector<int>& targets,
                 const Lapack& lapack, GateSeq& out, unsigned threads) {
    check_pair(u1, u2, targets);
    append_counted(out, demux_gate_count(targets.size()),
                   [&](GateOp* at) { demux_node(u1, u2, ctrl, targets, lapack, {at, nullptr}, threads); });
}

AngleSplit split_angles(const std::vector<double>& a) {
    const size_t n = a.size(), m = n / 4;
    if (4 * m != n)
        throw std::invalid_argument("cannot reshape array of size " + std::to_string(n) + " into shape (2,2," +
                                    std::to_string(m) + ")");
    AngleSplit r;
    r.s0.resize(m);
    r.s1.resize(m);
    r.t0.resize(m);
    r.t1.resize(m);
    for (size_t i = 0; i < m; ++i) {
        const double th00 = a[i], th01 = a[m + i], th10 = a[2 * m + i], th11 = a[3 * m + i];
        const double p0 = (th00 + th10) / 2, p1 = (th01 + th11) / 2;
        const double l0 = (th00 - th10) / 2, l1 = (th01 - th11) / 2;
        r.s0[i] = (p0 + p1) / 2;
        r.s1[i] = (p0 - p1) / 2;
        r.t0[i] = (l0 + l1) / 2;
        r.t1[i] = (l0 - l1) / 2;
    }
    return r;
}

void pauli_multiplexor(Op axis, const std::vector<double>& angles, int target, const std::vector<int>& ctrls,
                       GateSeq& out) {
    check_multiplexor(axis, angles, ctrls);
    append_counted(out, mux_gate_count(ctrls.size()),
                   [&](GateOp* at) { mux_node(axis, angles, target, ctrls, {at, nullptr}); });
}

}  // namespace velqor::mux
