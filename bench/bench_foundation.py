"""Per-call times of the matrix toolkit and the ZYZ decomposition.

The baseline is a compact NumPy version of the same algorithms, kept here only
for comparison, so every speed-up is measured in one run.

    python bench/bench_foundation.py
"""

import numpy as np

from harness import per_call_us, report
from np_reference import np_cal_mat_error, np_circuit2unitary, np_is_unitary, np_matrix_decompose
from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.unitary_decomposition import euler_synth as es
from Velqor.circuit.decompose.unitary_decomposition import matrix_toolkit as mt
from Velqor.gate.bit import QuantumRegister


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
    report("matrix_decompose", t, target=0.4, baseline=per_call_us(np_matrix_decompose, [(u,) for u in u2]))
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
