// Quantum Shannon decomposition of an n-qubit unitary into one-qubit U
// gates, RY/RZ rotations and CX gates, with the Pauli-rotation multiplexor
// it emits its multiplexed rotations through.
//
// Qubits are slots: every routine writes gates on the integer slots it is
// given, so a caller can decompose straight onto its final qubits.  A slot
// list names the qubits of a matrix from the most significant bit down.
#pragma once

#include "../core/errors.hpp"
#include "../core/types.hpp"

#include <stdexcept>
#include <vector>

namespace velqor::mux {

using VecD = Eigen::VectorXd;

// LAPACK's CS decompositions, called through plain function pointers (the
// host hands us the ones its own LAPACK exports).
using zuncsd_fn = void (*)(char*, char*, char*, char*, char*, char*, int*, int*, int*,
                           cd*, int*, cd*, int*, cd*, int*, cd*, int*, double*,
                           cd*, int*, cd*, int*, cd*, int*, cd*, int*,
                           cd*, int*, double*, int*, int*, int*);
using dorcsd_fn = void (*)(char*, char*, char*, char*, char*, char*, int*, int*, int*,
                           double*, int*, double*, int*, double*, int*, double*, int*, double*,
                           double*, int*, double*, int*, double*, int*, double*, int*,
                           double*, int*, int*, int*);
// The steps a CS decomposition is made of (T = cd or double): the
// simultaneous bidiagonalization, the generation of the unitary factors from
// its reflectors, and the CS decomposition of the bidiagonal-block form.
// Called one by one, the four factors are made on threads of their own.
template <class T>
struct CsSteps {
    void (*bdb)(char*, char*, int*, int*, int*, T*, int*, T*, int*, T*, int*, T*, int*, double*, double*,
                T*, T*, T*, T*, T*, int*, int*) = nullptr;
    void (*orgqr)(int*, int*, int*, T*, int*, T*, T*, int*, int*) = nullptr;
    void (*orglq)(int*, int*, int*, T*, int*, T*, T*, int*, int*) = nullptr;
    void (*bbcsd)(char*, char*, char*, char*, char*, int*, int*, int*, double*, double*, T*, int*, T*, int*,
                  T*, int*, T*, int*, double*, double*, double*, double*, double*, double*, double*, double*,
                  double*, int*, int*) = nullptr;
    bool complete() const { return bdb && orgqr && orglq && bbcsd; }
};
struct Lapack {
    zuncsd_fn zuncsd = nullptr;
    dorcsd_fn dorcsd = nullptr;
    CsSteps<cd> complex_steps;
    CsSteps<double> real_steps;
};

// A failed internal shape or count check, and a LAPACK or eigen/Schur
// routine that did not converge (core/errors.hpp).
using velqor::ShapeError;
using LinAlgFailure = velqor::LinAlgError;

// A matrix together with whether it is real (held in the real part only).
// Real matrices take the real CS decomposition, as a real array would.
struct Block {
    MatX m;
    bool real = false;
};

// X = diag(u1, u2) * [[C, -S], [S, C]] * diag(v1h, v2h) with C = diag(cos theta),
// S = diag(sin theta), every block half the size of X.
struct CsSplit {
    Block u1, u2, v1h, v2h;
    VecD theta;
};
// With `threads` above one and a large enough X, the four factors are made
// in parallel; the result is the same, bit for bit.
CsSplit cs_split(const Block& X, const Lapack& lapack, unsigned threads = 1);

// Demultiplexing of diag(u1, u2): u1 = V D W and u2 = V D^H W.
struct Demux {
    Block v, w;
    std::vector<double> angles;  // RZ angle of the control for each basis state of the targets
    bool hermitian_path = false;
};
// The Schur vectors' rows are updated on up to `threads` threads.
Demux demux_factors(const Block& u1, const Block& u2, unsigned threads = 1);

// allclose(m, m^H) with NumPy's tolerances; false for a non-square m.
bool is_hermitian(const MatX& m);

// The largest n with 2^n <= rows (0 below two rows): the qubit count of a
// 2^n-row matrix.
int qubits_of_rows(Eigen::Index rows);

// How far a rebuilt unitary P is from U: the largest and the mean entry of
// |U - P|, and the largest entry of |P P^H - I|.
struct RebuildErrors {
    double max_error = 0, mean_error = 0, unitary_error = 0;
};
RebuildErrors rebuild_errors(const MatX& U, const MatX& P);

// Gate emitters.  `slots` lists the qubits of M, most significant first.
// shannon() runs on the calling thread (shannon_into() is its threaded
// form).  With `threads` above one, demultiplex() runs the two independent
// halves of each recursion step on native threads (made and joined within
// the call, each with one BLAS thread) while `threads` allow; the gates are
// the serial ones, in the same order.
void shannon(const Block& M, const std::vector<int>& slots, const Lapack& lapack, GateSeq& out);
void demultiplex(const Block& u1, const Block& u2, int ctrl, const std::vector<int>& targets,
                 const Lapack& lapack, GateSeq& out, unsigned threads = 1);

// The number of gates shannon() makes for n qubits.
size_t shannon_gate_count(int n);

// Told, from the worker threads, of stretches [begin, end) of a gate list
// that are written and final.
class GateProgress {
public:
    virtual void done(const GateOp* begin, const GateOp* end) = 0;

protected:
    ~GateProgress() = default;
};

// shannon() written into out[0, shannon_gate_count(n)) (out sized by the
// caller), every gate reported to `progress` once, in stretches, as soon as
// it is final; the stretches come in any order.
void shannon_into(const Block& M, const std::vector<int>& slots, const Lapack& lapack, GateOp* out,
                  GateProgress& progress, unsigned threads = 1);

// Multiplexed R_axis rotation of `target`: angle j when the controls are in
// basis state j (first control most significant).  axis is Op::RY or Op::RZ;
// angles.size() must be 2^ctrls.size() and ctrls non-empty.
void pauli_multiplexor(Op axis, const std::vector<double>& angles, int target,
                       const std::vector<int>& ctrls, GateSeq& out);

// The split of 4m angles into the four blocks s0, s1, t0, t1 of m angles.
struct AngleSplit {
    std::vector<double> s0, s1, t0, t1;
};
AngleSplit split_angles(const std::vector<double>& angles);

}  // namespace velqor::mux
