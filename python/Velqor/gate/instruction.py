"""Base types of everything a circuit holds."""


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

    @property
    def matrix(self):
        return self.params

    @property
    def ctrl_qubits(self):
        return []

    def _clone(self, on_qubits):
        g = object.__new__(type(self))
        for cls in type(self).__mro__:
            for slot in getattr(cls, "__slots__", ()):
                if slot != "on_qubits" and hasattr(self, slot):
                    setattr(g, slot, getattr(self, slot))
        g.on_qubits = on_qubits
        return g

    def __repr__(self):
        extra = f", theta={self.theta!r}" if hasattr(self, "theta") else ""
        return f"{type(self).__name__}({self.name!r}, on_qubits={[_index(q) for q in self.on_qubits]}{extra})"
