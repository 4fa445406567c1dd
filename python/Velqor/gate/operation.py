"""A generic operation given by a name, its qubits and a matrix."""

import numpy as np

from .instruction import Gate


class Operation(Gate):
    """An operation `name` on `on_qubits`, its matrix written over them in
    ascending index order (the lowest index the most significant).

    `matrix` is an array, or a function that makes the array from the
    operation's parameters: `Operation(name="rxx", on_qubits=[0, 1],
    matrix=RxxGate, num_qubits=2, theta=0.5)` reads its matrix as
    `RxxGate(theta=0.5)`.
    """

    __slots__ = ("name", "num_qubits", "_matrix", "parameters")

    def __init__(self, name, on_qubits, matrix, num_qubits=None, **parameters):
        self.name = name
        self.on_qubits = list(on_qubits)
        self.num_qubits = len(self.on_qubits) if num_qubits is None else num_qubits
        self._matrix = matrix
        self.parameters = parameters

    @property
    def params(self):
        m = self._matrix(**self.parameters) if callable(self._matrix) else self._matrix
        return np.asarray(m, dtype=complex)

    def __repr__(self):
        return f"Operation({self.name!r}, on_qubits={[int(q) for q in self.on_qubits]}, {self.parameters})"
