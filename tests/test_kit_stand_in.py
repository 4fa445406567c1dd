"""The kit stand-in's generic gate: its matrix over its qubits in ascending order."""

import numpy as np
import pytest

from Velqor.circuit import QuantumCircuit
from Velqor.gate.matrix_gate import MatrixGate

A = np.array([[1, 2], [3, 4]], dtype=complex)
B = np.array([[5, 6j], [7, 8]], dtype=complex)
C = np.array([[0, 1], [1j, 0]], dtype=complex)


@pytest.mark.parametrize(
    "on, given, ascending",
    [
        ([0, 1], np.kron(A, B), np.kron(A, B)),
        ([1, 0], np.kron(A, B), np.kron(B, A)),
        ([2, 0, 1], np.kron(np.kron(A, B), C), np.kron(np.kron(B, C), A)),
    ],
)
def test_params_list_qubits_in_ascending_order(on, given, ascending):
    qc = QuantumCircuit(3)
    g = MatrixGate([qc.qubits[q] for q in on], given)
    assert np.array_equal(g.params, ascending)
    # Moving the gate onto other qubits keeps what it does to each operand.
    moved = g._clone([qc.qubits[q] for q in sorted(on)])
    assert np.array_equal(moved.params, given)
