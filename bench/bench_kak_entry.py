"""Per-call times of the two-qubit synthesis entry `to_circuit_in_KAK`.

Every figure includes building the kit circuit that is returned.  The
orthogonal-input routes are also timed against a compact NumPy version of the
same algorithm (kept here only as the baseline), so those figures are ratios
measured in one run.

    python bench/bench_kak_entry.py
"""

import numpy as np

from harness import per_call_us
import Velqor.circuit.decompose.unitary_decomposition.cartan_synth as cs
from Velqor.circuit.quantum_circuit import QuantumCircuit
from Velqor.gate.bit import QuantumRegister

TARGET_US = 100.0


def random_unitary(rng):
    g = rng.normal(size=(4, 4)) + 1j * rng.normal(size=(4, 4))
    q, r = np.linalg.qr(g)
    return q * (np.diag(r) / abs(np.diag(r)))


def random_orthogonal(rng, det):
    q, r = np.linalg.qr(rng.normal(size=(4, 4)))
    q = q * np.sign(np.diag(r))
    if np.linalg.det(q) * det < 0:
        q[:, 3] = -q[:, 3]
    return q


# ---- NumPy baseline of the orthogonal routes -----------------------------------

MAGIC = np.array([[1, 1j, 0, 0], [0, 0, 1j, 1], [0, 0, 1j, -1], [1, -1j, 0, 0]]) / np.sqrt(2)
CNOT1 = np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0]], dtype=complex)


def np_rz(t):
    return np.diag([np.exp(-0.5j * t), np.exp(0.5j * t)])


def np_rx(t):
    c, s = np.cos(t / 2), np.sin(t / 2)
    return np.array([[c, -1j * s], [-1j * s, c]])


def np_is_orth(U, det):
    return np.allclose(U @ U.T, np.eye(4), atol=1e-4) and np.allclose(np.linalg.det(U), det, atol=1e-4)


def np_so4_to_su2(O):
    M = MAGIC @ O @ MAGIC.conj().T

    def root(sq, norm):
        a = np.sqrt((sq.real + norm) / 2).real
        b = np.sqrt((norm - sq.real) / 2).real
        return a - 1j * b if np.isclose(sq.imag, -2 * a * b, atol=1e-5) else a + 1j * b

    x1 = root(M[0, 0] * M[1, 1] - M[0, 1] * M[1, 0], M[0, 0] * M[3, 3] - M[0, 1] * M[3, 2])
    y1 = root(M[0, 2] * M[1, 3] - M[1, 2] * M[0, 3], -M[0, 2] * M[3, 1] + M[1, 2] * M[2, 1])
    x2 = root(M[0, 0] * M[2, 2] - M[0, 2] * M[2, 0], M[0, 0] * M[3, 3] - M[0, 2] * M[3, 1])
    y2 = root(M[0, 1] * M[2, 3] - M[0, 3] * M[2, 1], -M[0, 1] * M[3, 2] + M[3, 0] * M[0, 3])
    a, b, c, d = M[0]
    if not np.isclose(a * b, x1 ** 2 * x2 * y2):
        x2 = -x2
    if not np.isclose(a * c, x1 * y1 * x2 ** 2):
        x1 = -x1
    if not np.isclose(c * d, y1 ** 2 * x2 * y2):
        x2 = -x2
    if not np.isclose(b * d, x1 * y1 * y2 ** 2):
        x1 = -x1
    su2 = lambda x, y: np.array([[x, y], [-np.conj(y), np.conj(x)]])
    return su2(x1, y1), su2(x2, y2)


def np_zyz(U):
    V = U / np.sqrt(np.linalg.det(U))
    gamma = 2 * np.arctan2(abs(V[1, 0]), abs(V[0, 0]))
    a00, a10 = np.angle(V[0, 0]), np.angle(V[1, 0])
    return a10 - a00, gamma, -a10 - a00


def np_block(qc, q, m, pre=None, post=None):
    delta, gamma, sigma = np_zyz(m)
    qc.rz(theta=(pre or 0.0) + sigma + np.pi, target_qubit=q)
    qc.sx(target_qubit=q)
    qc.rz(theta=np.pi - gamma, target_qubit=q)
    qc.sx(target_qubit=q)
    qc.rz(theta=(post or 0.0) + delta, target_qubit=q)


def np_error(qc, U):
    R = np.eye(4, dtype=complex)
    for g in qc:
        p = g.params
        if len(g.on_qubits) == 1:
            p = np.kron(p, np.eye(2)) if g.target_qubit.index() == 0 else np.kron(np.eye(2), p)
        R = p @ R
    E = R @ U.conj().T
    return np.linalg.norm(E / E[0, 0] - np.eye(4))


def np_special_cnot(U):
    if not np_is_orth(U, 1):
        raise ValueError("Input matrix must be belongs to SO(4)")
    A, B = np_so4_to_su2(U)
    reg = QuantumRegister(size=2)
    qc = QuantumCircuit(num_qubits=2, qreg=reg)
    q0, q1 = reg[0], reg[1]
    qc.rz(theta=np.pi / 2, target_qubit=q0)
    qc.sxdg(target_qubit=q1)
    qc.cnot(control_qubit=q1, target_qubit=q0)
    np_block(qc, q0, A)
    np_block(qc, q1, np_rz(np.pi / 2) @ B @ np_rz(np.pi / 2), pre=-np.pi)
    qc.cnot(control_qubit=q1, target_qubit=q0)
    qc.rz(theta=-np.pi / 2, target_qubit=q0)
    qc.sx(target_qubit=q1)
    return np_error(qc, U), qc


def np_ordinary_cnot_iswap(U):
    if not np_is_orth(U, -1):
        raise ValueError("Input matrix must be belongs to O(4) with determinant -1")
    A, B = np_so4_to_su2(U @ CNOT1)
    reg = QuantumRegister(size=2)
    qc = QuantumCircuit(num_qubits=2, qreg=reg)
    q0, q1 = reg[0], reg[1]
    qc.sxdg(target_qubit=q1)
    qc.sxdg(target_qubit=q0)
    qc.iswap(qubit1=q1, qubit2=q0)
    np_block(qc, q0, A, pre=-np.pi / 2)
    np_block(qc, q1, B @ np_rx(np.pi / 2), pre=-np.pi / 2, post=np.pi / 2)
    qc.cnot(control_qubit=q1, target_qubit=q0)
    qc.rz(theta=-np.pi / 2, target_qubit=q0)
    qc.sx(target_qubit=q1)
    return np_error(qc, U), qc


def np_entry(U, gate_type):
    if not (np.allclose(U @ U.conj().T, np.eye(4), atol=1e-4) and U.shape == (4, 4)):
        raise ValueError("Input matrix must be belongs to U(4)")
    if np_is_orth(U, 1) and gate_type == "CNOT":
        return np_special_cnot(U)
    if np_is_orth(U, -1) and gate_type == "CNOT-ISWAP":
        return np_ordinary_cnot_iswap(U)
    raise NotImplementedError


def main():
    rng = np.random.default_rng(2024)
    unitaries = [(random_unitary(rng),) for _ in range(64)]
    special = [(random_orthogonal(rng, 1),) for _ in range(64)]
    ordinary = [(random_orthogonal(rng, -1),) for _ in range(64)]

    # Every measured call must succeed accurately.
    for (U,) in unitaries + special + ordinary:
        for t in ("CNOT", "CZ", "ISWAP"):
            assert cs.to_circuit_in_KAK(U, t)[0] < 1e-10
    # ... and so must the baseline, or the ratio means nothing.
    for (U,) in special:
        assert np_entry(U, "CNOT")[0] < 1e-10
    for (U,) in ordinary:
        assert np_entry(U, "CNOT-ISWAP")[0] < 1e-10

    print("to_circuit_in_KAK, microseconds per call (kit circuit included)")
    print(f"{'input':<20}{'gate type':<12}{'ours':>9}{'NumPy':>10}{'ratio':>8}")
    failed = False
    rows = [("random U(4)", t, unitaries, None) for t in ("CNOT", "CZ", "ISWAP")]
    rows += [("random SO(4)", "CNOT", special, np_entry)]
    rows += [("random SO(4)", t, special, None) for t in ("CZ", "ISWAP")]
    rows += [("random O(4) det -1", "CNOT-ISWAP", ordinary, np_entry)]
    rows += [("random O(4) det -1", t, ordinary, None) for t in ("CNOT", "CZ", "ISWAP", "CZ-ISWAP")]
    for label, t, inputs, baseline in rows:
        args = [(U, t) for (U,) in inputs]
        ours = per_call_us(cs.to_circuit_in_KAK, args)
        line = f"{label:<20}{t:<12}{ours:9.1f}"
        if baseline is not None:
            base = per_call_us(baseline, args)
            line += f"{base:10.1f}{base / ours:7.1f}x"
        if label == "random U(4)":
            ok = ours < TARGET_US
            failed |= not ok
            line += f"   target < {TARGET_US:.0f} us: {'met' if ok else 'MISSED'}"
        print(line)
    if failed:
        raise SystemExit(1)


if __name__ == "__main__":
    main()
