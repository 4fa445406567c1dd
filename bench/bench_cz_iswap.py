"""Per-call times of the CZ and iSWAP two-qubit families, and a sweep over
random unitaries.

Every figure includes building the kit circuit that is returned.  The
selectors are also timed against a compact NumPy version of the same
algorithm (KAK split through the magic basis, class rule, templates built
with the kit's circuit methods), kept here only as the baseline, so the
speed-ups are measured in one run.

    python bench/bench_cz_iswap.py              # timings
    python bench/bench_cz_iswap.py --sweep 100000  # accuracy and gate kinds
"""

import argparse
import time

import numpy as np

from bench_foundation import np_cal_mat_error, np_circuit2unitary, np_matrix_decompose
from harness import per_call_us, report
from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.unitary_decomposition import cartan_synth as cs
from Velqor.circuit.decompose.unitary_decomposition import euler_synth as es
from Velqor.gate.bit import QuantumRegister
from Velqor.gate.gate_matrix import Rx, Rz

TARGET_US = 100.0
PI = np.pi


def random_unitaries(rng, n):
    z = rng.normal(size=(n, 4, 4)) + 1j * rng.normal(size=(n, 4, 4))
    q, r = np.linalg.qr(z)
    d = np.diagonal(r, axis1=1, axis2=2)
    return q * (d / abs(d))[:, None, :]


# ---- NumPy baseline ------------------------------------------------------------------

MAGIC = np.array([[1, 1j, 0, 0], [0, 0, 1j, 1], [0, 0, 1j, -1], [1, -1j, 0, 0]]) / np.sqrt(2)
SWAP = np.array([[1, 0, 0, 0], [0, 0, 1, 0], [0, 1, 0, 0], [0, 0, 0, 1]], dtype=complex)
H = np.array([[1, 1], [1, -1]], dtype=complex) / np.sqrt(2)
GAMMA = np.array([[1, 1, -1, 1], [1, -1, 1, 1], [1, 1, 1, -1], [1, -1, -1, -1]])


def np_so4_to_su2(O):
    K = MAGIC @ O @ MAGIC.conj().T
    i, j = divmod(int(np.argmax([np.linalg.norm(K[2 * a:2 * a + 2, 2 * b:2 * b + 2])
                                 for a in range(2) for b in range(2)])), 2)
    B = K[2 * i:2 * i + 2, 2 * j:2 * j + 2]
    B = B / np.sqrt(np.linalg.det(B))
    A = np.array([[np.trace(B.conj().T @ K[2 * a:2 * a + 2, 2 * b:2 * b + 2]) / 2 for b in range(2)]
                  for a in range(2)])
    return A, B


def np_diagonalize(UM):
    A, B = UM.real.copy(), UM.imag.copy()
    UA, _, VA = np.linalg.svd(A)
    B2 = UA.T @ B @ VA.T
    r = np.linalg.matrix_rank(A, tol=1e-9)
    _, P = np.linalg.eigh(B2[:r, :r])
    L, R = np.zeros((4, 4)), np.zeros((4, 4))
    L[:r, :r], R[:r, :r] = P, P.T
    if r < 4:
        SH, _, VH = np.linalg.svd(B2[r:, r:])
        L[r:, r:], R[r:, r:] = SH, VH
    left, right = UA @ L, R @ VA
    if np.linalg.det(left) < 0:
        left[:, 3] = -left[:, 3]
    if np.linalg.det(right) < 0:
        right[3] = -right[3]
    return left, left.T @ UM @ right.T, right


def np_matrix_decomposition(U):
    if not (np.allclose(U @ U.conj().T, np.eye(4), atol=1e-4) and U.shape == (4, 4)):
        raise ValueError("Input matrix must be belongs to U(4)")
    S, D, Qm = np_diagonalize(MAGIC.conj().T @ U @ MAGIC)
    u1, u2 = np_so4_to_su2(S)
    u3, u4 = np_so4_to_su2(Qm)
    k = GAMMA.T @ np.angle(np.diagonal(D)) / 4
    return u1, u2, u3, u4, k[1], k[2], k[3]


def np_block(qc, m, q, pre=None, post=None):
    _, d, g, s = np_matrix_decompose(m)
    qc.rz((pre + s if pre is not None else s) + PI, q)
    qc.sx(q)
    qc.rz(PI - g, q)
    qc.sx(q)
    qc.rz(post + d if post is not None else d, q)


def np_ry(qc, t, q, prefix=True):
    if prefix:
        qc.rz(PI, q)
    qc.sx(q)
    qc.rz(PI - t, q)
    qc.sx(q)


def np_two_cz(u1, u2, u3, u4, a, b, c, qc, q0, q1):
    if abs(b) < 1e-5:
        ms = (u1 @ Rz(-PI / 2), u2 @ Rz(PI) @ H, Rz(PI / 2) @ u3, H @ u4)
    elif abs(a) < 1e-5:
        ms, a = (u1 @ Rz(-PI), u2 @ Rz(PI / 2) @ H, Rz(PI) @ u3, H @ Rz(PI / 2) @ u4), b
    else:
        ms, c = (u1 @ Rx(PI / 2) @ Rz(-PI / 2), u2 @ Rx(PI / 2) @ Rz(PI) @ H,
                 Rz(PI / 2) @ Rx(-PI / 2) @ u3, H @ Rx(-PI / 2) @ u4), b
    np_block(qc, ms[2], q0)
    np_block(qc, ms[3], q1, post=PI / 2)
    qc.cz(q1, q0)
    qc.sx(q1)
    qc.rz(-2 * c, q1)
    qc.sx(q1)
    np_ry(qc, 2 * a, q0, False)
    qc.cz(q1, q0)
    np_block(qc, ms[0], q0)
    np_block(qc, ms[1], q1, pre=PI / 2)


def np_three_cz(u1, u2, u3, u4, a, b, c, qc, q0, q1):
    np_block(qc, Rz(-PI / 2) @ u3, q0, post=PI)
    np_block(qc, H @ u4, q1, post=PI / 2)
    qc.cz(q1, q0)
    qc.sx(q1)
    qc.rz(-2 * c - PI / 2, q1)
    np_ry(qc, -PI + 2 * a, q0, False)
    qc.cz(q0, q1)
    np_ry(qc, -2 * b + PI, q0)
    qc.sx(q1)
    qc.cz(q1, q0)
    np_block(qc, u1, q0)
    np_block(qc, u2 @ Rz(PI / 2) @ H, q1, pre=PI / 2)


def np_three_iswap(u1, u2, u3, u4, a, b, c, qc, q0, q1):
    np_block(qc, Rz(-PI) @ u3, q0, post=PI)
    np_block(qc, Rz(-PI / 2) @ H @ u4, q1, post=PI / 2)
    qc.iswap(q1, q0)
    qc.sx(q0)
    qc.rz(-2 * c + PI, q0)
    np_ry(qc, -PI + 2 * a, q1, False)
    qc.iswap(q1, q0)
    qc.sx(q1)
    qc.rz(PI / 2, q0)
    qc.sx(q0)
    qc.rz(2 * b, q0)
    qc.sx(q0)
    qc.iswap(q1, q0)
    np_block(qc, u1, q1, pre=-PI / 2)
    np_block(qc, u2 @ Rz(PI / 2) @ H, q0)


def np_selector(U, family):
    """Random inputs take the three-gate class; the others are laid out as above."""
    k = np_matrix_decomposition(U)
    count = sum(abs(x) < 1e-5 for x in k[4:])
    reg = QuantumRegister(size=2)
    qc = QuantumCircuit(num_qubits=2, qreg=reg)
    if count == 0 and family == "iswap":
        np_three_iswap(*np_matrix_decomposition(SWAP @ U), qc, reg[0], reg[1])
    elif count == 0:
        np_three_cz(*k, qc, reg[0], reg[1])
    else:
        np_two_cz(*k, qc, reg[0], reg[1])
    return np_cal_mat_error(np_circuit2unitary(qc), U, True), qc


# ---- figures -------------------------------------------------------------------------

def timings():
    rng = np.random.default_rng(1)
    us = [(U,) for U in random_unitaries(rng, 64)]
    for U, in us[:4]:
        assert np_selector(U, "cz")[0] < 1e-10 and np_selector(U, "iswap")[0] < 1e-10

    for name, family in (("to_circuit_with_cz_three_types", "cz"), ("to_circuit_with_iswap_three_types", "iswap")):
        t = per_call_us(getattr(cs, name), us)
        report(name, t, target=TARGET_US, baseline=per_call_us(lambda U: np_selector(U, family), us))
    for name in ("to_circuit_with_iswap_2", "to_circuit_with_iswap"):
        report(name, per_call_us(getattr(cs, name), us))

    facs = [np.asarray(cs.matrix_decomposition(U)[:4]) for U, in us]
    cases = {
        "one_cz_circuit": (0, 0, PI / 4), "two_cz_circuit": (0.3, 0, 0.2), "three_cz_circuit": (0.3, 0.2, 0.1),
        "one_cnot_circuit_with_iswap": (0, 0, PI / 4), "two_cnot_circuit_with_iswap": (0.3, 0, 0.2),
        "three_cnot_circuit_with_iswap": (0.3, 0.2, 0.1),
    }
    for name, coefs in cases.items():
        report(name, per_call_us(getattr(cs, name), [(*f, *coefs) for f in facs]))
    report("random_one_iswap_circuit", per_call_us(cs.random_one_iswap_circuit, [()]))
    report("  for scale: matrix_decomposition", per_call_us(cs.matrix_decomposition, us))
    report("  for scale: es.zyz2sx_rz_circ", per_call_us(es.zyz2sx_rz_circ, [(0.1, 0.2, 0.3)]))


def sweep(n, seed):
    """Random unitaries fall in the three-gate class unless a coefficient happens
    to lie below 1e-5 (about one in 20,000); those take the smaller template of
    their class, whose error is then of the order of that coefficient."""
    rng = np.random.default_rng(seed)
    for name, gate in (("to_circuit_with_cz_three_types", "cz"), ("to_circuit_with_iswap_three_types", "iswap")):
        fn = getattr(cs, name)
        worst, bad, small, worst_small, t0 = 0.0, 0, 0, 0.0, time.perf_counter()
        for start in range(0, n, 10000):
            for U in random_unitaries(rng, min(10000, n - start)):
                err, qc = fn(U)
                names = [g.name for g in qc]
                if any(abs(x) < 1e-5 for x in cs.matrix_decomposition(U)[4:]):
                    small += 1
                    worst_small = max(worst_small, err)
                    bad += not err <= 1e-5
                    continue
                if not (err < 1e-10 and names.count(gate) == 3 and len(qc) == 33
                        and names.count("rz") + names.count("sx") == 30):
                    bad += 1
                worst = max(worst, err)
        print(f"{name:<36} {n} random U(4), {time.perf_counter() - t0:.1f} s: three-gate class worst error "
              f"{worst:.2e}; {small} with a coefficient below 1e-5, worst error {worst_small:.2e}; "
              f"{bad} failing")


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--sweep", type=int, default=0, help="number of random unitaries per selector")
    ap.add_argument("--seed", type=int, default=2024)
    args = ap.parse_args()
    if args.sweep:
        sweep(args.sweep, args.seed)
    else:
        timings()
