"""NumPy references shared by the two-qubit synthesis tests, independent of the modules."""

import numpy as np


def interaction(a, b, c):
    """exp(i(a XX + b YY + c ZZ)) in closed form; coefficients may be arrays."""
    a, b, c = np.broadcast_arrays(np.asarray(a, float), np.asarray(b, float), np.asarray(c, float))
    n = np.zeros(a.shape + (4, 4), dtype=complex)
    eg, emg = np.exp(1j * c), np.exp(-1j * c)
    n[..., 0, 0] = n[..., 3, 3] = eg * np.cos(a - b)
    n[..., 0, 3] = n[..., 3, 0] = 1j * eg * np.sin(a - b)
    n[..., 1, 1] = n[..., 2, 2] = emg * np.cos(a + b)
    n[..., 1, 2] = n[..., 2, 1] = 1j * emg * np.sin(a + b)
    return n


def random_unitaries(rng, n, d=4):
    """n Haar-random d x d unitaries."""
    z = (rng.standard_normal((n, d, d)) + 1j * rng.standard_normal((n, d, d))) / np.sqrt(2)
    q, r = np.linalg.qr(z)
    diag = np.diagonal(r, axis1=1, axis2=2)
    return q * (diag / np.abs(diag))[:, None, :]


def circuit_matrix(qc):
    """G_last ... G_first of a two-qubit circuit, one-qubit gates widened by their qubit."""
    m = np.eye(4, dtype=complex)
    for g in qc:
        p = np.asarray(g.params)
        if len(g.on_qubits) == 1:
            p = np.kron(p, np.eye(2)) if g.target_qubit.index() == 0 else np.kron(np.eye(2), p)
        m = p @ m
    return m


def phase_distance(a, b):
    """Frobenius distance of a b^H from the identity once its global phase is divided out."""
    e = a @ b.conj().T
    return np.linalg.norm(e / e[0, 0] - np.eye(len(e)))


def layout(qc):
    """Gate names with their qubit indices in time order, e.g. 'rz0 cx10'."""
    return " ".join(g.name + "".join(str(q.index()) for q in g.on_qubits) for g in qc)


def expand(text):
    """E0/E1 stand for the five gates of an Euler block on qubit 0/1."""
    return " ".join(" ".join(f"{n}{w[1]}" for n in ("rz", "sx", "rz", "sx", "rz")) if w[0] == "E" else w
                    for w in text.split())
