"""Randomized bad input for the matrix toolkit and the single-qubit synthesis."""

from hypothesis import strategies as st

import Velqor.circuit.decompose.unitary_decomposition.euler_synth as es
import Velqor.circuit.decompose.unitary_decomposition.matrix_toolkit as mt
from bad_input import entry_test, arg, arrays, circuits, qubits, unitaries

SEED = 15_001
EXAMPLES = 40

angle = st.floats(-10, 10)
size = st.integers(0, 5)
matrix = st.one_of(unitaries(2), unitaries(4), arrays())

ENTRIES = {
    "generate_arbitrary_unitary_mat": (mt.generate_arbitrary_unitary_mat, [arg(size)]),
    "generate_arbitrary_special_orthogonal_matrix": (mt.generate_arbitrary_special_orthogonal_matrix, [arg(size)]),
    "generate_randSU": (mt.generate_randSU, [arg(size)]),
    "N_core": (mt.N_core, [arg(angle)] * 3),
    "rotate_z_matrix": (mt.rotate_z_matrix, [arg(angle)]),
    "rotate_y_matrix": (mt.rotate_y_matrix, [arg(angle)]),
    "is_unitary": (mt.is_unitary, [arg(matrix)]),
    "is_special_unitary": (mt.is_special_unitary, [arg(matrix)]),
    "is_orthogonal": (mt.is_orthogonal, [arg(matrix)]),
    "is_special_orthogonal": (mt.is_special_orthogonal, [arg(matrix)]),
    "is_ordinary_orthogonal": (mt.is_ordinary_orthogonal, [arg(matrix)]),
    "cal_mat_error": (mt.cal_mat_error, [arg(matrix), arg(matrix), arg(st.sampled_from(["F", "trace", "TRACE"])),
                                         arg(st.booleans())]),
    "circuit2unitary": (mt.circuit2unitary, [arg(circuits(1), circuits(2))]),
    "matrix_decompose": (es.matrix_decompose, [arg(unitaries(2))]),
    "ry2sx_rz_circ": (es.ry2sx_rz_circ, [arg(angle), arg(st.booleans())]),
    "ry2list": (es.ry2list, [arg(angle), arg(st.booleans())]),
    "zyz2sx_rz_circ": (es.zyz2sx_rz_circ, [arg(angle)] * 3 + [arg(st.none(), angle)] * 2),
    "zyz2list": (es.zyz2list, [arg(angle)] * 3 + [arg(st.none(), qubits(1))] + [arg(st.none(), angle)] * 2),
}


test_entry_survives_any_argument = entry_test(ENTRIES, SEED, EXAMPLES)
