"""Run cartan_synth as a program: its two-qubit synthesis demonstration.

    python -m Velqor.circuit.decompose.unitary_decomposition.run_cartan_synth

A random real orthogonal matrix of determinant -1 is synthesised with one
iSWAP and one CNOT.  Like the module's own demonstration it prints nothing
unless a single-qubit decomposition inside reports a failed self-check.
"""

import numpy as np

from Velqor.circuit.decompose.unitary_decomposition import cartan_synth


def main():
    U = cartan_synth.generate_arbitrary_special_orthogonal_matrix(4)
    U = U @ np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0]])
    cartan_synth.to_circuit_in_KAK(U, "CNOT-ISWAP")


if __name__ == "__main__":
    main()
