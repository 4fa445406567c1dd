"""NumPy references shared by the synthesis tests, independent of the modules."""

import numpy as np


def rz(t):
    return np.diag([np.exp(-0.5j * t), np.exp(0.5j * t)])


def ry(t):
    c, s = np.cos(t / 2), np.sin(t / 2)
    return np.array([[c, -s], [s, c]], dtype=complex)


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


def kak_matrix(u1, u2, u3, u4, a, b, c):
    """(u1 (x) u2) N(a, b, c) (u3 (x) u4)."""
    return np.kron(u1, u2) @ interaction(a, b, c) @ np.kron(u3, u4)


def random_unitary(rng, d):
    """A Haar-random d x d unitary."""
    q, r = np.linalg.qr(rng.normal(size=(d, d)) + 1j * rng.normal(size=(d, d)))
    return q * (np.diag(r) / abs(np.diag(r)))


def random_orthogonal(rng, det):
    """A random real orthogonal 4 x 4 matrix of determinant det (+1 or -1)."""
    q, r = np.linalg.qr(rng.normal(size=(4, 4)))
    q = q * np.sign(np.diag(r))
    if np.linalg.det(q) * det < 0:
        q[:, 3] = -q[:, 3]
    return q


def random_unitaries(rng, n, d=4):
    """n Haar-random d x d unitaries."""
    z = (rng.standard_normal((n, d, d)) + 1j * rng.standard_normal((n, d, d))) / np.sqrt(2)
    q, r = np.linalg.qr(z)
    diag = np.diagonal(r, axis1=1, axis2=2)
    return q * (diag / np.abs(diag))[:, None, :]


def index(q):
    return q if isinstance(q, int) else q.index()


def apply_gates(gates, n, cols=None, position=index):
    """Product of the gates' matrices (last gate leftmost) times `cols` (default
    the identity), computed gate by gate on a tensor whose axis position(q) is
    qubit q, axis 0 the most significant.  A gate's matrix orders its qubits
    by ascending index."""
    dim = 2**n
    cols = np.eye(dim, dtype=complex) if cols is None else cols
    psi = cols.reshape((2,) * n + (cols.shape[1],))
    for g in gates:
        axes = [position(q) for q in sorted(g.on_qubits, key=index)]
        k = len(axes)
        m = np.asarray(g.params).reshape((2,) * (2 * k))
        psi = np.tensordot(m, psi, axes=(list(range(k, 2 * k)), axes))
        psi = np.moveaxis(psi, list(range(k)), axes)
    return psi.reshape(dim, cols.shape[1])


def circuit_matrix(qc):
    """G_last ... G_first of a circuit on the qubits 0 and 1."""
    return apply_gates(qc, 2)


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


def roughly_unitary(rng, n):
    """Random unitaries rounded to 3-6 decimals and disturbed by noise up to the
    unitarity tolerance: the matrices a user types in or reads from a file."""
    out = []
    while len(out) < n:
        x = rng.normal(size=(2, 2)) + 1j * rng.normal(size=(2, 2))
        q, r = np.linalg.qr(x)
        U = np.round(q * np.sign(np.diag(r).real), rng.integers(3, 7))
        U = U + 10 ** rng.uniform(-9, -4.3) * (rng.uniform(-1, 1, (2, 2)) + 1j * rng.uniform(-1, 1, (2, 2)))
        if np.allclose(U @ U.conj().T, np.eye(2), atol=1e-4) and np.isclose(abs(np.linalg.det(U)), 1, atol=1e-4):
            out.append(U)
    return out


# A random unitary rounded to five decimals: the first attempt misses the
# self-check bound by a hair, and the retry's angles make another gate.
ROUNDED = np.array([[0.80042 + 0.28538j, -0.21556 - 0.48105j], [-0.23297 - 0.47287j, 0.29081 - 0.79847j]])

