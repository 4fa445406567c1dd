"""Per-call times of the matrix toolkit and the ZYZ decomposition.

The baseline is a compact NumPy version of the same algorithms, kept here only
for comparison, so every speed-up is measured in one run.

    python bench/bench_foundation.py
"""

import numpy as np

from harness import per_call_us, report
from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.unitary_decomposition import euler_synth as es
from Velqor.circuit.decompose.unitary_decomposition import matrix_toolkit as mt
from Velqor.gate.bit import QuantumRegister
from Velqor.gate.gate_matrix import Ry, Rz


# ---- NumPy baseline ---------------------------------------------------------

def np_is_unitary(U):
    if not np.allclose(U @ U.conj().T, np.eye(U.shape[0]), atol=1e-4):
        return False
    return bool(np.allclose(abs(np.linalg.det(U)), 1, atol=1e-4))


def np_cal_mat_error(U1, U2, ignore_global_phase=False):
    E = U1 @ U2.conj().T
    if ignore_global_phase:
        E = E / E[0, 0]
    return np.linalg.norm(E - np.eye(E.shape[0]))


def np_matrix_decompose(U):
    if U.shape[0] != 2 or not np_is_unitary(U):
        raise ValueError("bad input")
    det = U[0, 0] * U[1, 1] - U[0, 1] * U[1, 0]
    alpha = np.angle(det)
    V = np.exp(-1j * alpha / 2) * U
    x, y = V[0, 0], V[0, 1]
    r13, r23 = -2 * (x * y).real, 2 * (x * y).imag
    r31, r32 = 2 * (x * np.conj(y)).real, 2 * (x * np.conj(y)).imag
    r33 = abs(x) ** 2 - abs(y) ** 2

    def get_angle(s, c):
        angle = np.arccos(np.clip(c, -1, 1))
        t = np.sin(angle)
        if np.allclose(c, 0, atol=1e-10):
            return np.pi / 2 if np.allclose(s, 1, atol=1e-10) else 3 * np.pi / 2
        if np.allclose(t, 0, atol=1e-10):
            return angle
        return angle if np.allclose(s * c, c * t, atol=1e-10) else 2 * np.pi - angle

    def gamma_sigma(gamma):
        s = np.sin(gamma)
        return get_angle(r32 / s, -r31 / s), get_angle(r23 / s, r13 / s)

    gamma = np.arccos(np.clip(r33, -1, 1))
    if np.allclose(r33, 1, atol=1e-10):
        gamma, delta, sigma = 0, 0, -2 * np.angle(V[0, 0])
    elif np.allclose(r33, -1, atol=1e-10):
        gamma, delta, sigma = np.pi, 0, -2 * np.angle(-V[1, 0])
    else:
        sigma, delta = gamma_sigma(gamma)
    if np.allclose(np_cal_mat_error(Rz(delta) @ Ry(gamma) @ Rz(sigma), U, True), 0, atol=1e-5):
        return alpha, delta, gamma, sigma
    gamma = 2 * np.pi - gamma
    sigma, delta = gamma_sigma(gamma)
    return alpha, delta, gamma, sigma


def np_circuit2unitary(qc):
    R = np.eye(4)
    for g in reversed(qc.data):
        if len(g.on_qubits) == 1:
            P = np.kron(g.params, np.eye(2)) if g.target_qubit.index() == 0 else np.kron(np.eye(2), g.params)
        else:
            P = g.params
        R = R @ P
    return R


# ---- figures -------------------------------------------------------------------

def circuit_31(thetas):
    """Three CNOTs between four layers of rz/sx gates: 31 gates, like a three-CNOT synthesis."""
    reg = QuantumRegister(size=2)
    qc = QuantumCircuit(num_qubits=2, qreg=reg)
    k = 0
    for layer in range(4):
        for q in (0, 1):
            for j in range((5, 2, 2, 5)[layer]):
                if j % 2:
                    qc.sx(reg[q])
                else:
                    qc.rz(thetas[k % len(thetas)], reg[q])
                    k += 1
        if layer < 3:
            qc.cnot(reg[layer % 2], reg[1 - layer % 2])
    return qc


def main():
    np.random.seed(1)
    u2 = [mt.generate_arbitrary_unitary_mat(2) for _ in range(64)]
    u4 = [(mt.generate_arbitrary_unitary_mat(4), mt.generate_arbitrary_unitary_mat(4)) for _ in range(64)]
    thetas = [np.random.uniform(-3, 3, 19) for _ in range(16)]
    assert len(circuit_31(thetas[0])) == 31

    t = per_call_us(es.matrix_decompose, [(u,) for u in u2])
    report("matrix_decompose", t, target=3, baseline=per_call_us(np_matrix_decompose, [(u,) for u in u2]))
    t = per_call_us(mt.cal_mat_error, u4)
    report("cal_mat_error 4x4", t, target=3, baseline=per_call_us(np_cal_mat_error, u4))
    t = per_call_us(mt.is_unitary, [(a,) for a, _ in u4])
    report("is_unitary 4x4", t, baseline=per_call_us(np_is_unitary, [(a,) for a, _ in u4]))
    t = per_call_us(lambda th: mt.circuit2unitary(circuit_31(th)), [(th,) for th in thetas])
    base = per_call_us(lambda th: np_circuit2unitary(circuit_31(th)), [(th,) for th in thetas])
    report("31-gate circuit + circuit2unitary", t, target=50, baseline=base)
    t = per_call_us(es.zyz2sx_rz_circ, [(0.1, 0.2, 0.3)])
    report("zyz2sx_rz_circ", t)


if __name__ == "__main__":
    main()
