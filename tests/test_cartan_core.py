"""The two-qubit synthesis core: the KAK split, the SO(4) factorisation, the
module frame and the diagonal-phase test matrix."""

import os
import subprocess
import sys

import numpy as np
import pytest

import Velqor.circuit.decompose.unitary_decomposition.cartan_synth as cs
import Velqor.circuit.decompose.unitary_decomposition.euler_synth as es
import Velqor.circuit.decompose.unitary_decomposition.matrix_toolkit as mt
import Velqor.gate.gate_matrix as gm
from synth_helpers import interaction, random_unitaries

PI = np.pi
NOT_U4 = "Input matrix must be belongs to U(4)"
NOT_SO4 = "Input matrix must be belongs to SO(4)"

MAGIC = np.array([[1, 1j, 0, 0], [0, 0, 1j, 1], [0, 0, 1j, -1], [1, -1j, 0, 0]]) / np.sqrt(2)
CNOT = np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0]], dtype=complex)
CZ = np.diag([1, 1, 1, -1]).astype(complex)
SWAP = np.array([[1, 0, 0, 0], [0, 0, 1, 0], [0, 1, 0, 0], [0, 0, 0, 1]], dtype=complex)
ISWAP = np.array([[1, 0, 0, 0], [0, 0, 1j, 0], [0, 1j, 0, 0], [0, 0, 0, 1]])
s = 1 / np.sqrt(2)
SQRT_ISWAP = np.array([[1, 0, 0, 0], [0, s, 1j * s, 0], [0, 1j * s, s, 0], [0, 0, 0, 1]])


# ---- helpers, independent of the module ------------------------------------------


def random_su2(rng, n):
    u = random_unitaries(rng, n, 2)
    return u / np.sqrt(np.linalg.det(u))[:, None, None]


def random_so4(rng, n):
    q, _ = np.linalg.qr(rng.standard_normal((n, 4, 4)))
    q[np.linalg.det(q) < 0, :, 3] *= -1
    return q


def kron(a, b):
    """Batched Kronecker product of 2x2 matrices, a the left factor."""
    return np.einsum("...ij,...kl->...ikjl", a, b).reshape(a.shape[:-2] + (4, 4))


def decompose_all(Us):
    parts = [cs.matrix_decomposition(U) for U in Us]
    u = [np.array([p[i] for p in parts]) for i in range(4)]
    coef = np.array([p[4:] for p in parts])
    return u, coef


def reconstruction_error(Us, u, coef):
    """Distance of U from e^(i phi) (u1 (x) u2) N (u3 (x) u4), phi being the
    quarter root of det U that fits best: the global phase is part of the
    comparison, only its fourth-root ambiguity is not."""
    R = kron(u[0], u[1]) @ interaction(coef[:, 0], coef[:, 1], coef[:, 2]) @ kron(u[2], u[3])
    base = np.angle(np.linalg.det(Us)) / 4
    errs = [np.linalg.norm(Us - np.exp(1j * (base + k * PI / 2))[:, None, None] * R, axis=(1, 2)) for k in range(4)]
    return np.min(errs, axis=0)


def su_error(u):
    unitary = np.linalg.norm(u @ np.conj(np.swapaxes(u, -1, -2)) - np.eye(2), axis=(-2, -1))
    return np.maximum(unitary, np.abs(np.linalg.det(u) - 1))


# ---- matrix_decomposition ------------------------------------------------------------


@pytest.mark.slow_sweep
def test_random_unitaries_reconstruct_to_machine_precision():
    rng = np.random.default_rng(2024)
    Us = random_unitaries(rng, 100_000, 4)
    u, coef = decompose_all(Us)
    assert reconstruction_error(Us, u, coef).max() < 1e-12
    assert max(su_error(f).max() for f in u) < 1e-12
    assert np.all(np.abs(coef) <= PI)
    assert all(type(x) is np.float64 for x in cs.matrix_decomposition(Us[0])[4:])


GATES = {"CNOT": CNOT, "CZ": CZ, "iSWAP": ISWAP, "SWAP": SWAP, "sqrt(iSWAP)": SQRT_ISWAP,
         "local": np.eye(4, dtype=complex)}


@pytest.mark.parametrize("phase", [0, PI / 4, PI / 2, 3 * PI / 4, PI])
@pytest.mark.parametrize("gate", list(GATES))
def test_gate_classes_at_special_phases_with_noise(gate, phase):
    # Rounding noise in these highly degenerate magic-basis forms used to flip
    # the rank decision of the diagonalisation (errors of order 1).
    rng = np.random.default_rng(abs(hash((gate, phase))) % 2**32)
    n = 300
    locals_ = [random_su2(rng, n) for _ in range(4)]
    Us = np.exp(1j * phase) * kron(locals_[0], locals_[1]) @ GATES[gate] @ kron(locals_[2], locals_[3])
    Us[:50] = np.exp(1j * phase) * GATES[gate]  # the bare gate, no local factors
    amp = np.repeat([0.0, 1e-13, 1e-11], n // 3)[:, None, None]
    noise = (rng.uniform(-1, 1, (n, 4, 4)) + 1j * rng.uniform(-1, 1, (n, 4, 4))) * amp / np.sqrt(2)
    Us = Us + noise
    u, coef = decompose_all(Us)
    err = reconstruction_error(Us, u, coef)
    assert err[amp[:, 0, 0] == 0].max() < 1e-13
    assert err.max() < 1e-10
    assert max(su_error(f).max() for f in u) < 1e-12


@pytest.mark.parametrize("t", [1e-7, 3e-6, 9e-6, 2e-5, 1e-4])
@pytest.mark.parametrize("gate", ["CNOT", "iSWAP", "SWAP"])
def test_small_local_rotations_are_not_rounded_away(gate, t):
    # Entries between rounding noise and 1e-5 are real structure.
    U = np.kron(gm.Rz(t), gm.Ry(-t)) @ GATES[gate] @ np.kron(gm.Rx(2 * t), np.eye(2))
    u, coef = decompose_all([U])
    assert reconstruction_error(np.array([U]), u, coef)[0] < 1e-14


def rotation(angle):
    r = np.eye(4)
    r[:2, :2] = [[np.cos(angle), -np.sin(angle)], [np.sin(angle), np.cos(angle)]]
    return r


@pytest.mark.parametrize("diag", [
    [np.exp(0.7j), np.exp(-0.7j), np.exp(2.1j), 1j],   # rank 3 with a double singular value
    [np.exp(0.7j), np.exp(-0.7j), 1j, -1j],            # rank 2
    [1j, 1j, 1j, 1j],                                  # real part zero
    [1, -1, 1, 1],
], ids=["rank3", "rank2", "rank0", "real"])
def test_rank_deficient_real_parts(diag):
    U = MAGIC @ rotation(0.4) @ np.diag(diag) @ rotation(0.9) @ MAGIC.conj().T
    u, coef = decompose_all([U])
    assert reconstruction_error(np.array([U]), u, coef)[0] < 1e-14


def test_identity_kronecker_products_and_interactions():
    rng = np.random.default_rng(5)
    a, b = random_unitaries(rng, 2, 2)
    for U in [np.eye(4), 1j * np.eye(4), np.exp(0.3j) * np.kron(a, b)]:
        assert np.allclose(cs.matrix_decomposition(U)[4:], 0, atol=1e-14)
    for c in [(0.3, -0.2, 0.1), (PI, 0, 0), (2.0, -1.0, 0.5), (PI / 4, PI / 4, PI / 4)]:
        U = interaction(*c)
        u, coef = decompose_all([U])
        assert reconstruction_error(np.array([U]), u, coef)[0] < 1e-14
        assert np.all(np.abs(coef) <= PI)


@pytest.mark.parametrize("U, exc, msg", [
    (np.eye(2), ValueError, NOT_U4),
    (np.eye(8), ValueError, NOT_U4),
    (2 * np.eye(4), ValueError, NOT_U4),
    (np.ones((4, 4)), ValueError, NOT_U4),
    (np.full((4, 4), np.nan), ValueError, NOT_U4),
    (np.diag([1, 1, 1, np.inf]), ValueError, NOT_U4),
    (np.eye(4)[:, :3], ValueError, NOT_U4),
    (np.eye(4).astype(np.float32), None, None),
    (np.eye(4, dtype=int), None, None),
    (np.asfortranarray(CNOT)[:, :], None, None),
    (np.eye(4).tolist(), AttributeError, None),
    (None, AttributeError, None),
    (np.array([["a"] * 4] * 4), TypeError, None),
    (np.eye(4)[None], ValueError, None),
], ids=["2x2", "8x8", "2I", "ones", "nan", "inf", "4x3", "float32", "int", "fortran", "list", "None",
        "strings", "3-D"])
def test_matrix_decomposition_input_checks(U, exc, msg):
    if exc is None:
        assert len(cs.matrix_decomposition(U)) == 7
        return
    with pytest.raises(exc) as info:
        cs.matrix_decomposition(U)
    if msg:
        assert str(info.value) == msg


def test_read_only_and_strided_input():
    U = np.kron(gm.Ry(0.3), gm.Rz(0.2)) @ CNOT
    view = np.zeros((8, 8), dtype=complex)
    view[::2, ::2] = U
    ro = U.copy()
    ro.flags.writeable = False
    for arg in [view[::2, ::2], ro]:
        assert np.allclose(cs.matrix_decomposition(arg)[4:], cs.matrix_decomposition(U)[4:], atol=0)


# ---- SO4toSU2 ---------------------------------------------------------------------


def su2(x, y):
    return np.array([[x, y], [-np.conj(y), np.conj(x)]])


def test_random_special_orthogonal_reproduced_exactly():
    rng = np.random.default_rng(11)
    Os = random_so4(rng, 100_000)
    pairs = [cs.SO4toSU2(O) for O in Os]
    A = np.array([p[0] for p in pairs])
    B = np.array([p[1] for p in pairs])
    target = MAGIC @ Os @ MAGIC.conj().T
    assert np.linalg.norm(kron(A, B) - target, axis=(1, 2)).max() < 1e-12
    assert max(su_error(A).max(), su_error(B).max()) < 1e-12
    # The SU(2) layout [[x, y], [-conj(y), conj(x)]] holds exactly.
    assert np.array_equal(A[:, 1, 0], -np.conj(A[:, 0, 1])) and np.array_equal(A[:, 1, 1], np.conj(A[:, 0, 0]))


def pair_cases():
    e = [3e-6, -3e-6, 4.9e-6, 1e-9, -1e-12]
    t = [0.3, 1.2, PI / 2 - 1e-7, 1e-8, PI / 2, 0.0]
    cases = []
    for i, eps in enumerate(e):
        th = t[i % len(t)]
        # small imaginary parts in one factor and the other factor near a signed permutation
        cases.append((su2(np.cos(th) * np.exp(1j * eps), np.sin(th) * np.exp(-1j * eps)),
                      su2(1e-7 * np.exp(1j * eps), np.sqrt(1 - 1e-14) * np.exp(2j * eps))))
        cases.append((su2(np.exp(1j * eps), 0), su2(np.cos(t[i + 1]), 1j * np.sin(t[i + 1]) * np.exp(1j * eps))))
    cases += [(su2(0, 1), su2(1j, 0)), (su2(0, -1j), su2(0, 1)), (su2(1j * np.cos(1e-6), np.sin(1e-6)), np.eye(2))]
    return cases


@pytest.mark.parametrize("A0, B0", pair_cases())
def test_pairs_with_tiny_complex_entries_and_near_permutations(A0, B0):
    # Small positive imaginary parts used to get the wrong sign, giving a pair
    # that is not the input's at all.
    O = (MAGIC.conj().T @ np.kron(A0, B0) @ MAGIC).real
    A, B = cs.SO4toSU2(O)
    assert np.linalg.norm(np.kron(A, B) - MAGIC @ O @ MAGIC.conj().T) < 1e-12
    sign = 1 if np.linalg.norm(A - A0) < 0.5 else -1
    assert np.linalg.norm(A - sign * A0) < 1e-12 and np.linalg.norm(B - sign * B0) < 1e-12


@pytest.mark.parametrize("angle", [1.0, 2.0, -2.5])
def test_phase_factor_on_qubit_zero(angle):
    d = np.diag([np.exp(1j * angle), np.exp(-1j * angle)])
    O = (MAGIC.conj().T @ np.kron(d, np.eye(2)) @ MAGIC).real
    A, B = cs.SO4toSU2(O)
    assert np.allclose(np.kron(A, B), np.kron(d, np.eye(2)), atol=1e-15)
    assert np.allclose(A, d, atol=1e-15) and np.allclose(B, np.eye(2), atol=1e-15)


@pytest.mark.parametrize("O, exc", [
    (np.diag([1.0, 1, 1, -1]), ValueError),
    (1j * np.eye(4), ValueError),
    (np.eye(3), ValueError),
    (np.full((4, 4), np.nan), ValueError),
    (np.eye(4).tolist(), AttributeError),
])
def test_so4tosu2_refuses(O, exc):
    with pytest.raises(exc) as info:
        cs.SO4toSU2(O)
    if exc is ValueError:
        assert str(info.value) == NOT_SO4


# ---- alpha_beta_gamma_all_same_matrix ------------------------------------------------


@pytest.mark.parametrize("value", [0, PI / 2, 0.37, -2, np.float32(1.5), np.int64(3)])
def test_diagonal_phase_matrix_draws_through_numpy(value):
    np.random.seed(99)
    a1, b1, a2, b2 = (mt.generate_arbitrary_unitary_mat(2) for _ in range(4))
    np.random.seed(99)
    U = cs.alpha_beta_gamma_all_same_matrix(value)
    v = float(value)
    D = np.diag([np.exp(1j * v)] * 3 + [np.exp(-3j * v)])
    assert np.allclose(U, np.kron(a2, b2) @ D @ np.kron(a1, b1), atol=1e-14)
    assert np.allclose(U @ U.conj().T, np.eye(4), atol=1e-13)


def test_diagonal_phase_matrix_refuses_non_real_before_drawing():
    np.random.seed(1)
    state = np.random.get_state()[1].copy()
    for bad in ["x", None, [1.0], 1j]:
        with pytest.raises(TypeError):
            cs.alpha_beta_gamma_all_same_matrix(bad)
    assert np.array_equal(np.random.get_state()[1], state)


# ---- the module frame ------------------------------------------------------------------


def test_frame_takes_over_the_toolkit_and_euler_names():
    for name in ["magic_mat", "circuit2unitary", "cal_mat_error", "is_unitary", "generate_arbitrary_unitary_mat",
                 "generate_arbitrary_special_orthogonal_matrix", "is_special_orthogonal", "N_core"]:
        assert getattr(cs, name) is getattr(mt, name)
    for name in ["QuantumRegister", "matrix_decompose", "zyz2sx_rz_circ", "ry2sx_rz_circ", "error_tor", "Qubit"]:
        assert getattr(cs, name) is getattr(es, name)
    assert cs.r_x is gm.Rx and cs.r_y is gm.Ry and cs.r_z is gm.Rz
    assert cs.H_GATE is gm.h_mat and cs.CNOT1 is gm.cnot_mat_csmall
    assert cs.np is np and cs.error_tol == 1e-5 and type(cs.error_tol) is float


def run_python(code):
    env = dict(os.environ, PYTHONHASHSEED="0")
    return subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, env=env, timeout=120)


def test_import_is_silent_and_leaves_the_generator_alone():
    out = run_python(
        "import numpy as np\n"
        "np.random.seed(3); before = np.random.get_state()[1].copy()\n"
        "import Velqor.circuit.decompose.unitary_decomposition.cartan_synth\n"
        "assert (np.random.get_state()[1] == before).all()\n")
    assert out.returncode == 0, out.stderr
    assert out.stdout == "" and out.stderr == ""


def test_demonstration_launcher_runs_silently():
    out = subprocess.run([sys.executable, "-m", "Velqor.circuit.decompose.unitary_decomposition.run_cartan_synth"],
                         capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout == ""
