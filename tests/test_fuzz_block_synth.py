"""Randomized bad input for the Shannon decomposition, the two-qubit block synthesis and the multi-qubit dispatch."""

from hypothesis import strategies as st

import Velqor.circuit.decompose.unitary_decomposition.multiplexor_synth as ms
import Velqor.circuit.decompose.unitary_decomposition.pair_gate_synth as pg
import Velqor.circuit.decompose.unitary_decomposition.synth_dispatch as sd
from Velqor.circuit.decompose.unitary_decomposition.SQGdecomposition import SQG_decomposition
from bad_input import entry_test, arg, arrays, circuits, gates, qubits, unitaries

SEED = 15_003
EXAMPLES = 30

qubit_list = st.lists(qubits(), max_size=4)
angles = arrays(shapes=[(1,), (2,), (4,), (3,), (0,)], dtypes=["f8", "c16", "i8"], fills=["random", "nan", "zeros"])
basis = st.lists(st.sampled_from(["cx", "cz", "iswap", "CX", "rz", "sx", "h"]), max_size=3)
block = st.one_of(st.lists(gates(2), max_size=4), circuits(2), gates(2), unitaries(4))

ENTRIES = {
    "quantum_shannon_decomposition": (ms.quantum_shannon_decomposition, [arg(unitaries(2), unitaries(4), unitaries(8))]),
    "demultiplex": (ms.demultiplex, [arg(unitaries(2), unitaries(4))] * 2 + [arg(qubits()), arg(qubit_list)]),
    "is_hermitian": (ms.is_hermitian, [arg(unitaries(4))]),
    "map_qubits": (ms.map_qubits, [arg(circuits()), arg(qubit_list)]),
    "demultiplex_pauli_rotation": (ms.demultiplex_pauli_rotation,
                                   [arg(st.sampled_from(["y", "z", "Y", "x"])), arg(angles), arg(qubits()),
                                    arg(qubit_list)]),
    "calc_pauli_demultiplex_angles": (ms.calc_pauli_demultiplex_angles, [arg(angles)]),
    "embed_gate": (ms.embed_gate, [arg(unitaries(2)), arg(qubits()), arg(st.integers(0, 4))]),
    "build_cnot": (ms.build_cnot, [arg(qubits()), arg(qubits()), arg(st.integers(0, 4))]),
    "reconstruct_unitary": (ms.reconstruct_unitary, [arg(circuits()), arg(st.integers(0, 4))]),
    "phase_compensate": (ms.phase_compensate, [arg(unitaries(4))] * 2),
    "DQG_decomposition": (pg.DQG_decomposition, [arg(block), arg(basis)]),
    "regenerate_qc_data": (pg.regenerate_qc_data, [arg(st.lists(gates(2), max_size=4), circuits(2)), arg(qubit_list)]),
    "unitary_decomposition": (sd.unitary_decomposition,
                              [arg(st.lists(gates(), min_size=1, max_size=2)), arg(basis),
                               arg(st.sampled_from(["shannon", "SHANNON", "qr"]))]),
    "SQG_decomposition": (SQG_decomposition, [arg(st.lists(gates(1), max_size=5)), arg(basis)]),
}


test_entry_survives_any_argument = entry_test(ENTRIES, SEED, EXAMPLES)
