"""Two-qubit gates.  A gate's control is `on_qubits[0]`, its target the last entry."""

from . import gate_matrix as _gm
from .instruction import GATE_NAMES, Gate, _index


class DoubleGate(Gate):
    __slots__ = ()
    num_qubits = 2
    _fixed = None

    def __init__(self, qubit1, qubit2):
        self.on_qubits = [qubit1, qubit2]

    @property
    def control_qubit(self):
        return self.on_qubits[0]

    @property
    def target_qubit(self):
        return self.on_qubits[-1]

    @property
    def params(self):
        return self._fixed.copy()


class CX(DoubleGate):
    __slots__ = ()
    _fields = ()
    name = GATE_NAMES["CX"]

    def __init__(self, control_qubit, target_qubit):
        self.on_qubits = [control_qubit, target_qubit]

    @property
    def ctrl_qubits(self):
        return [self.on_qubits[0]]

    @property
    def params(self):
        c, t = self.on_qubits[0], self.on_qubits[-1]
        m = _gm.cnot_mat_csmall if _index(c) < _index(t) else _gm.cnot_mat_cbig
        return m.copy()


class CZ(DoubleGate):
    __slots__ = ()
    _fields = ()
    name = GATE_NAMES["CZ"]
    _fixed = _gm.cz_mat

    def __init__(self, control_qubit, target_qubit):
        self.on_qubits = [control_qubit, target_qubit]

    @property
    def ctrl_qubits(self):
        return [self.on_qubits[0]]


class ISWAP(DoubleGate):
    __slots__ = ()
    _fields = ()
    name = GATE_NAMES["ISWAP"]
    _fixed = _gm.iswap_mat


class SWAP(DoubleGate):
    __slots__ = ()
    _fields = ()
    name = GATE_NAMES["SWAP"]
    _fixed = _gm.swap_mat
