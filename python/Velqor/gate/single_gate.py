"""One-qubit gates."""

import numpy as np

from . import gate_matrix as _gm
from .instruction import GATE_NAMES, Gate


class SingleGate(Gate):
    """A gate on one qubit; its target is the only entry of `on_qubits`."""

    __slots__ = ()
    num_qubits = 1

    def __init__(self, target_qubit):
        self.on_qubits = [target_qubit]

    @property
    def target_qubit(self):
        return self.on_qubits[0]

    @property
    def pos(self):
        return self.on_qubits[0]


class _Rotation(SingleGate):
    __slots__ = ("theta",)
    _mat = None

    def __init__(self, target_qubit, theta):
        self.on_qubits = [target_qubit]
        self.theta = theta

    @property
    def params(self):
        return type(self)._mat(self.theta)


class RX(_Rotation):
    __slots__ = ()
    _fields = ("theta",)
    name = GATE_NAMES["RX"]
    _mat = staticmethod(_gm.Rx)


class RY(_Rotation):
    __slots__ = ()
    _fields = ("theta",)
    name = GATE_NAMES["RY"]
    _mat = staticmethod(_gm.Ry)


class RZ(_Rotation):
    __slots__ = ()
    _fields = ("theta",)
    name = GATE_NAMES["RZ"]
    _mat = staticmethod(_gm.Rz)


class _Fixed(SingleGate):
    __slots__ = ()
    _fixed = None

    @property
    def params(self):
        return self._fixed.copy()


class SQRT_X(_Fixed):
    __slots__ = ()
    _fields = ()
    name = GATE_NAMES["SQRT_X"]
    _fixed = _gm.sx_mat


class SQRT_X_DG(_Fixed):
    __slots__ = ()
    _fields = ()
    name = GATE_NAMES["SQRT_X_DG"]
    _fixed = _gm.sxdg_mat


class H(_Fixed):
    __slots__ = ()
    _fields = ()
    name = GATE_NAMES["H"]
    _fixed = _gm.h_mat


class U(SingleGate):
    """A general one-qubit gate given by its 2x2 matrix."""

    __slots__ = ("mat",)
    name = GATE_NAMES["U"]
    _fields = ("mat",)  # made natively with a new complex 2x2 array

    def __init__(self, target_qubit, matrix):
        self.on_qubits = [target_qubit]
        self.mat = np.array(matrix, dtype=complex)
        if self.mat.shape != (2, 2):
            raise ValueError(f"a one-qubit gate needs a 2x2 matrix, got shape {self.mat.shape}")

    @property
    def params(self):
        return self.mat.copy()
