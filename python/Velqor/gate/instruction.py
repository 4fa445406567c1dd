"""Base types of everything a circuit holds."""

import functools

import numpy as np


# The kit's gate names, one place for all of them.
GATE_NAMES = {
    "RX": "rx", "RY": "ry", "RZ": "rz", "SQRT_X": "sx", "SQRT_X_DG": "sxdg", "H": "h", "U": "u",
    "CX": "cx", "CZ": "cz", "ISWAP": "iswap", "SWAP": "swap",
}


def _index(q):
    return q.index() if hasattr(q, "index") else int(q)


class Instruction:
    """Anything placed in a circuit."""

    __slots__ = ()


class Gate(Instruction):
    """A unitary gate on the qubits listed in `on_qubits`.

    `params` (alias `matrix`) is the gate's matrix; on several qubits it is
    written with the lowest-index qubit as the left Kronecker factor.
    """

    __slots__ = ("on_qubits",)
    name = None
    num_qubits = 0
    # A class that names `_fields` in its own body is made by the native
    # modules without calling it: a bare instance (object.__new__) gets
    # `on_qubits` (a new list of the qubits) and the attributes listed, in the
    # order of its __init__ arguments after the qubits, each through its slot's
    # own descriptor (by attribute assignment where it is no slot).  Its
    # __init__ must do no more than that.
    # A class whose other attributes name qubits of `on_qubits` (a qubit, a
    # list of them, or a gate on some of them) lists them in `_qubit_slots`,
    # so that a copy on other qubits (`_clone`) moves them too.
    _qubit_slots = ()

    @property
    def matrix(self):
        return self.params

    @property
    def ctrl_qubits(self):
        return []

    def control_by(self, qubits):
        """This gate under the control of a qubit (or a list of qubits)."""
        ctrl = list(qubits) if isinstance(qubits, (list, tuple)) else [qubits]
        return ControlledGate(self, ctrl)

    def _clone(self, on_qubits):
        """A copy of this gate on `on_qubits`, which stand, in order, for the
        gate's own qubits.  The kit's one copier makes it, the same one the
        routing step uses: every slot and the instance dictionary are kept,
        and the attributes named in `_qubit_slots` are moved with the qubits."""
        return _gate_copier()(self, on_qubits)

    def __repr__(self):
        extra = f", theta={self.theta!r}" if hasattr(self, "theta") else ""
        try:
            on = [_index(q) for q in self.on_qubits]
        except Exception:  # a gate whose qubits are unreadable is still shown
            on = "?"
        return f"{type(self).__name__}({self.name!r}, on_qubits={on}{extra})"


@functools.cache
def _gate_copier():
    # The routing step's module is loaded on first use: it needs the circuit
    # package, which needs this module.
    from ..circuit.decompose.routing.routing_step import clone_gate

    return clone_gate


class ControlledGate(Gate):
    """`base` applied where every control qubit is 1.

    `on_qubits` are the controls followed by the base gate's qubits.  A base
    that is itself a controlled gate adds its controls to these:
    `ctrl_qubits` lists the controls of every level, outermost first, and
    `matrix` is the innermost base's own matrix (on its targets, in ascending
    index order).  `params` is the whole matrix on the on-qubits in ascending
    index order.
    """

    __slots__ = ("base", "ctrl")
    _qubit_slots = ("ctrl", "base")

    def __init__(self, base, ctrl):
        self.base = base
        self.ctrl = list(ctrl)
        self.on_qubits = self.ctrl + list(base.on_qubits)
        idx = [_index(q) for q in self.on_qubits]
        if len(set(idx)) != len(idx):
            raise ValueError(f"a controlled gate needs distinct qubits, got {idx}")

    @property
    def name(self):
        return "c" * len(self.ctrl) + self.base.name

    @property
    def num_qubits(self):
        return len(self.on_qubits)

    def _innermost(self):
        """The controls of every level, outermost first, and the first base
        that is not a controlled gate."""
        ctrl = list(self.ctrl)
        base = self.base
        if isinstance(base, ControlledGate):
            seen = {id(self)}
            while isinstance(base, ControlledGate):
                if id(base) in seen:
                    raise ValueError("a controlled gate holds itself as a base")
                seen.add(id(base))
                ctrl += base.ctrl
                base = base.base
        return ctrl, base

    @property
    def ctrl_qubits(self):
        return self._innermost()[0]

    @property
    def matrix(self):
        return self._innermost()[1].matrix

    @property
    def params(self):
        ctrl, base = self._innermost()
        qubits = sorted(_index(q) for q in self.on_qubits)
        bit = {q: len(qubits) - 1 - i for i, q in enumerate(qubits)}
        ctrl_mask = sum(1 << bit[_index(q)] for q in ctrl)
        # the base's matrix is written over its qubits in ascending index order
        targets = sorted(_index(q) for q in base.on_qubits)
        tbits = [bit[q] for q in targets]
        sub = np.asarray(base.matrix, dtype=complex)
        dim = 1 << len(qubits)
        full = np.eye(dim, dtype=complex)
        for row in range(dim):
            if row & ctrl_mask != ctrl_mask:
                continue
            r = sum(((row >> b) & 1) << (len(tbits) - 1 - j) for j, b in enumerate(tbits))
            rest = row & ~sum(1 << b for b in tbits)
            for c in range(sub.shape[0]):
                col = rest | sum(((c >> (len(tbits) - 1 - j)) & 1) << b for j, b in enumerate(tbits))
                full[row, col] = sub[r, c]
        return full
