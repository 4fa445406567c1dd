"""Qubits and quantum registers."""


class Qubit:
    """A qubit of a register; hashes, compares and orders like its index."""

    __slots__ = ("register", "_index")
    # The native modules make a qubit of their own registers without calling
    # the class: they set exactly the attributes named in `_fields`, as
    # __init__ does.  Keep the two in step.
    _fields = ("register", "_index")

    def __init__(self, register, index):
        self.register = register
        self._index = int(index)

    def index(self):
        return self._index

    def __index__(self):
        return self._index

    def __int__(self):
        return self._index

    def __hash__(self):
        return hash(self._index)

    def _other(self, other):
        if isinstance(other, Qubit):
            return other._index
        if isinstance(other, int):
            return other
        return NotImplemented

    def __eq__(self, other):
        o = self._other(other)
        return o if o is NotImplemented else self._index == o

    def __lt__(self, other):
        o = self._other(other)
        return o if o is NotImplemented else self._index < o

    def __le__(self, other):
        o = self._other(other)
        return o if o is NotImplemented else self._index <= o

    def __gt__(self, other):
        o = self._other(other)
        return o if o is NotImplemented else self._index > o

    def __ge__(self, other):
        o = self._other(other)
        return o if o is NotImplemented else self._index >= o

    def __add__(self, other):
        o = self._other(other)
        return o if o is NotImplemented else self._index + o

    __radd__ = __add__

    def __repr__(self):
        return f"Qubit({self.register.name if self.register is not None else None}, {self._index})"


class QuantumRegister:
    """An ordered collection of qubits, indexable and sliceable."""

    __slots__ = ("size", "name", "_qubits")
    # Made natively (see Qubit) with the default name and new qubits.
    _fields = ("size", "name", "_qubits")

    def __init__(self, size=1, name="q"):
        if isinstance(size, bool) or not isinstance(size, int) or size < 0:
            raise ValueError(f"register size must be a non-negative integer, got {size!r}")
        self.size = size
        self.name = name
        self._qubits = [Qubit(self, i) for i in range(size)]

    def __getitem__(self, key):
        return self._qubits[key]

    def __len__(self):
        return self.size

    def __iter__(self):
        return iter(self._qubits)

    def __repr__(self):
        return f"QuantumRegister(size={self.size}, name={self.name!r})"
