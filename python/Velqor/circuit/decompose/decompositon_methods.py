"""Names of the methods by which a gate on more than two qubits is synthesised."""


class _MethodNames(type):
    """Membership over the holder's method names: `method in DecompositionMethod`."""

    def __contains__(cls, method):
        return isinstance(method, str) and any(method == name for name in cls._names)


class DecompositionMethod(metaclass=_MethodNames):
    SHANNON = "shannon"

    _names = (SHANNON,)
