"""Per-call times of the KAK core and the CNOT family of cartan_synth.

The baseline is a compact NumPy version of the same KAK algorithm (magic
basis, simultaneous diagonalisation of the real and imaginary parts, closed-form
SO(4) factorisation), kept here only for comparison, so every speed-up is
measured in one run.

    python bench/bench_cartan.py
"""

import numpy as np

from harness import per_call_us, report
from np_reference import np_matrix_decomposition, np_so4_to_su2
from Velqor.circuit.decompose.unitary_decomposition import cartan_synth as cs


# ---- runs ---------------------------------------------------------------------

def main():
    np.random.seed(7)
    unitaries = [(cs.generate_arbitrary_unitary_mat(4),) for _ in range(256)]
    orthogonals = [(cs.generate_arbitrary_special_orthogonal_matrix(4),) for _ in range(256)]

    # The baseline is the same algorithm: check that it agrees before timing it.
    for (U,) in unitaries[:32]:
        assert np.allclose(cs.matrix_decomposition(U)[4:], np_matrix_decomposition(U)[4:], atol=1e-9)

    base = per_call_us(np_matrix_decomposition, unitaries)
    report("matrix_decomposition", per_call_us(cs.matrix_decomposition, unitaries), target=4, baseline=base)
    base = per_call_us(np_so4_to_su2, orthogonals)
    report("SO4toSU2", per_call_us(cs.SO4toSU2, orthogonals), baseline=base)
    report("to_circuit_with_cnot_three_types (kit circuit)",
           per_call_us(cs.to_circuit_with_cnot_three_types, unitaries), target=80)
    report("to_circuit_with_cnot", per_call_us(cs.to_circuit_with_cnot, unitaries))
    report("to_circuit", per_call_us(cs.to_circuit, unitaries))
    report("triple_cnot_circuit", per_call_us(cs.triple_cnot_circuit, [(0.1, 0.2, 0.3, 0.4)]))


if __name__ == "__main__":
    main()
