"""Synthesise a few built-in unitaries into native gates and show the results.

    python -m Velqor.demo
"""

import numpy as np

from Velqor.circuit.decompose.unitary_decomposition import euler_synth as es
from Velqor.circuit.decompose.unitary_decomposition import matrix_toolkit as mt


def show(title, qc, error):
    counts = {}
    for g in qc:
        counts[g.name] = counts.get(g.name, 0) + 1
    summary = ", ".join(f"{n} x{c}" for n, c in sorted(counts.items()))
    print(f"{title}\n  {len(qc)} gates ({summary}); error {error:.2e}")


def main():
    np.random.seed(2024)
    print("Velqor demo: unitaries synthesised into native gates\n")

    u = mt.generate_arbitrary_unitary_mat(2)
    alpha, delta, gamma, sigma = es.matrix_decompose(u)
    qc = es.zyz2sx_rz_circ(delta, gamma, sigma)
    print(f"random U(2): ZYZ angles delta={delta:.6f} gamma={gamma:.6f} sigma={sigma:.6f}")
    show("  as rz/sx gates:", qc, mt.cal_mat_error(mt.circuit2unitary(qc), u, ignore_global_phase=True))


if __name__ == "__main__":
    main()
