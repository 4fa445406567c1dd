import subprocess
import sys

import numpy as np
import pytest

from Velqor.circuit.decompose.unitary_decomposition import euler_synth as es
from Velqor.circuit.decompose.unitary_decomposition import matrix_toolkit as mt
from Velqor.gate.bit import QuantumRegister, Qubit
from Velqor.gate.gate_matrix import Rz, Ry
from synth_helpers import ROUNDED, phase_distance, roughly_unitary

PI = np.pi


def zyz(d, g, s):
    return Rz(d) @ Ry(g) @ Rz(s)


def assert_reconstructs(U, angles, tol=1e-12):
    alpha, d, g, s = angles
    R = np.exp(1j * alpha / 2) * zyz(d, g, s)
    assert min(np.abs(R - U).max(), np.abs(R + U).max()) < tol


@pytest.mark.parametrize("U, expected", [
    (np.eye(2), (0, 0, 0, 0)),
    (np.diag([1, -1]), (PI, 0, 0, PI)),
    (np.diag([1, 1j]), (PI / 2, 0, 0, PI / 2)),
    (np.array([[0, 1], [1, 0]]), (PI, 0, PI, -PI)),
    (np.exp(0.5j) * zyz(0.7, 1, -1.3), (1, 0.7, 1, 2 * PI - 1.3)),
    (zyz(-0.7, 2, 1.3), (0, 2 * PI - 0.7, 2, 1.3)),
    (zyz(0.7, 2e-5, -1.3), (0, 0.7, 2e-5, 2 * PI - 1.3)),
])
def test_matrix_decompose_known_angles(U, expected):
    got = es.matrix_decompose(U)
    assert np.allclose(got, expected, atol=1e-12)


@pytest.mark.slow_sweep
def test_matrix_decompose_random_unitaries(capsys):
    np.random.seed(0)
    n = 100_000
    x = np.random.randn(n, 2, 2) + 1j * np.random.randn(n, 2, 2)
    q, r = np.linalg.qr(x)
    us = q * (np.sign(np.diagonal(r, axis1=1, axis2=2).real))[:, None, :]
    worst = 0.0
    for U in us:
        alpha, d, g, s = es.matrix_decompose(U)
        R = np.exp(1j * alpha / 2) * zyz(d, g, s)
        worst = max(worst, min(np.abs(R - U).max(), np.abs(R + U).max()))
    assert worst < 1e-12
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("g", np.concatenate([np.logspace(-9, -2, 29), PI - np.logspace(-9, -2, 29)]))
def test_matrix_decompose_small_and_near_pi_y_angles(g, capsys):
    for d, s in [(0.7, -1.3), (-2.9, 0.4), (3.1, 3.1)]:
        U = np.exp(0.3j) * zyz(d, g, s)
        angles = es.matrix_decompose(U)
        assert_reconstructs(U, angles)
        assert 0 <= angles[2] <= PI
    assert capsys.readouterr().out == ""


def test_failed_self_check_prints_five_lines(capsys):
    rng = np.random.default_rng(2)
    U = zyz(0.3, 1.0, 0.5) + 2e-5 * (rng.normal(size=(2, 2)) + 1j * rng.normal(size=(2, 2)))
    assert mt.is_unitary(U)
    alpha, d, g, s = es.matrix_decompose(U)
    lines = capsys.readouterr().out.splitlines()
    assert lines[0] == "#############Failed!#################"
    assert lines[1].split() == [repr(d), repr(g), repr(s)]
    assert lines[2].startswith("compose_V: ") and lines[4].startswith("V: ")
    assert lines[6].startswith("ZYZ mat error: ") and len(lines) == 7  # arrays span two lines
    assert float(lines[1].split()[1]) >= PI  # the retry's Y angle is the one reported
    # the closer attempt is returned: U rebuilt to within its own distortion
    assert mt.cal_mat_error(zyz(d, g, s), U, ignore_global_phase=True) < 1e-4


# Inputs just inside and just outside the self-check bound (1e-5) and the
# unitary test (|U U^H - I| entries within 1e-4 + 1e-5): diag(1, 1 + e) is
# rebuilt as the identity with error e, and Ry(pi/2) diag(1, 1 + e) as
# Ry(pi/2) with error e * sqrt(1/2) / (1 + e/2).  A failed self-check
# retries and reports; either way U comes back to within about e.
E_CHECK_ROT = 1e-5 * np.sqrt(2) / (1 - 0.5e-5 * np.sqrt(2))
E_UNITARY = np.sqrt(1 + 1.1e-4) - 1


@pytest.mark.parametrize("build, e_cut", [
    (lambda e: np.diag([1, 1 + e]), 1e-5),
    (lambda e: Ry(PI / 2) @ np.diag([1, 1 + e]), E_CHECK_ROT),
])
@pytest.mark.parametrize("side", [0.999, 1.001])
def test_self_check_bound_decides_the_path(build, e_cut, side, capsys):
    U = build(side * e_cut)
    alpha, d, g, s = es.matrix_decompose(U)
    failed = capsys.readouterr().out.startswith("#############Failed!")
    assert failed == (side > 1)
    assert mt.cal_mat_error(zyz(d, g, s), U, ignore_global_phase=True) < 2 * e_cut


@pytest.mark.parametrize("side", [0.999, 1.001])
def test_unitary_tolerance_edge(side):
    U = np.diag([1, 1 + side * E_UNITARY])
    if side < 1:
        es.matrix_decompose(U)
    else:
        with pytest.raises(ValueError, match="must be a unitary matrix"):
            es.matrix_decompose(U)


@pytest.mark.parametrize("U, message", [
    (np.eye(3), " must be a 2x2 matrix!"),
    (np.array([[1, 1], [0, 1]]), " must be a unitary matrix!"),
    (np.array([[np.nan, 0], [0, 1]]), " must be a unitary matrix!"),
])
def test_matrix_decompose_refusals(U, message):
    with pytest.raises(ValueError) as info:
        es.matrix_decompose(U)
    assert str(info.value) == str(U) + message


@pytest.mark.parametrize("bad", [[[1, 0], [0, 1]], None, np.array([1, 0]), np.array([["a", "b"], ["c", "d"]])])
def test_matrix_decompose_bad_input_types(bad):
    with pytest.raises((TypeError, ValueError)):
        es.matrix_decompose(bad)


def gates(qc):
    return [(g.name, getattr(g, "theta", None)) for g in qc]


def test_zyz2sx_rz_circ_sequence_and_matrix():
    qc = es.zyz2sx_rz_circ(0, 0, 0)
    assert gates(qc) == [("rz", PI), ("sx", None), ("rz", PI), ("sx", None), ("rz", 0.0)]
    assert np.allclose(mt.circuit2unitary(qc), -1j * np.eye(2))
    qc = es.zyz2sx_rz_circ(0.3, 1.1, -0.4)
    assert np.allclose(mt.circuit2unitary(qc), -1j * zyz(0.3, 1.1, -0.4), atol=1e-15)
    qc = es.zyz2sx_rz_circ(0.3, 1.1, -0.4, pre_add_z=0.2, post_add_z=-0.5)
    assert np.allclose(mt.circuit2unitary(qc), -1j * zyz(-0.2, 1.1, -0.2), atol=1e-15)
    assert gates(es.zyz2sx_rz_circ(1, 0, 3 * PI, pre_add_z=0.0))[0] == ("rz", 0.0 + 3 * PI + PI)
    assert gates(es.zyz2sx_rz_circ(1, 0, 0))[-1] == ("rz", 1.0)


@pytest.mark.parametrize("bad", [0, True, np.float64(0.5), "0.5"])
@pytest.mark.parametrize("which", ["pre_add_z", "post_add_z"])
def test_extra_angles_want_exact_float(bad, which):
    with pytest.raises(TypeError, match=which):
        es.zyz2sx_rz_circ(0.1, 0.2, 0.3, **{which: bad})
    with pytest.raises(TypeError, match=which):
        es.zyz2list(0.1, 0.2, 0.3, **{which: bad})


def test_ry_emitters():
    assert gates(es.ry2sx_rz_circ(0)) == [("rz", PI), ("sx", None), ("rz", PI), ("sx", None)]
    for theta in (0.0, 0.8, PI):
        assert np.allclose(mt.circuit2unitary(es.ry2sx_rz_circ(theta)), -1j * Ry(theta))
        assert np.allclose(mt.circuit2unitary(es.ry2sx_rz_circ(theta, prefix=False)), Ry(theta) @ np.diag([1, -1]))
    for falsy in (0, None, [], ""):
        assert len(es.ry2sx_rz_circ(0.5, falsy)) == 3
    lst = es.ry2list(0.5)
    assert type(lst) is list and [g.name for g in lst] == ["rz", "sx", "rz", "sx"]
    assert len(es.ry2list(0.5, prefix=False)) == 3


def test_zyz2list_targets():
    q = Qubit(QuantumRegister(1), 0)
    qc = es.zyz2list(0.1, 0.2, 0.3, target_qubit=q)
    assert qc.num_qubits == 1 and all(g.on_qubits[0] is q for g in qc)
    qc = es.zyz2list(0.1, 0.2, 0.3)
    assert qc[0].on_qubits[0] is not qc.qubits[0] and qc[0].on_qubits[0].index() == 0
    a, b = es.zyz2sx_rz_circ(0, 0, 0), es.zyz2sx_rz_circ(0, 0, 0)
    assert a.qubits[0] is not b.qubits[0] and a[0] is not b[0]


def test_module_names_and_quiet_import():
    code = (
        "import numpy as np; np.random.seed(5); s = np.random.get_state()[1].copy();"
        "from Velqor.circuit.decompose.unitary_decomposition.euler_synth import *;"
        "import Velqor.circuit.decompose.unitary_decomposition.euler_synth as m;"
        "import Velqor.circuit.decompose.unitary_decomposition.matrix_toolkit as t;"
        "assert (np.random.get_state()[1] == s).all();"
        "print(sorted(n for n in dir(m) if not n.startswith('_')));"
        "print(sorted(n for n in dir(t) if not n.startswith('_')))"
    )
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True).stdout
    euler_names, toolkit_names = [eval(line) for line in out.splitlines()]
    assert euler_names == sorted([
        "cal_mat_error", "is_unitary", "r_y", "r_z", "RZGate", "SXGate", "Gate", "QuantumCircuit",
        "QuantumRegister", "Qubit", "np", "List", "Tuple", "error_tor", "matrix_decompose", "ry2sx_rz_circ",
        "zyz2sx_rz_circ", "ry2list", "zyz2list"])
    assert toolkit_names == sorted([
        "QuantumCircuit", "np", "expm", "sin", "cos", "generate_arbitrary_unitary_mat",
        "generate_arbitrary_special_orthogonal_matrix", "generate_randSU", "N_core", "rotate_z_matrix",
        "rotate_y_matrix", "is_unitary", "is_special_unitary", "is_orthogonal", "is_special_orthogonal",
        "is_ordinary_orthogonal", "cal_mat_error", "circuit2unitary", "magic_mat"])
    assert es.error_tor == 1e-10 and es.cal_mat_error is mt.cal_mat_error


def test_roughly_unitary_inputs_come_out_as_themselves(capsys):
    # Both attempts may miss the self-check bound; the angles returned must
    # still rebuild the input to within its own distortion.
    rng = np.random.default_rng(26)
    for U in [ROUNDED] + roughly_unitary(rng, 3000):
        alpha, d, g, s = es.matrix_decompose(U)
        assert phase_distance(zyz(d, g, s), U) < 1e-3, U
    capsys.readouterr()
