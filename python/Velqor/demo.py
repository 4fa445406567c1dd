"""Synthesise a few built-in unitaries into native gates and show the results.

    python -m Velqor.demo
"""

import numpy as np

from Velqor.circuit.decompose.unitary_decomposition import cartan_synth as cs
from Velqor.circuit.decompose.unitary_decomposition import euler_synth as es
from Velqor.circuit.decompose.unitary_decomposition import matrix_toolkit as mt
from Velqor.circuit.decompose.unitary_decomposition import multiplexor_synth as ms


def show(title, qc, error):
    counts = {}
    for g in qc:
        counts[g.name] = counts.get(g.name, 0) + 1
    summary = ", ".join(f"{c} {n}" for n, c in sorted(counts.items()))
    print(f"{title:<36}{len(qc):3d} gates ({summary}); error {error:.1e}")


def main():
    np.random.seed(2024)
    print("Velqor demo: unitaries synthesised into native gates\n")

    u = mt.generate_arbitrary_unitary_mat(2)
    alpha, delta, gamma, sigma = es.matrix_decompose(u)
    qc = es.zyz2sx_rz_circ(delta, gamma, sigma)
    print(f"random U(2): ZYZ angles delta={delta:.6f} gamma={gamma:.6f} sigma={sigma:.6f}")
    show("  as rz/sx gates:", qc, mt.cal_mat_error(mt.circuit2unitary(qc), u, ignore_global_phase=True))

    u4 = mt.generate_arbitrary_unitary_mat(4)
    print("\nrandom U(4) by its KAK interaction class:")
    for kind in ("CNOT", "CZ", "ISWAP"):
        error, qc = cs.to_circuit_in_KAK(u4, kind)
        show(f"  {kind}:", qc, error)
    so4 = mt.generate_arbitrary_special_orthogonal_matrix(4)
    error, qc = cs.to_circuit_in_KAK(so4, "CNOT")
    show("  random SO(4), CNOT:", qc, error)

    toffoli = np.eye(8, dtype=complex)
    toffoli[6:, 6:] = [[0, 1], [1, 0]]
    qc = ms.quantum_shannon_decomposition(toffoli)
    rebuilt = ms.reconstruct_unitary(qc, 3)
    print()
    show("Toffoli by Shannon decomposition:", qc, np.abs(rebuilt - toffoli).max())


if __name__ == "__main__":
    main()
