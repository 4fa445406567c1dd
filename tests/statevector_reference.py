"""Dense NumPy state-vector reference for the device-bridge tests, independent of the native library."""

import numpy as np


def reference_state(n, gates):
    """The state after `gates` act on |0...0> of n qubits.

    Each gate is (matrix, on_qubits, ctrl_qubits) with integer qubits.  Qubit 0
    is the most significant bit of a state index.  A matrix with 4**len(on)
    entries acts on the on-qubits; any other acts on the on-qubits that are
    not controls, where every control is 1.  Either way it is written over
    its qubits in ascending order.  A non-unitary matrix is followed by
    renormalisation.
    """
    psi = np.zeros(2**n, dtype=complex)
    psi[0] = 1.0
    psi = psi.reshape((2,) * n)
    for mat, on, ctrl in gates:
        mat = np.asarray(mat, dtype=complex)
        if mat.size == 4 ** len(on):
            targets, controls = sorted(on), []
        else:
            targets, controls = sorted(set(on) - set(ctrl)), list(ctrl)
        index = [slice(None)] * n
        for c in controls:
            index[c] = 1
        sub = psi[tuple(index)]  # a view without the control axes
        rest = [a for a in range(n) if a not in controls]
        axes = [rest.index(t) for t in targets]
        k = len(targets)
        moved = np.moveaxis(sub, axes, range(k))
        out = (mat @ moved.reshape(2**k, -1)).reshape(moved.shape)
        sub[...] = np.moveaxis(out, range(k), axes)
        if not np.allclose(mat @ mat.conj().T, np.eye(len(mat)), rtol=0.0, atol=1e-8):
            psi /= np.linalg.norm(psi)
    return psi.reshape(-1)


def random_unitary(rng, d):
    z = (rng.standard_normal((d, d)) + 1j * rng.standard_normal((d, d))) / np.sqrt(2)
    q, r = np.linalg.qr(z)
    return q * (np.diag(r) / np.abs(np.diag(r)))
