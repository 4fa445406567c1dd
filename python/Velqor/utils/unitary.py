"""Matrix tests of the kit."""

import numpy as np

__all__ = ["is_unitary_matrix"]


def is_unitary_matrix(matrix, atol=1e-8):
    """Whether `matrix` is a square 2-D matrix with M @ M^H equal to the identity within `atol`."""
    m = np.asarray(matrix)
    if m.ndim != 2 or m.shape[0] != m.shape[1]:
        return False
    return bool(np.allclose(m @ m.conj().T, np.eye(m.shape[0]), rtol=0.0, atol=atol))
