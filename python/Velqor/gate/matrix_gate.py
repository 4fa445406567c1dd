"""A gate on any number of qubits given by its matrix."""

import numpy as np

from .instruction import Gate, _index


class MatrixGate(Gate):
    """A gate with a given unitary matrix on the qubits `on_qubits`.

    The matrix is given with `on_qubits[0]` as the most significant qubit
    (the left Kronecker factor); `params` hands it out over the qubits in
    ascending index order, as every gate's.  `name` is the caller's choice.
    """

    __slots__ = ("name", "num_qubits", "mat")

    def __init__(self, on_qubits, matrix, name="unitary"):
        on_qubits = list(on_qubits)
        mat = np.array(matrix, dtype=complex)
        dim = 1 << len(on_qubits)
        if not on_qubits or mat.shape != (dim, dim):
            raise ValueError(f"a gate on {len(on_qubits)} qubits needs a {dim}x{dim} matrix, got shape {mat.shape}")
        self.on_qubits = on_qubits
        self.mat = mat
        self.name = name
        self.num_qubits = len(on_qubits)

    @property
    def params(self):
        """The matrix over the gate's qubits in ascending index order, as every
        gate's `params` is written (the lowest-index qubit the left factor)."""
        n = self.num_qubits
        order = sorted(range(n), key=lambda k: _index(self.on_qubits[k]))
        if order == list(range(n)):
            return self.mat.copy()
        t = self.mat.reshape((2,) * (2 * n))
        return np.ascontiguousarray(t.transpose(order + [n + k for k in order]).reshape(self.mat.shape))

    @property
    def target_qubit(self):
        return self.on_qubits[-1]

    @property
    def control_qubit(self):
        return self.on_qubits[0]
