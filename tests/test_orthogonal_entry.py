"""The two-qubit synthesis entry and the circuits for real orthogonal inputs."""

import re

import numpy as np
import pytest

import Velqor.circuit.decompose.unitary_decomposition.cartan_synth as cs
import Velqor.circuit.decompose.unitary_decomposition.euler_synth as es
import Velqor.circuit.decompose.unitary_decomposition.matrix_toolkit as mt
from synth_helpers import circuit_matrix, expand, layout, phase_distance, random_orthogonal, random_unitary, rz

SX = 0.5 * np.array([[1 + 1j, 1 - 1j], [1 - 1j, 1 + 1j]])
CNOT = np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0]], dtype=complex)
CZ = np.diag([1, 1, 1, -1]).astype(complex)
SWAP = np.array([[1, 0, 0, 0], [0, 0, 1, 0], [0, 1, 0, 0], [0, 0, 0, 1]], dtype=complex)
ISWAP = np.array([[1, 0, 0, 0], [0, 0, 1j, 0], [0, 1j, 0, 0], [0, 0, 0, 1]])

NOT_SO4 = "Input matrix must be belongs to SO(4)"
NOT_O4 = "Input matrix must be belongs to O(4) with determinant -1"
NOT_U4 = "Input matrix must be belongs to U(4)"
REFUSED = {
    "SO": "for SO(4), two_qubit_gate_type must be CNOT, CZ or ISWAP",
    "O": "for O(4), two_qubit_gate_type must be CNOT, CZ, ISWAP or CNOT-ISWAP or CZ-ISWAP",
    "U": "for U(4), two_qubit_gate_type must be CNOT, CZ or ISWAP",
}


def same_gates(qc1, qc2):
    assert layout(qc1) == layout(qc2)
    for g1, g2 in zip(qc1, qc2):
        np.testing.assert_array_equal(g1.params, g2.params)


# The fixed circuits: routine, input class and gate layout in time order.
ROUTINES = {
    "special_orthogonal_circuit_with_cnot": ("SO", "rz0 sxdg1 cx10 E0 E1 cx10 rz0 sx1"),
    "special_orthogonal_circuit_with_cz": ("SO", "sxdg0 sxdg1 cz10 E0 E1 cz10 sx0 sx1"),
    "special_orthogonal_circuit_with_iswap": ("SO", "sxdg0 sxdg1 iswap10 E1 E0 iswap10 sx0 sx1"),
    "ordinary_orthogonal_circuit_with_cnot": ("O", "rz0 sxdg1 cx01 cx10 E0 E1 cx10 rz0 sx1"),
    "ordinary_orthogonal_circuit_with_cz": ("O", "rz1 sx1 rz1 cz01 sx1 sxdg0 cz10 E0 E1 cz10 sx1 sx0"),
    "ordinary_orthogonal_circuit_with_iswap": ("O", "sxdg1 sxdg0 iswap10 E0 E1 iswap10 sx1 iswap10 sx1"),
    "ordinary_orthogonal_circuit_with_cnot_and_iswap": ("O", "sxdg1 sxdg0 iswap10 E0 E1 cx10 rz0 sx1"),
    "ordinary_orthogonal_circuit_with_cz_and_iswap": ("O", "sxdg1 sxdg0 iswap10 E0 E1 cz10 sx1 sx0"),
}

# Which routine serves (input class, gate type); a string starting with
# "for " is the refusal.
ROUTE = {
    "SO": {"CNOT": "special_orthogonal_circuit_with_cnot", "CZ": "special_orthogonal_circuit_with_cz",
           "ISWAP": "special_orthogonal_circuit_with_iswap"},
    "O": {"CNOT": "ordinary_orthogonal_circuit_with_cnot", "CZ": "ordinary_orthogonal_circuit_with_cz",
          "ISWAP": "ordinary_orthogonal_circuit_with_iswap",
          "CNOT-ISWAP": "ordinary_orthogonal_circuit_with_cnot_and_iswap",
          "CZ-ISWAP": "ordinary_orthogonal_circuit_with_cz_and_iswap"},
    "U": {"CNOT": "to_circuit_with_cnot_three_types", "CZ": "to_circuit_with_cz_three_types",
          "ISWAP": "to_circuit_with_iswap_three_types"},
}
SELECTOR_GATE = {"CNOT": "cx", "CZ": "cz", "ISWAP": "iswap"}

INPUTS = {
    "random U(4)": ("U", random_unitary(np.random.default_rng(11), 4)),
    "random SO(4)": ("SO", random_orthogonal(np.random.default_rng(12), +1)),
    "random O(4) det -1": ("O", random_orthogonal(np.random.default_rng(13), -1)),
    "CNOT": ("O", CNOT),
    "CZ": ("O", CZ),
    "SWAP": ("O", SWAP),
    "iSWAP": ("U", ISWAP),
    "identity": ("SO", np.eye(4)),
}
TYPES = ["CNOT", "CZ", "ISWAP", "CNOT-ISWAP", "CZ-ISWAP", "cnot", ""]


@pytest.mark.parametrize("gate_type", TYPES)
@pytest.mark.parametrize("name", INPUTS)
def test_entry_routes_every_class_and_gate_type(name, gate_type):
    cls, U = INPUTS[name]
    before = U.copy()
    routine = ROUTE[cls].get(gate_type)
    if routine is None:
        with pytest.raises(ValueError) as info:
            cs.to_circuit_in_KAK(U, gate_type)
        assert info.value.args == (REFUSED[cls],)
        return

    err, qc = cs.to_circuit_in_KAK(U, two_qubit_gate_type=gate_type)
    assert err < 1e-10
    assert phase_distance(circuit_matrix(qc), U) < 1e-10
    np.testing.assert_array_equal(U, before)

    # The entry hands back exactly what the serving routine builds.
    direct_err, direct_qc = getattr(cs, routine)(U)
    assert err == direct_err
    same_gates(qc, direct_qc)
    if routine in ROUTINES:
        assert layout(qc) == expand(ROUTINES[routine][1])
    else:
        two = {g.name for g in qc if g.num_qubits == 2}
        assert two <= {SELECTOR_GATE[gate_type]}
        assert {g.name for g in qc if g.num_qubits == 1} <= {"rz", "sx", "u"}
        if name == "random U(4)":
            assert qc.num_dgate == 3


@pytest.mark.parametrize("routine", ROUTINES)
def test_fixed_circuits_reproduce_their_class(routine):
    cls, text = ROUTINES[routine]
    det = 1 if cls == "SO" else -1
    fn = getattr(cs, routine)
    named = [np.eye(4), -np.eye(4)] if det == 1 else [CNOT, CZ, SWAP, np.diag([-1, 1, 1, 1]), CNOT @ SWAP @ CNOT @ SWAP @ CNOT]
    for U in [random_orthogonal(np.random.default_rng(seed), det) for seed in range(20)] + named:
        err, qc = fn(U=U)
        assert err < 1e-13
        assert phase_distance(circuit_matrix(qc), U) < 1e-13
        assert layout(qc) == expand(text)
    # The same input always gives the same gates, in a new circuit.
    err2, qc2 = fn(U)
    assert qc2 is not qc
    same_gates(qc, qc2)


@pytest.mark.parametrize("routine, U, exc, message", [
    ("special_orthogonal_circuit_with_cnot", CNOT, ValueError, NOT_SO4),
    ("special_orthogonal_circuit_with_cz", np.diag([1, 1j, 1, -1j]), ValueError, NOT_SO4),
    ("special_orthogonal_circuit_with_iswap", np.array([[0.6, -0.8], [0.8, 0.6]]), ValueError, NOT_SO4),
    ("ordinary_orthogonal_circuit_with_cnot", np.eye(4), ValueError, NOT_O4),
    ("ordinary_orthogonal_circuit_with_cz", random_orthogonal(np.random.default_rng(3), +1), ValueError, NOT_O4),
    ("ordinary_orthogonal_circuit_with_iswap", ISWAP, ValueError, NOT_O4),
    ("ordinary_orthogonal_circuit_with_cnot_and_iswap", np.diag([1, 1j, 1, -1j]), ValueError, NOT_O4),
    ("ordinary_orthogonal_circuit_with_cz_and_iswap", np.eye(4), ValueError, NOT_O4),
    # A 2x2 reflection passes the class test and fails in the product with the CNOT matrix.
    ("ordinary_orthogonal_circuit_with_cz_and_iswap", np.diag([1.0, -1.0]), ValueError, "matmul"),
    ("special_orthogonal_circuit_with_cnot", [[1, 0], [0, 1]], AttributeError, "conj"),
])
def test_fixed_circuits_refuse_other_inputs(routine, U, exc, message):
    with pytest.raises(exc, match=re.escape(message)):
        getattr(cs, routine)(U)


def cx_rz_cx(t):
    return CNOT @ np.kron(np.eye(2), rz(t)) @ CNOT


def skewed(U, eps, seed):
    """U times exp(i eps H) for a random real symmetric H of unit norm: unitary, orthogonal only to ~eps."""
    h = np.random.default_rng(seed).normal(size=(4, 4))
    h = h + h.T
    w, v = np.linalg.eigh(h / np.linalg.norm(h, 2))
    return U @ (v * np.exp(1j * eps * w)) @ v.T


NEAR = {
    "cx rz(2e-5) cx": (+1, cx_rz_cx(2e-5)),
    "cx rz(9e-5) cx": (+1, cx_rz_cx(9e-5)),
    "I x rz(5e-5)": (+1, np.kron(np.eye(2), rz(5e-5))),
    "SO(4) skewed by 4e-5": (+1, skewed(random_orthogonal(np.random.default_rng(21), +1), 4e-5, 1)),
    "SWAP (I x rz(6e-5))": (-1, SWAP @ np.kron(np.eye(2), rz(6e-5))),
    "O(4) skewed by 4e-5": (-1, skewed(random_orthogonal(np.random.default_rng(22), -1), 4e-5, 2)),
}


@pytest.mark.parametrize("gate_type", ["CNOT", "CZ", "ISWAP", "CNOT-ISWAP", "CZ-ISWAP"])
@pytest.mark.parametrize("name", NEAR)
def test_near_orthogonal_inputs_are_synthesised_accurately(name, gate_type):
    det, U = NEAR[name]
    # The class tests accept the input as orthogonal ...
    assert (mt.is_special_orthogonal(U), mt.is_ordinary_orthogonal(U)) == (det == 1, det == -1)
    if det == 1 and "-" in gate_type:
        with pytest.raises(ValueError, match="for SO"):
            cs.to_circuit_in_KAK(U, gate_type)
        return
    # ... but the fixed circuit misses it, so the general selector of the gate serves it.
    fixed = ROUTE["SO" if det == 1 else "O"][gate_type]
    assert getattr(cs, fixed)(U)[0] > 1e-5
    err, qc = cs.to_circuit_in_KAK(U, gate_type)
    assert err <= 1e-5
    assert phase_distance(circuit_matrix(qc), U) <= 1e-5
    allowed = {"CNOT": {"cx"}, "CZ": {"cz"}, "ISWAP": {"iswap"}, "CNOT-ISWAP": {"cx", "iswap"},
               "CZ-ISWAP": {"cz", "iswap"}}[gate_type]
    assert {g.name for g in qc if g.num_qubits == 2} <= allowed


@pytest.mark.parametrize("gate_type", ["CNOT", "CZ", "ISWAP"])
def test_nearly_exact_orthogonal_input_keeps_the_fixed_circuit(gate_type):
    U = cx_rz_cx(1e-7)  # within 1e-5 of SO(4): the fixed circuit is good enough
    err, qc = cs.to_circuit_in_KAK(U, gate_type)
    direct_err, direct_qc = getattr(cs, ROUTE["SO"][gate_type])(U)
    assert err == direct_err <= 1e-5
    same_gates(qc, direct_qc)


def test_cnot_result_outside_the_bound_raises_with_the_callers_matrix():
    U = np.diag([1, 1, 1, 1 + 4e-5])  # passes the unitarity test, no circuit can reproduce it
    assert mt.is_unitary(U)
    with pytest.raises(ValueError) as info:
        cs.to_circuit_in_KAK(U)
    kind, err, label, got = info.value.args
    assert (kind, label) == ("kak error:", "U:")
    assert err > 1e-5
    assert got is U
    # The other gate types hand the result back with its error.
    err_cz, _ = cs.to_circuit_in_KAK(U, "CZ")
    assert err_cz > 1e-5


class Named(str):
    pass


@pytest.mark.parametrize("U, gate_type, exc, message", [
    (np.eye(4), Named("CNOT"), TypeError, "two_qubit_gate_type"),
    (np.eye(4), b"CNOT", TypeError, "two_qubit_gate_type"),
    (np.eye(4), None, TypeError, "two_qubit_gate_type"),
    (np.eye(4), 1, TypeError, "two_qubit_gate_type"),
    (np.eye(2), None, TypeError, "two_qubit_gate_type"),  # the type is checked first
    (np.ones((4, 4)), "CNOT", ValueError, NOT_U4),
    (np.eye(2), "CNOT", ValueError, NOT_U4),
    (np.eye(8), "CZ", ValueError, NOT_U4),
    (np.full((4, 4), np.nan), "CNOT", ValueError, NOT_U4),
    (np.diag([np.inf, 1, 1, 1]), "CNOT", ValueError, NOT_U4),
    (np.eye(4)[:2], "CNOT", np.linalg.LinAlgError, "square"),  # orthonormal rows: determinant of a 2x4
    (np.eye(4)[:, :2], "CNOT", ValueError, NOT_U4),
    (np.eye(4).tolist(), "CNOT", AttributeError, "conj"),
    (None, "CNOT", AttributeError, "conj"),
])
def test_entry_validates_its_arguments(U, gate_type, exc, message):
    with pytest.raises(exc, match=re.escape(message)):
        cs.to_circuit_in_KAK(U, gate_type)


@pytest.mark.parametrize("U", [
    np.eye(4, dtype=int),
    CNOT.real.astype(np.int8),
    np.kron(np.array([[0.6, -0.8], [0.8, 0.6]]), np.eye(2)).astype(np.float32),
    np.asfortranarray(random_unitary(np.random.default_rng(5), 4))[::1, ::1].T,
])
def test_entry_accepts_integer_real_and_strided_inputs(U):
    err, qc = cs.to_circuit_in_KAK(U)
    assert err < 1e-6
    assert phase_distance(circuit_matrix(qc), np.asarray(U, dtype=complex)) < 1e-6
    # The default gate type is "CNOT".
    err2, qc2 = cs.to_circuit_in_KAK(U=U, two_qubit_gate_type="CNOT")
    assert err2 == err
    same_gates(qc, qc2)


FRAME_FUNCTIONS = [
    "SO4toSU2", "matrix_decomposition", "to_circuit_in_KAK", "special_orthogonal_circuit_with_cnot",
    "special_orthogonal_circuit_with_cz", "special_orthogonal_circuit_with_iswap",
    "ordinary_orthogonal_circuit_with_cnot", "ordinary_orthogonal_circuit_with_cz",
    "ordinary_orthogonal_circuit_with_iswap", "ordinary_orthogonal_circuit_with_cnot_and_iswap",
    "ordinary_orthogonal_circuit_with_cz_and_iswap", "to_circuit", "to_circuit_with_cnot", "one_cz_circuit",
    "two_cz_circuit", "three_cz_circuit", "one_cnot_circuit", "two_cnot_circuit", "three_cnot_circuit",
    "to_circuit_with_cnot_three_types", "to_circuit_with_cz_three_types", "to_circuit_with_iswap",
    "to_circuit_with_iswap_2", "one_cnot_circuit_with_iswap", "two_cnot_circuit_with_iswap",
    "three_cnot_circuit_with_iswap", "to_circuit_with_iswap_three_types", "triple_cnot_circuit",
    "alpha_beta_gamma_all_same_matrix", "random_one_iswap_circuit",
]
TOOLKIT_NAMES = {
    "QuantumCircuit", "np", "expm", "sin", "cos", "generate_arbitrary_unitary_mat",
    "generate_arbitrary_special_orthogonal_matrix", "generate_randSU", "N_core", "rotate_z_matrix",
    "rotate_y_matrix", "is_unitary", "is_special_unitary", "is_orthogonal", "is_special_orthogonal",
    "is_ordinary_orthogonal", "cal_mat_error", "circuit2unitary", "magic_mat",
}
EULER_NAMES = {
    "cal_mat_error", "is_unitary", "r_y", "r_z", "RZGate", "SXGate", "Gate", "QuantumCircuit",
    "QuantumRegister", "Qubit", "np", "List", "Tuple", "error_tor", "matrix_decompose", "ry2sx_rz_circ",
    "zyz2sx_rz_circ", "ry2list", "zyz2list",
}


def public(module):
    return {n for n in vars(module) if not n.startswith("_")}


def test_module_frame_is_complete():
    from Velqor.gate import gate_matrix as gm

    assert public(mt) == TOOLKIT_NAMES
    assert public(es) == EULER_NAMES
    for module, names in ((mt, TOOLKIT_NAMES), (es, EULER_NAMES)):
        for n in names:
            assert getattr(cs, n) is getattr(module, n), n
    for alias, kit_name in (("r_x", "Rx"), ("r_y", "Ry"), ("r_z", "Rz"), ("H_GATE", "h_mat"),
                            ("CNOT1", "cnot_mat_csmall")):
        assert getattr(cs, alias) is getattr(gm, kit_name)
    for n in FRAME_FUNCTIONS:
        assert callable(getattr(cs, n)), n
    assert cs.error_tol == 1e-5 and type(cs.error_tol) is float
