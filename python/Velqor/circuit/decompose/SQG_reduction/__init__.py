"""The single-qubit block reduction pass (module single_block_merge)."""

from .single_block_merge import single_qubit_gate_reduction

__all__ = ["single_qubit_gate_reduction"]
