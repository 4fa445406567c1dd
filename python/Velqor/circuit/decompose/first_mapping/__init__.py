"""Placement of a circuit on a chip: the region of physical qubits and the first mapping."""

from .initial_placer import first_mapping
from .qubit_region_picker import physical_qubit_selection

__all__ = ["physical_qubit_selection", "first_mapping"]
