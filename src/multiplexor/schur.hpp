// Complex Schur vectors and eigenvalues of a square matrix, for the
// demultiplexing step of the Shannon decomposition.
#pragma once

#include "../core/types.hpp"

namespace velqor::mux {

// A = U T U^H with U unitary and T upper triangular: U and the diagonal of
// T, by Hessenberg reduction and single-shift QR iteration with Givens
// rotations, the arithmetic of Eigen's ComplexSchur step for step (so U
// and the eigenvalues are its own, bit for bit).  Only what U and diag(T)
// depend on is computed: rotations are not applied to the part of T
// outside the active block, and U collects them at the end, its rows split
// among up to `threads` threads.  Returns false when the iteration did not
// converge.
bool schur_vectors(const MatX& A, unsigned threads, MatX& U, Eigen::VectorXcd& eigenvalues);

}  // namespace velqor::mux
