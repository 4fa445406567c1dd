from .quantum_circuit import CircuitError, QuantumCircuit

__all__ = ["QuantumCircuit", "CircuitError"]
