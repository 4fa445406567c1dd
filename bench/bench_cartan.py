"""Per-call times of the KAK core and the CNOT family of cartan_synth.

The baseline is a compact NumPy version of the same KAK algorithm (magic
basis, simultaneous diagonalisation of the real and imaginary parts, closed-form
SO(4) factorisation), kept here only for comparison, so every speed-up is
measured in one run.

    python bench/bench_cartan.py
"""

import numpy as np

from harness import per_call_us, report
from Velqor.circuit.decompose.unitary_decomposition import cartan_synth as cs

MAGIC = np.array([[1, 1j, 0, 0], [0, 0, 1j, 1], [0, 0, 1j, -1], [1, -1j, 0, 0]]) / np.sqrt(2)
GAMMA = np.array([[1, 1, -1, 1], [1, -1, 1, 1], [1, 1, 1, -1], [1, -1, -1, -1]])
TOL = 1e-5


# ---- NumPy baseline ---------------------------------------------------------

def np_is_unitary(U):
    if not np.allclose(U @ U.conj().T, np.eye(U.shape[0]), atol=1e-4):
        return False
    return bool(np.allclose(abs(np.linalg.det(U)), 1, atol=1e-4))


def np_is_special_orthogonal(U):
    if not np.allclose(U @ U.T, np.eye(U.shape[0]), atol=1e-4):
        return False
    return bool(np.allclose(np.linalg.det(U), 1, atol=1e-4))


def np_so4_to_su2(O):
    if not np_is_special_orthogonal(O) or O.shape != (4, 4):
        raise ValueError("Input matrix must be belongs to SO(4)")
    O2 = MAGIC @ O @ MAGIC.conj().T

    def get_x(x_square, x_norm):
        a = np.sqrt((x_square.real + x_norm) / 2).real
        b = np.sqrt((x_norm - x_square.real) / 2).real
        if np.allclose(x_square.imag, -2 * a * b, atol=TOL):
            b = -b
        return a + 1j * b

    x1 = get_x(O2[0, 0] * O2[1, 1] - O2[0, 1] * O2[1, 0], O2[0, 0] * O2[3, 3] - O2[0, 1] * O2[3, 2])
    y1 = get_x(O2[0, 2] * O2[1, 3] - O2[1, 2] * O2[0, 3], -O2[0, 2] * O2[3, 1] + O2[1, 2] * O2[2, 1])
    x2 = get_x(O2[0, 0] * O2[2, 2] - O2[0, 2] * O2[2, 0], O2[0, 0] * O2[3, 3] - O2[0, 2] * O2[3, 1])
    y2 = get_x(O2[0, 1] * O2[2, 3] - O2[0, 3] * O2[2, 1], -O2[0, 1] * O2[3, 2] + O2[3, 0] * O2[0, 3])
    a, b, c, d = O2[0]
    if not np.allclose(a * b, x1 ** 2 * x2 * y2):
        x2 = -x2
    if not np.allclose(a * c, x1 * y1 * x2 ** 2):
        x1 = -x1
    if not np.allclose(c * d, y1 ** 2 * x2 * y2):
        x2 = -x2
    if not np.allclose(b * d, x1 * y1 * y2 ** 2):
        x1 = -x1
    U1 = np.array([[x1, y1], [-np.conj(y1), np.conj(x1)]])
    U2 = np.array([[x2, y2], [-np.conj(y2), np.conj(x2)]])
    return U1, U2


def np_matrix_decomposition(U):
    if not np_is_unitary(U) or U.shape != (4, 4):
        raise ValueError("Input matrix must be belongs to U(4)")

    def diagonalize(UM):
        A, B = UM.real.copy(), UM.imag.copy()
        A[np.abs(A) < TOL] = 0
        B[np.abs(B) < TOL] = 0
        UA, _, VA = np.linalg.svd(A)
        B2 = UA.T @ B @ VA.T
        r = np.linalg.matrix_rank(A)
        G = B2[:r, :r].copy()
        G[np.abs(G) < TOL] = 0
        ev, P = np.linalg.eigh(G)
        small = np.abs(ev) < TOL
        P = np.concatenate([P[:, small], P[:, ~small]], axis=1)
        if np_is_special_orthogonal(P) and r == 3:
            P = P[:, [0, 2, 1]]
        if r < 4:
            SH, _, VH = np.linalg.svd(B2[r:, r:])
            L = np.zeros((4, 4))
            R = np.zeros((4, 4))
            L[:r, :r], L[r:, r:] = P, SH
            R[:r, :r], R[r:, r:] = P.T, VH
            left, right = UA @ L, R @ VA
        else:
            left, right = UA @ P, P.T @ VA
        if not np_is_special_orthogonal(left):
            left = left @ np.diag([1, 1, 1, -1])
        if not np_is_special_orthogonal(right):
            right = np.diag([1, 1, 1, -1]) @ right
        return left, left.T @ UM @ right.T, right

    UM = MAGIC.conj().T @ U @ MAGIC
    S, D, Q = diagonalize(UM)
    u1, u2 = np_so4_to_su2(S)
    u3, u4 = np_so4_to_su2(Q)
    k = (GAMMA.T / 4) @ np.angle(np.diagonal(D))
    return u1, u2, u3, u4, k[1], k[2], k[3]


# ---- runs ---------------------------------------------------------------------

def main():
    np.random.seed(7)
    unitaries = [(cs.generate_arbitrary_unitary_mat(4),) for _ in range(256)]
    orthogonals = [(cs.generate_arbitrary_special_orthogonal_matrix(4),) for _ in range(256)]

    # The baseline is the same algorithm: check that it agrees before timing it.
    for (U,) in unitaries[:32]:
        assert np.allclose(cs.matrix_decomposition(U)[4:], np_matrix_decomposition(U)[4:], atol=1e-9)

    base = per_call_us(np_matrix_decomposition, unitaries)
    report("matrix_decomposition", per_call_us(cs.matrix_decomposition, unitaries), baseline=base)
    base = per_call_us(np_so4_to_su2, orthogonals)
    report("SO4toSU2", per_call_us(cs.SO4toSU2, orthogonals), baseline=base)
    report("to_circuit_with_cnot_three_types (kit circuit)",
           per_call_us(cs.to_circuit_with_cnot_three_types, unitaries), target=80)
    report("to_circuit_with_cnot", per_call_us(cs.to_circuit_with_cnot, unitaries))
    report("to_circuit", per_call_us(cs.to_circuit, unitaries))
    report("triple_cnot_circuit", per_call_us(cs.triple_cnot_circuit, [(0.1, 0.2, 0.3, 0.4)]))


if __name__ == "__main__":
    main()
