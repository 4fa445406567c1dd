"""The multi-qubit gate reduction pass (module block_resynth)."""

from .block_resynth import unitary_reduction

__all__ = ["unitary_reduction"]
