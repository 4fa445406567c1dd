"""Quantum circuits: an ordered list of gates on the qubits of a register."""

from ..gate.bit import QuantumRegister, Qubit
from ..gate.double_gate import CX, CZ, ISWAP, SWAP
from ..gate.instruction import _index
from ..gate.single_gate import H, RX, RY, RZ, SQRT_X, SQRT_X_DG, U


class CircuitError(Exception):
    """Raised for an operation a circuit cannot carry out."""


class QuantumCircuit:
    """Gates in time order on `num_qubits` qubits.

    `qreg` is a register or, for a one-qubit circuit, a single qubit; without
    it a new register of `num_qubits` qubits is made.  Gate methods take
    qubits of the circuit or plain integer indices and append in place.
    """

    # The native modules make their circuits without calling the class: they
    # set exactly the attributes named in `_fields`, in this order, as
    # __init__ does (a register or qubit given).  Keep the two in step.
    _fields = ("num_qubits", "qreg", "qubits", "name", "data", "measured")

    def __init__(self, num_qubits=None, qreg=None, name=None):
        if qreg is None:
            if num_qubits is None:
                raise CircuitError("a circuit needs num_qubits or qreg")
            qreg = QuantumRegister(num_qubits)
        if isinstance(qreg, Qubit):
            qubits = [qreg]
        else:
            qubits = list(qreg)
        if num_qubits is None:
            num_qubits = len(qubits)
        self.num_qubits = num_qubits
        self.qreg = qreg
        self.qubits = qubits
        self.name = name
        self.data = []
        self.measured = []

    # -- containers ------------------------------------------------------
    @property
    def num_gate(self):
        return len(self.data)

    @property
    def num_dgate(self):
        return sum(1 for g in self.data if g.num_qubits == 2)

    def __len__(self):
        return len(self.data)

    def __bool__(self):
        return bool(self.data)

    def __iter__(self):
        return iter(self.data)

    def __getitem__(self, i):
        return self.data[i]

    def __repr__(self):
        return f"QuantumCircuit(num_qubits={self.num_qubits}, gates={len(self.data)})"

    def __str__(self):
        lines = [repr(self)]
        lines += [f"  {g.name} {[_index(q) for q in g.on_qubits]}" for g in self.data]
        if self.measured:
            lines.append(f"  measure {self.measured}")
        return "\n".join(lines)

    def _q(self, q):
        return q if isinstance(q, Qubit) else self.qubits[q]

    def append(self, gate):
        self.data.append(gate)
        return self

    def extend(self, gates):
        """Append the given gates (a circuit or an iterable) as the same objects."""
        self.data.extend(gates.data if isinstance(gates, QuantumCircuit) else gates)
        return self

    def reset_qc(self, gates):
        """Replace the gate sequence in place by exactly the given gates."""
        self.data[:] = list(gates)
        return self

    def compose(self, other, qubits=None):
        """Append copies of `other`'s gates, its qubit i placed on `qubits[i]`."""
        targets = [self._q(q) for q in (qubits if qubits is not None else range(other.num_qubits))]
        placed = []
        for g in other.data:
            on = [_index(q) for q in g.on_qubits]
            missing = [i for i in on if not 0 <= i < len(targets)]
            if missing:
                raise IndexError(f"compose was given {len(targets)} qubit(s) for a circuit of {other.num_qubits}: "
                                 f"its gate {g.name!r} acts on qubit {missing[0]}, which has no place")
            placed.append((g, on))
        self.data.extend(g._clone([targets[i] for i in on]) for g, on in placed)
        return self

    def measure(self, qubits):
        """Mark the given qubits for measurement; they are kept apart from the gates."""
        self.measured.extend(_index(q) for q in qubits)
        return self

    # -- gate methods ----------------------------------------------------
    def rx(self, theta, target_qubit):
        self.data.append(RX(self._q(target_qubit), theta))
        return self

    def ry(self, theta, target_qubit):
        self.data.append(RY(self._q(target_qubit), theta))
        return self

    def rz(self, theta, target_qubit):
        self.data.append(RZ(self._q(target_qubit), theta))
        return self

    def sx(self, target_qubit):
        self.data.append(SQRT_X(self._q(target_qubit)))
        return self

    def sxdg(self, target_qubit):
        self.data.append(SQRT_X_DG(self._q(target_qubit)))
        return self

    def h(self, target_qubit):
        self.data.append(H(self._q(target_qubit)))
        return self

    def u(self, mat, target_qubit):
        self.data.append(U(self._q(target_qubit), mat))
        return self

    def cnot(self, control_qubit, target_qubit):
        self.data.append(CX(self._q(control_qubit), self._q(target_qubit)))
        return self

    cx = cnot

    def cz(self, control_qubit, target_qubit):
        self.data.append(CZ(self._q(control_qubit), self._q(target_qubit)))
        return self

    def iswap(self, qubit1, qubit2):
        self.data.append(ISWAP(self._q(qubit1), self._q(qubit2)))
        return self

    def swap(self, qubit1, qubit2):
        self.data.append(SWAP(self._q(qubit1), self._q(qubit2)))
        return self
