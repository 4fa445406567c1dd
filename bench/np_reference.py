"""NumPy references of the benchmarks: compact NumPy/SciPy versions of the
algorithms the native modules implement, kept only as the baselines the
native code is timed against (so every speed-up is measured in one run), and
the random inputs the benchmarks draw."""

from copy import deepcopy

import numpy as np
import scipy.linalg
from scipy.stats import ortho_group

from Velqor.circuit import QuantumCircuit
from Velqor.gate.bit import QuantumRegister
from Velqor.gate.double_gate import CX
from Velqor.gate.single_gate import RY, RZ, U

PI = np.pi
TOL = 1e-5
MAGIC = np.array([[1, 1j, 0, 0], [0, 0, 1j, 1], [0, 0, 1j, -1], [1, -1j, 0, 0]]) / np.sqrt(2)
GAMMA = np.array([[1, 1, -1, 1], [1, -1, 1, 1], [1, 1, 1, -1], [1, -1, -1, -1]])
SWAP = np.array([[1, 0, 0, 0], [0, 0, 1, 0], [0, 1, 0, 0], [0, 0, 0, 1]], dtype=complex)
CNOT1 = np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0]], dtype=complex)
H = np.array([[1, 1], [1, -1]], dtype=complex) / np.sqrt(2)


# ---- random inputs ----------------------------------------------------------------

def random_unitaries(rng, n, d=4):
    """n Haar-random d x d unitaries."""
    z = rng.normal(size=(n, d, d)) + 1j * rng.normal(size=(n, d, d))
    q, r = np.linalg.qr(z)
    diag = np.diagonal(r, axis1=1, axis2=2)
    return q * (diag / abs(diag))[:, None, :]


def random_orthogonal(rng, det):
    """A Haar-random real orthogonal 4 x 4 matrix of determinant det (+1 or -1)."""
    q = ortho_group.rvs(4, random_state=rng)
    if np.linalg.det(q) * det < 0:
        q[:, 3] = -q[:, 3]
    return q


# ---- gate matrices -------------------------------------------------------------------

def np_rz(t):
    return np.diag([np.exp(-0.5j * t), np.exp(0.5j * t)])


def np_ry(t):
    c, s = np.cos(t / 2), np.sin(t / 2)
    return np.array([[c, -s], [s, c]], dtype=complex)


def np_rx(t):
    c, s = np.cos(t / 2), np.sin(t / 2)
    return np.array([[c, -1j * s], [-1j * s, c]])


# ---- matrix toolkit ------------------------------------------------------------------

def np_is_unitary(U):
    if not np.allclose(U @ U.conj().T, np.eye(U.shape[0]), atol=1e-4):
        return False
    return bool(np.allclose(abs(np.linalg.det(U)), 1, atol=1e-4))


def np_is_orthogonal(U, det):
    """Real orthogonal with the given determinant, at the class tests' tolerance."""
    if not np.allclose(U @ U.T, np.eye(U.shape[0]), atol=1e-4):
        return False
    return bool(np.allclose(np.linalg.det(U), det, atol=1e-4))


def np_cal_mat_error(U1, U2, ignore_global_phase=False):
    E = U1 @ U2.conj().T
    if ignore_global_phase:
        E = E / E[0, 0]
    return np.linalg.norm(E - np.eye(E.shape[0]))


def np_circuit2unitary(qc):
    R = np.eye(4)
    for g in reversed(qc.data):
        if len(g.on_qubits) == 1:
            P = np.kron(g.params, np.eye(2)) if g.target_qubit.index() == 0 else np.kron(np.eye(2), g.params)
        else:
            P = g.params
        R = R @ P
    return R


def np_error(qc, U):
    """Distance of a two-qubit circuit's matrix from U, global phase ignored."""
    return np_cal_mat_error(np_circuit2unitary(qc), U, True)


def np_matrix_decompose(U):
    """The toolkit's ZYZ decomposition with its checks and its retry."""
    if U.shape[0] != 2 or not np_is_unitary(U):
        raise ValueError("bad input")
    det = U[0, 0] * U[1, 1] - U[0, 1] * U[1, 0]
    alpha = np.angle(det)
    V = np.exp(-1j * alpha / 2) * U
    x, y = V[0, 0], V[0, 1]
    r13, r23 = -2 * (x * y).real, 2 * (x * y).imag
    r31, r32 = 2 * (x * np.conj(y)).real, 2 * (x * np.conj(y)).imag
    r33 = abs(x) ** 2 - abs(y) ** 2

    def get_angle(s, c):
        angle = np.arccos(np.clip(c, -1, 1))
        t = np.sin(angle)
        if np.allclose(c, 0, atol=1e-10):
            return np.pi / 2 if np.allclose(s, 1, atol=1e-10) else 3 * np.pi / 2
        if np.allclose(t, 0, atol=1e-10):
            return angle
        return angle if np.allclose(s * c, c * t, atol=1e-10) else 2 * np.pi - angle

    def gamma_sigma(gamma):
        s = np.sin(gamma)
        return get_angle(r32 / s, -r31 / s), get_angle(r23 / s, r13 / s)

    gamma = np.arccos(np.clip(r33, -1, 1))
    if np.allclose(r33, 1, atol=1e-10):
        gamma, delta, sigma = 0, 0, -2 * np.angle(V[0, 0])
    elif np.allclose(r33, -1, atol=1e-10):
        gamma, delta, sigma = np.pi, 0, -2 * np.angle(-V[1, 0])
    else:
        sigma, delta = gamma_sigma(gamma)
    if np.allclose(np_cal_mat_error(np_rz(delta) @ np_ry(gamma) @ np_rz(sigma), U, True), 0, atol=1e-5):
        return alpha, delta, gamma, sigma
    gamma = 2 * np.pi - gamma
    sigma, delta = gamma_sigma(gamma)
    return alpha, delta, gamma, sigma


def np_zyz(U):
    """(delta, gamma, sigma) of U ~ Rz(delta) Ry(gamma) Rz(sigma), read from moduli and phases."""
    V = U / np.sqrt(np.linalg.det(U))
    gamma = 2 * np.arctan2(abs(V[1, 0]), abs(V[0, 0]))
    a00, a10 = np.angle(V[0, 0]), np.angle(V[1, 0])
    return a10 - a00, gamma, -a10 - a00


# ---- KAK split -----------------------------------------------------------------------

def np_so4_to_su2(O):
    if not np_is_orthogonal(O, 1) or O.shape != (4, 4):
        raise ValueError("Input matrix must be belongs to SO(4)")
    O2 = MAGIC @ O @ MAGIC.conj().T

    def get_x(x_square, x_norm):
        a = np.sqrt((x_square.real + x_norm) / 2).real
        b = np.sqrt((x_norm - x_square.real) / 2).real
        if np.allclose(x_square.imag, -2 * a * b, atol=TOL):
            b = -b
        return a + 1j * b

    x1 = get_x(O2[0, 0] * O2[1, 1] - O2[0, 1] * O2[1, 0], O2[0, 0] * O2[3, 3] - O2[0, 1] * O2[3, 2])
    y1 = get_x(O2[0, 2] * O2[1, 3] - O2[1, 2] * O2[0, 3], -O2[0, 2] * O2[3, 1] + O2[1, 2] * O2[2, 1])
    x2 = get_x(O2[0, 0] * O2[2, 2] - O2[0, 2] * O2[2, 0], O2[0, 0] * O2[3, 3] - O2[0, 2] * O2[3, 1])
    y2 = get_x(O2[0, 1] * O2[2, 3] - O2[0, 3] * O2[2, 1], -O2[0, 1] * O2[3, 2] + O2[3, 0] * O2[0, 3])
    a, b, c, d = O2[0]
    if not np.allclose(a * b, x1 ** 2 * x2 * y2):
        x2 = -x2
    if not np.allclose(a * c, x1 * y1 * x2 ** 2):
        x1 = -x1
    if not np.allclose(c * d, y1 ** 2 * x2 * y2):
        x2 = -x2
    if not np.allclose(b * d, x1 * y1 * y2 ** 2):
        x1 = -x1
    U1 = np.array([[x1, y1], [-np.conj(y1), np.conj(x1)]])
    U2 = np.array([[x2, y2], [-np.conj(y2), np.conj(x2)]])
    return U1, U2


def np_diagonalize(UM):
    A, B = UM.real.copy(), UM.imag.copy()
    A[np.abs(A) < TOL] = 0
    B[np.abs(B) < TOL] = 0
    UA, _, VA = np.linalg.svd(A)
    B2 = UA.T @ B @ VA.T
    r = np.linalg.matrix_rank(A)
    G = B2[:r, :r].copy()
    G[np.abs(G) < TOL] = 0
    ev, P = np.linalg.eigh(G)
    small = np.abs(ev) < TOL
    P = np.concatenate([P[:, small], P[:, ~small]], axis=1)
    if np_is_orthogonal(P, 1) and r == 3:
        P = P[:, [0, 2, 1]]
    if r < 4:
        SH, _, VH = np.linalg.svd(B2[r:, r:])
        L = np.zeros((4, 4))
        R = np.zeros((4, 4))
        L[:r, :r], L[r:, r:] = P, SH
        R[:r, :r], R[r:, r:] = P.T, VH
        left, right = UA @ L, R @ VA
    else:
        left, right = UA @ P, P.T @ VA
    if not np_is_orthogonal(left, 1):
        left = left @ np.diag([1, 1, 1, -1])
    if not np_is_orthogonal(right, 1):
        right = np.diag([1, 1, 1, -1]) @ right
    return left, left.T @ UM @ right.T, right


def np_matrix_decomposition(U):
    if not np_is_unitary(U) or U.shape != (4, 4):
        raise ValueError("Input matrix must be belongs to U(4)")
    S, D, Q = np_diagonalize(MAGIC.conj().T @ U @ MAGIC)
    u1, u2 = np_so4_to_su2(S)
    u3, u4 = np_so4_to_su2(Q)
    k = (GAMMA.T / 4) @ np.angle(np.diagonal(D))
    return u1, u2, u3, u4, k[1], k[2], k[3]


# ---- two-qubit circuits ------------------------------------------------------------------

def new_circuit():
    reg = QuantumRegister(size=2)
    return QuantumCircuit(num_qubits=2, qreg=reg), reg[0], reg[1]


def np_block(qc, m, q, pre=None, post=None):
    """The five-gate Euler block of m on q, with Z angles pre and post around it."""
    d, g, s = np_zyz(m)
    qc.rz((pre + s if pre is not None else s) + PI, q)
    qc.sx(q)
    qc.rz(PI - g, q)
    qc.sx(q)
    qc.rz(post + d if post is not None else d, q)


def np_ry_block(qc, t, q, prefix=True):
    if prefix:
        qc.rz(PI, q)
    qc.sx(q)
    qc.rz(PI - t, q)
    qc.sx(q)


def np_two_cz(u1, u2, u3, u4, a, b, c, qc, q0, q1):
    if abs(b) < 1e-5:
        ms = (u1 @ np_rz(-PI / 2), u2 @ np_rz(PI) @ H, np_rz(PI / 2) @ u3, H @ u4)
    elif abs(a) < 1e-5:
        ms, a = (u1 @ np_rz(-PI), u2 @ np_rz(PI / 2) @ H, np_rz(PI) @ u3, H @ np_rz(PI / 2) @ u4), b
    else:
        ms, c = (u1 @ np_rx(PI / 2) @ np_rz(-PI / 2), u2 @ np_rx(PI / 2) @ np_rz(PI) @ H,
                 np_rz(PI / 2) @ np_rx(-PI / 2) @ u3, H @ np_rx(-PI / 2) @ u4), b
    np_block(qc, ms[2], q0)
    np_block(qc, ms[3], q1, post=PI / 2)
    qc.cz(q1, q0)
    qc.sx(q1)
    qc.rz(-2 * c, q1)
    qc.sx(q1)
    np_ry_block(qc, 2 * a, q0, False)
    qc.cz(q1, q0)
    np_block(qc, ms[0], q0)
    np_block(qc, ms[1], q1, pre=PI / 2)


def np_three_cz(u1, u2, u3, u4, a, b, c, qc, q0, q1):
    np_block(qc, np_rz(-PI / 2) @ u3, q0, post=PI)
    np_block(qc, H @ u4, q1, post=PI / 2)
    qc.cz(q1, q0)
    qc.sx(q1)
    qc.rz(-2 * c - PI / 2, q1)
    np_ry_block(qc, -PI + 2 * a, q0, False)
    qc.cz(q0, q1)
    np_ry_block(qc, -2 * b + PI, q0)
    qc.sx(q1)
    qc.cz(q1, q0)
    np_block(qc, u1, q0)
    np_block(qc, u2 @ np_rz(PI / 2) @ H, q1, pre=PI / 2)


def np_three_iswap(u1, u2, u3, u4, a, b, c, qc, q0, q1):
    np_block(qc, np_rz(-PI) @ u3, q0, post=PI)
    np_block(qc, np_rz(-PI / 2) @ H @ u4, q1, post=PI / 2)
    qc.iswap(q1, q0)
    qc.sx(q0)
    qc.rz(-2 * c + PI, q0)
    np_ry_block(qc, -PI + 2 * a, q1, False)
    qc.iswap(q1, q0)
    qc.sx(q1)
    qc.rz(PI / 2, q0)
    qc.sx(q0)
    qc.rz(2 * b, q0)
    qc.sx(q0)
    qc.iswap(q1, q0)
    np_block(qc, u1, q1, pre=-PI / 2)
    np_block(qc, u2 @ np_rz(PI / 2) @ H, q0)


def np_selector(U, family):
    """Random inputs take the three-gate class; the others are laid out as above."""
    k = np_matrix_decomposition(U)
    count = sum(abs(x) < 1e-5 for x in k[4:])
    qc, q0, q1 = new_circuit()
    if count == 0 and family == "iswap":
        np_three_iswap(*np_matrix_decomposition(SWAP @ U), qc, q0, q1)
    elif count == 0:
        np_three_cz(*k, qc, q0, q1)
    else:
        np_two_cz(*k, qc, q0, q1)
    return np_error(qc, U), qc


def np_special_cnot(U):
    if not np_is_orthogonal(U, 1):
        raise ValueError("Input matrix must be belongs to SO(4)")
    A, B = np_so4_to_su2(U)
    qc, q0, q1 = new_circuit()
    qc.rz(theta=np.pi / 2, target_qubit=q0)
    qc.sxdg(target_qubit=q1)
    qc.cnot(control_qubit=q1, target_qubit=q0)
    np_block(qc, A, q0)
    np_block(qc, np_rz(np.pi / 2) @ B @ np_rz(np.pi / 2), q1, pre=-np.pi)
    qc.cnot(control_qubit=q1, target_qubit=q0)
    qc.rz(theta=-np.pi / 2, target_qubit=q0)
    qc.sx(target_qubit=q1)
    return np_error(qc, U), qc


def np_ordinary_cnot_iswap(U):
    if not np_is_orthogonal(U, -1):
        raise ValueError("Input matrix must be belongs to O(4) with determinant -1")
    A, B = np_so4_to_su2(U @ CNOT1)
    qc, q0, q1 = new_circuit()
    qc.sxdg(target_qubit=q1)
    qc.sxdg(target_qubit=q0)
    qc.iswap(qubit1=q1, qubit2=q0)
    np_block(qc, A, q0, pre=-np.pi / 2)
    np_block(qc, B @ np_rx(np.pi / 2), q1, pre=-np.pi / 2, post=np.pi / 2)
    qc.cnot(control_qubit=q1, target_qubit=q0)
    qc.rz(theta=-np.pi / 2, target_qubit=q0)
    qc.sx(target_qubit=q1)
    return np_error(qc, U), qc


def np_entry(U, gate_type):
    """The two-qubit entry on its orthogonal routes "CNOT" (SO(4)) and "CNOT-ISWAP" (det -1)."""
    if not (np.allclose(U @ U.conj().T, np.eye(4), atol=1e-4) and U.shape == (4, 4)):
        raise ValueError("Input matrix must be belongs to U(4)")
    if np_is_orthogonal(U, 1) and gate_type == "CNOT":
        return np_special_cnot(U)
    if np_is_orthogonal(U, -1) and gate_type == "CNOT-ISWAP":
        return np_ordinary_cnot_iswap(U)
    raise NotImplementedError


# ---- Shannon decomposition and the multiplexor ------------------------------------------

def np_split(angles):
    th = np.array(angles).reshape(2, 2, len(angles) // 4)
    p0, p1 = (th[0, 0] + th[1, 0]) / 2, (th[0, 1] + th[1, 1]) / 2
    l0, l1 = (th[0, 0] - th[1, 0]) / 2, (th[0, 1] - th[1, 1]) / 2
    return ((p0 + p1) / 2, (p0 - p1) / 2), ((l0 + l1) / 2, (l0 - l1) / 2)


def np_mux(axis, angles, target, ctrls):
    rot = RY if axis == "Y" else RZ
    out = []
    if len(ctrls) == 1:
        a0, a1 = float(angles[0]), float(angles[1])
        return [rot(target, (a0 + a1) / 2), CX(ctrls[0], target), rot(target, (a0 - a1) / 2), CX(ctrls[0], target)]
    (s0, s1), (t0, t1) = np_split(angles)
    c0, c1 = ctrls[0], ctrls[1]
    if len(ctrls) == 2:
        for a, c in ((s0, c1), (s1, c0), (t1, c1), (t0, c0)):
            out += [rot(target, float(a[0])), CX(c, target)]
        return out
    for a, c in ((s0, c1), (s1, c0), (t1, c1), (t0, c0)):
        out += np_mux(axis, a, target, ctrls[2:]) + [CX(c, target)]
    return out


def np_map(circuit, qubits):
    copy = deepcopy(circuit)
    for g in copy:
        for i, q in enumerate(g.on_qubits):
            g.on_qubits[i] = qubits[q.index()]
    return copy


def np_demux(u1, u2, ctrl, targets):
    p = u1 @ u2.conj().T
    if np.allclose(p, p.conj().T):
        ev, v = scipy.linalg.eigh(p)
    else:
        t, v = scipy.linalg.schur(p, output="complex")
        ev = t.diagonal()
    d = np.sqrt(ev.astype(complex))
    w = np.diag(d) @ v.conj().T @ u2
    qc = QuantumCircuit(num_qubits=len(targets), qreg=QuantumRegister(len(targets)))
    qc.extend(np_map(np_qsd(w), targets))
    qc.extend(np_mux("Z", (2 * np.angle(d.conj())).tolist(), ctrl, targets))
    qc.extend(np_map(np_qsd(v), targets))
    return qc


def np_qsd(mat):
    dim = mat.shape[0]
    size = int(np.log2(dim))
    qreg = QuantumRegister(size)
    qc = QuantumCircuit(num_qubits=size, qreg=qreg)
    if size == 1:
        qc.append(U(qreg[0], mat))
        return qc
    (u1, u2), theta, (v1h, v2h) = scipy.linalg.cossin(mat, separate=True, p=dim // 2, q=dim // 2)
    qc.extend(np_demux(v1h, v2h, qreg[0], qreg[1:]))
    qc.extend(np_mux("Y", 2 * theta, qreg[0], qreg[1:]))
    qc.extend(np_demux(u1, u2, qreg[0], qreg[1:]))
    return qc
