"""The CZ and iSWAP two-qubit families: templates, class selectors and the
fixed three-iSWAP syntheses."""

import numpy as np
import pytest

import Velqor.circuit.decompose.unitary_decomposition.cartan_synth as cs
import Velqor.circuit.decompose.unitary_decomposition.matrix_toolkit as mt
from synth_helpers import (circuit_matrix, expand, interaction, kak_matrix, layout, phase_distance, random_unitaries,
                           random_unitary, ry, rz)

PI = np.pi
Q = PI / 4
NAN = float("nan")

SWAP = np.array([[1, 0, 0, 0], [0, 0, 1, 0], [0, 1, 0, 0], [0, 0, 0, 1]], dtype=complex)
ISWAP = np.array([[1, 0, 0, 0], [0, 0, 1j, 0], [0, 1j, 0, 0], [0, 0, 0, 1]])
CNOT = np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0]], dtype=complex)
CZ = np.diag([1, 1, 1, -1]).astype(complex)

MSG_ONE = "alpha, beta and gamma must have two zero value and sum(alpha, beta, gamma) = pi/4"
MSG_TWO = "alpha, beta and gamma must have only one zero or sum of them is not pi/4"
MSG_THREE = "alpha, beta and gamma must be all non-zero"
NOT_U4 = "Input matrix must be belongs to U(4)"


# ---- helpers (independent of the module) ---------------------------------------


def factor(rng, y_angle=None):
    """A random U(2) factor; y_angle fixes its Y angle (to probe near 0 and pi)."""
    if y_angle is None:
        return random_unitary(rng, 2)
    phase, d, s = rng.uniform(-PI, PI, size=3)
    return np.exp(1j * phase) * rz(d) @ ry(y_angle) @ rz(s)


Y_ANGLES = [None, None, 0.0, 1e-9, 1e-5, 2e-3, PI - 2e-3, PI - 1e-5, PI - 1e-9, PI]


def factor_sets(seed, n=len(Y_ANGLES)):
    rng = np.random.default_rng(seed)
    return [[factor(rng, Y_ANGLES[(i + j) % len(Y_ANGLES)]) for j in range(4)] for i in range(n)]


def counts(qc):
    out = {}
    for g in qc:
        out[g.name] = out.get(g.name, 0) + 1
    return out


# ---- templates ---------------------------------------------------------------------

LAYOUTS = {
    "one_cz_circuit": "E0 E1 cz10 E0 E1",
    "two_cz_circuit": "E0 E1 cz10 sx1 rz1 sx1 sx0 rz0 sx0 cz10 E0 E1",
    "three_cz_circuit": "E0 E1 cz10 sx1 rz1 sx0 rz0 sx0 cz01 rz0 sx0 rz0 sx0 sx1 cz10 E0 E1",
    "one_cnot_circuit_with_iswap": "E0 E1 iswap10 sx1 iswap10 E0 E1",
    "two_cnot_circuit_with_iswap": "E0 E1 iswap10 sx0 rz0 sx0 sx1 rz1 sx1 iswap10 E0 E1",
    "three_cnot_circuit_with_iswap": "E0 E1 iswap10 sx0 rz0 sx1 rz1 sx1 iswap10 sx1 rz0 sx0 rz0 sx0 iswap10 E1 E0",
}

# (given coefficients, coefficients the circuit realises): one-gate templates keep
# only the sign of the one coefficient above 1e-5; two-gate templates drop the
# first coefficient below 1e-5 in the order beta, alpha, gamma.
ONE_CASES = [
    ((Q, 0, 0), (Q, 0, 0)), ((-Q, 0, 0), (-Q, 0, 0)), ((0, Q, 0), (0, Q, 0)),
    ((0, -Q, 0), (0, -Q, 0)), ((0, 0, Q), (0, 0, Q)), ((0, 0, -Q), (0, 0, -Q)),
    ((9.9e-6, -9.9e-6, Q), (0, 0, Q)), ((Q, 9.9e-6, 0), (Q, 0, 0)),
    ((0, 0, Q + 1.78e-5), (0, 0, Q)), ((0, -Q - 1.78e-5, 0), (0, -Q, 0)),
]
TWO_CASES = [
    ((1.3, 0, -2.2), None), ((0, -0.4, 0.9), None), ((-2.5, 1.7, 0), None), ((0, 0, 0), None),
    ((0.3, 0, 0), None), ((0, 0.3, 0), None), ((0, 0, 0.3), None), ((0.4, 0.3, 0), None),
    ((0, 0, Q + 1.8e-5), None), ((0.2, 0, Q - 0.2), None), ((0, 0.5, Q - 0.5), None),
    ((1e-5, 0.3, 0), None), ((3e-6, 0.3, -0.2), (0, 0.3, -0.2)), ((0.3, -7e-6, 0.2), (0.3, 0, 0.2)),
]
THREE_CASES = [
    ((0.3, -0.2, 0.1), None), ((-3, 10, 0.5), None), ((1e-5, 0.2, -0.3), None),
    ((Q, Q, Q), None), ((-1e-5, -2.9, 3.1), None),
]

BUILDER_CASES = (
    [(name, c) for name in ("one_cz_circuit", "one_cnot_circuit_with_iswap") for c in ONE_CASES]
    + [(name, c) for name in ("two_cz_circuit", "two_cnot_circuit_with_iswap") for c in TWO_CASES]
    + [(name, c) for name in ("three_cz_circuit", "three_cnot_circuit_with_iswap") for c in THREE_CASES]
)


@pytest.mark.parametrize("name,case", BUILDER_CASES)
def test_builder_reproduces_its_target(name, case):
    given, realised = case
    realised = given if realised is None else realised
    build = getattr(cs, name)
    for u1, u2, u3, u4 in factor_sets(hash(given) % 1000):
        originals = [u.copy() for u in (u1, u2, u3, u4)]
        qc = build(u1, u2, u3, u4, *given)
        target = kak_matrix(u1, u2, u3, u4, *realised)
        if name == "three_cnot_circuit_with_iswap":
            target = SWAP @ target
        assert layout(qc) == expand(LAYOUTS[name])
        assert phase_distance(circuit_matrix(qc), target) < 1e-10
        assert all(np.array_equal(u, o) for u, o in zip((u1, u2, u3, u4), originals))


def test_three_step_template_realises_swap_times_its_parameters():
    rng = np.random.default_rng(7)
    U = random_unitary(rng, 4)
    k = cs.matrix_decomposition(SWAP @ U)
    qc = cs.three_cnot_circuit_with_iswap(*k)
    assert phase_distance(circuit_matrix(qc), U) < 1e-10
    assert phase_distance(circuit_matrix(qc), SWAP @ U) > 0.1


# The interaction angles of the middle gates, read from the circuit (index: value).
def middle_angles(name, a, b, c):
    return {
        "two_cz_circuit": {12: -2 * c, 15: PI - 2 * a},
        "three_cz_circuit": {12: -2 * c - PI / 2, 14: PI - (-PI + 2 * a), 17: PI, 19: PI - (-2 * b + PI)},
        "two_cnot_circuit_with_iswap": {12: -2 * c, 15: PI - 2 * a},
        "three_cnot_circuit_with_iswap": {12: -2 * c + PI, 14: PI - (-PI + 2 * a), 18: PI / 2, 20: 2 * b},
    }[name]


@pytest.mark.parametrize("name,given,core", [
    ("two_cz_circuit", (0.7, 0, -0.3), (0.7, 0, -0.3)),         # beta branch
    ("two_cz_circuit", (0, 0.6, -0.3), (0.6, 0.6, -0.3)),        # alpha takes beta's value
    ("two_cz_circuit", (0.4, 0.3, 0), (0.4, 0.3, 0.3)),          # gamma takes beta's value
    ("three_cz_circuit", (0.3, -0.2, 0.1), (0.3, -0.2, 0.1)),
    ("two_cnot_circuit_with_iswap", (0.3, 0, 0.2), (0.3, 0, 0.2)),
    ("two_cnot_circuit_with_iswap", (0, 0.3, 0), (0.3, 0.3, 0)),
    ("two_cnot_circuit_with_iswap", (0.4, 0.3, 0), (0.4, 0.3, 0.3)),
    ("three_cnot_circuit_with_iswap", (0.3, -0.2, 0.1), (0.3, -0.2, 0.1)),
])
def test_middle_gates_carry_the_interaction(name, given, core):
    rng = np.random.default_rng(3)
    qc = getattr(cs, name)(*[factor(rng) for _ in range(4)], *given)
    for i, theta in middle_angles(name, *core).items():
        assert qc[i].name == "rz"
        assert qc[i].theta == pytest.approx(theta, abs=1e-14)


REFUSALS = (
    [(n, c, MSG_ONE) for n in ("one_cz_circuit", "one_cnot_circuit_with_iswap")
     for c in [(0, 0, 0), (Q, Q, 0), (0, 0, 3 * Q), (0, 0, NAN), (1e-5, 0, Q), (0, 0, Q + 1.79e-5),
               (0, 0, -Q - 1.79e-5), (0.3, 0.2, 0.1), (0, float("inf"), 0)]]
    + [(n, c, MSG_TWO) for n in ("two_cz_circuit", "two_cnot_circuit_with_iswap")
       for c in [(0, 0, Q), (0, 0, -Q), (0, Q, 0), (0, 0, Q + 1.7e-5), (0.1, 0.2, Q - 0.3),
                 (0.3, 0.2, 0.1), (NAN, 0.3, 0.2)]]
    + [(n, c, MSG_THREE) for n in ("three_cz_circuit", "three_cnot_circuit_with_iswap")
       for c in [(0, 0.2, 0.3), (0.2, 9.99e-6, 0.3), (0.2, 0.3, -9.99e-6), (0, 0, 0)]]
)


@pytest.mark.parametrize("name,coefs,message", REFUSALS)
def test_builder_refuses_other_classes(name, coefs, message):
    u = np.eye(2, dtype=complex)
    with pytest.raises(ValueError) as e:
        getattr(cs, name)(u, u, u, u, *coefs)
    assert str(e.value) == message
    # The class check comes before the factors are looked at.
    with pytest.raises(ValueError) as e:
        getattr(cs, name)(np.ones((2, 2)), "not a matrix", None, u, *coefs)
    assert str(e.value) == message


@pytest.mark.parametrize("name,coefs", [
    ("one_cz_circuit", (0, 0, Q)), ("two_cz_circuit", (0.3, 0, 0.2)), ("three_cz_circuit", (0.3, 0.2, 0.1)),
    ("one_cnot_circuit_with_iswap", (0, 0, Q)), ("two_cnot_circuit_with_iswap", (0.3, 0, 0.2)),
    ("three_cnot_circuit_with_iswap", (0.3, 0.2, 0.1)),
])
def test_builder_argument_errors(name, coefs):
    build = getattr(cs, name)
    u = np.eye(2, dtype=complex)
    for bad in (np.array([[1, 1], [0, 1]], dtype=complex), np.full((2, 2), np.nan), 2 * np.eye(2)):
        with pytest.raises(ValueError, match=r" must be a unitary matrix!$"):
            build(u, u, bad, u, *coefs)
    for bad in (np.eye(3), np.eye(2)[0], np.zeros((2, 2, 2)), None, "u"):
        with pytest.raises((TypeError, ValueError)):
            build(u, bad, u, u, *coefs)
    # Factors are used as matrices: a nested list of numbers is one.
    assert layout(build(u, [[1, 0], [0, 1]], u, u, *coefs)) == expand(LAYOUTS[name])
    with pytest.raises(TypeError):
        build(u, u, u, u, coefs[0], "0.2", coefs[2])
    with pytest.raises(TypeError):
        build(u, u, u, u, *coefs[:2])
    # Integers and NumPy scalars are real numbers; keywords are the parameter names.
    qc = build(u1=u, u2=u, u3=u, u4=u, alpha=np.float32(coefs[0]), beta=coefs[1], gamma=np.float64(coefs[2]))
    assert qc.num_qubits == 2


# ---- class selectors ------------------------------------------------------------------

SELECTORS = {
    "to_circuit_with_cz_three_types": "cz",
    "to_circuit_with_iswap_three_types": "iswap",
}
# Gate counts per class: (total gates, two-qubit gates).
CLASS_GATES = {
    "cz": {"local": (4, 0), "one": (21, 1), "two": (28, 2), "three": (33, 3)},
    "iswap": {"local": (4, 0), "one": (23, 2), "two": (28, 2), "three": (33, 3)},
}


def kak_class(a, b, c):
    count = sum(abs(x) < 1e-5 for x in (a, b, c))
    if count == 2 and abs(abs(a + b + c) - Q) <= 1e-5 + 1e-5 * Q:
        return "one"
    return {0: "three", 1: "two", 2: "two", 3: "local"}[count]


@pytest.mark.slow_sweep
@pytest.mark.parametrize("name", SELECTORS)
def test_selector_on_random_unitaries(name):
    gate = SELECTORS[name]
    select = getattr(cs, name)
    rng = np.random.default_rng(11)
    small = 0
    for batch in range(10):
        for i, U in enumerate(random_unitaries(rng, 10000)):
            err, qc = select(U)
            names = [g.name for g in qc]
            if not (err < 1e-10 and len(names) == 33 and names.count(gate) == 3):
                # Only a coefficient below 1e-5 by chance (about one input in
                # 20,000) gives a smaller template, accurate within 1e-5.
                assert kak_class(*cs.matrix_decomposition(U)[4:]) != "three"
                assert err <= 1e-5
                small += 1
                continue
            assert names.count("rz") + names.count("sx") == 30
            if i % 200 == 0:
                # The returned error is the distance of the returned circuit from the input.
                assert phase_distance(circuit_matrix(qc), U) == pytest.approx(err, abs=1e-14)
    assert small < 20


def named_inputs():
    rng = np.random.default_rng(5)
    loc = [factor(rng) for _ in range(4)]
    sqrt_iswap = interaction(Q / 2, Q / 2, 0)
    return {
        "identity": np.eye(4, dtype=complex),
        "local": np.kron(loc[0], loc[1]),
        "CNOT": CNOT, "CZ": CZ, "CZ phase": np.exp(1j * Q) * CZ,
        "CNOT dressed": np.kron(loc[0], loc[1]) @ CNOT @ np.kron(loc[2], loc[3]),
        "iSWAP": ISWAP, "sqrt iSWAP": sqrt_iswap, "SWAP": SWAP,
        "SWAP local": SWAP @ np.kron(loc[0], loc[1]),
        "ZZ 0.3": kak_matrix(*loc, 0, 0, 0.3),
        "XX+YY": kak_matrix(*loc, 0.4, -0.3, 0),
        "generic": kak_matrix(*loc, 0.3, 0.2, -0.1),
    }


@pytest.mark.parametrize("label", list(named_inputs()))
@pytest.mark.parametrize("name", SELECTORS)
def test_selector_gate_counts_follow_the_computed_class(name, label):
    U = named_inputs()[label]
    k = cs.matrix_decomposition(U)
    cls = kak_class(*k[4:])
    total, two = CLASS_GATES[SELECTORS[name]][cls]
    err, qc = getattr(cs, name)(U)
    assert err < 1e-10
    assert len(qc) == total
    assert sum(g.num_qubits == 2 for g in qc) == two
    if cls == "local":
        # u3 on q0, u4 on q1, then u1 on q0, u2 on q1, as general one-qubit gates.
        assert layout(qc) == "u0 u1 u0 u1"
        for g, m in zip(qc, (k[2], k[3], k[0], k[1])):
            np.testing.assert_allclose(g.params, m, atol=1e-15)


def test_swap_times_local_takes_the_three_step_path():
    # SWAP . (a (x) b) has no zero coefficient, but SWAP times it is local:
    # the three-step template is laid out for it without a class check.
    rng = np.random.default_rng(2)
    U = SWAP @ np.kron(factor(rng), factor(rng))
    assert kak_class(*cs.matrix_decomposition(U)[4:]) == "three"
    assert kak_class(*cs.matrix_decomposition(SWAP @ U)[4:]) == "local"
    err, qc = cs.to_circuit_with_iswap_three_types(U)
    assert err < 1e-10
    assert layout(qc) == expand(LAYOUTS["three_cnot_circuit_with_iswap"])
    # The public three-step builder keeps its check.
    with pytest.raises(ValueError, match=MSG_THREE):
        cs.three_cnot_circuit_with_iswap(*cs.matrix_decomposition(SWAP @ U))


# Boundary cases: coefficients (alpha, beta, gamma) of N between identity factors.
# Each row: the class the coefficients fall in, and the class whose template is
# returned (a larger one when the circuit of the first misses 1e-5).
BOUNDARY = [
    ((0, 0, 0), "local", "local"),
    ((5e-6, -9e-6, 3e-6), "local", "three"),
    ((2e-6, 0, 0), "local", "local"),
    ((Q, 0, 0), "one", "one"),
    ((0, -Q, 0), "one", "one"),
    ((0, 0, Q), "one", "one"),
    ((0, 0, Q + 1.7e-5), "one", "two"),
    ((0, 0, Q + 1.8e-5), "two", "two"),
    ((0, 0, Q + 3e-6), "one", "one"),
    ((1.001e-5, 0, Q), "two", "two"),
    ((9.9e-6, 0, Q), "one", "two"),
    ((PI / 8, PI / 8, 0), "two", "two"),
    ((0.3, 0.2, 0.1), "three", "three"),
    ((3e-6, 0.3, 0.2), "two", "two"),
    ((8e-6, 0.3, 0.2), "two", "three"),
    ((9e-6, 9e-6, Q - 3.6e-5), "two", "three"),
]


@pytest.mark.parametrize("coefs,cls,returned", BOUNDARY)
@pytest.mark.parametrize("name", SELECTORS)
def test_selector_class_boundaries(name, coefs, cls, returned):
    U = interaction(*coefs)
    computed = cs.matrix_decomposition(U)[4:]
    assert kak_class(*computed) == cls
    err, qc = getattr(cs, name)(U)
    gates = CLASS_GATES[SELECTORS[name]]
    assert (len(qc), sum(g.num_qubits == 2 for g in qc)) == gates[returned]
    assert err <= 1e-5
    assert err == pytest.approx(phase_distance(circuit_matrix(qc), U), abs=1e-13)
    if returned != cls:
        assert err < 1e-10


# (input, exception, message): the unitarity test reads the input as an array,
# so objects without array methods fail there as they do in NumPy.
BAD_MATRICES = [
    (np.eye(2, dtype=complex), ValueError, NOT_U4),
    (np.eye(8, dtype=complex), ValueError, NOT_U4),
    (np.ones((2, 4)), ValueError, NOT_U4),
    (np.eye(4)[:2], np.linalg.LinAlgError, None),
    (np.ones((4, 4)), ValueError, NOT_U4),
    (np.full((4, 4), np.nan), ValueError, NOT_U4),
    (np.where(np.eye(4) > 0, np.inf, 0), ValueError, NOT_U4),
    (np.zeros((2, 2, 2)), ValueError, None),
    (np.eye(4).tolist(), AttributeError, None),
    (None, AttributeError, None),
    ("U", AttributeError, None),
    (np.array([["a"] * 4] * 4), TypeError, None),
    (np.eye(4, dtype=object), TypeError, None),
]

ROUTINES_ON_U = list(SELECTORS) + ["to_circuit_with_iswap_2", "to_circuit_with_iswap"]


@pytest.mark.parametrize("bad,exc,message", BAD_MATRICES, ids=range(len(BAD_MATRICES)))
@pytest.mark.parametrize("name", ROUTINES_ON_U)
def test_bad_input_is_refused(name, bad, exc, message):
    with pytest.raises(exc) as e:
        getattr(cs, name)(bad)
    if message is not None:
        assert str(e.value) == message


@pytest.mark.parametrize("name", ROUTINES_ON_U)
def test_real_integer_and_strided_inputs(name):
    frozen = SWAP.copy()
    frozen.setflags(write=False)
    for U in (np.eye(4, dtype=int), CNOT.real.copy(), np.asfortranarray(ISWAP),
              np.kron(np.eye(2), np.eye(4))[::2, ::2], frozen, CZ.astype(np.complex64)):
        before = U.copy()
        err, qc = getattr(cs, name)(U)
        assert err < 1e-6 if U.dtype == np.complex64 else err < 1e-10
        np.testing.assert_array_equal(U, before)
    err, qc = getattr(cs, name)(U=SWAP)
    assert err < 1e-10
    with pytest.raises(TypeError):
        getattr(cs, name)()
    with pytest.raises(TypeError):
        getattr(cs, name)(SWAP, SWAP)


# ---- fixed three-iSWAP syntheses ----------------------------------------------------------

FIXED = {
    "to_circuit_with_iswap_2": (expand(LAYOUTS["three_cnot_circuit_with_iswap"]),
                                {"iswap": 3, "sx": 14, "rz": 16}),
    "to_circuit_with_iswap": (expand("E0 E1 iswap01 h0 rz0 rz0 rz1 sx1 rz1 sx1 h1 rz1 iswap01 "
                                     "h1 rz1 h0 rz0 sx0 rz0 sx0 rz0 iswap01 E1 E0"),
                              {"iswap": 3, "h": 4, "sx": 12, "rz": 21}),
}


@pytest.mark.parametrize("label", list(named_inputs()) + ["random"])
@pytest.mark.parametrize("name", FIXED)
def test_fixed_syntheses_take_one_template(name, label):
    U = random_unitary(np.random.default_rng(1), 4) if label == "random" else named_inputs()[label]
    err, qc = getattr(cs, name)(U)
    text, gate_counts = FIXED[name]
    assert layout(qc) == text
    assert counts(qc) == gate_counts
    assert err < 1e-10
    assert phase_distance(circuit_matrix(qc), U) < 1e-10


def test_fixed_h_form_interaction_angles():
    U = random_unitary(np.random.default_rng(4), 4)
    a, b, c = cs.matrix_decomposition(SWAP @ U)[4:]
    err, qc = cs.to_circuit_with_iswap(U)
    expected = {12: -2 * c + PI / 2, 13: -PI / 2, 14: PI, 16: PI - (-PI / 2 + 2 * a), 19: -PI / 2,
                22: -PI / 2, 24: PI, 26: PI - (-2 * b + PI / 2), 28: -PI / 2}
    for i, theta in expected.items():
        assert qc[i].theta == pytest.approx(theta, abs=1e-14)


# ---- random test matrix -----------------------------------------------------------------


def makhlin(U):
    """Local invariants (G1, G2) of a two-qubit unitary."""
    M = np.array([[1, 1j, 0, 0], [0, 0, 1j, 1], [0, 0, 1j, -1], [1, -1j, 0, 0]]) / np.sqrt(2)
    B = M.conj().T @ U @ M
    m = B.T @ B
    det = np.linalg.det(U)
    return np.trace(m) ** 2 / (16 * det), (np.trace(m) ** 2 - np.trace(m @ m)) / (4 * det)


def test_random_one_iswap_circuit_draws_through_numpy():
    np.random.seed(123)
    U = cs.random_one_iswap_circuit()
    np.random.seed(123)
    a1, b1, a2, b2 = (mt.generate_arbitrary_unitary_mat(2) for _ in range(4))
    np.testing.assert_allclose(U, np.kron(a2, b2) @ ISWAP @ np.kron(a1, b1), atol=1e-14)
    assert U.shape == (4, 4) and U.dtype == np.complex128
    np.testing.assert_allclose(U @ U.conj().T, np.eye(4), atol=1e-13)
    np.testing.assert_allclose(makhlin(U), makhlin(ISWAP), atol=1e-12)
    assert not np.allclose(U, cs.random_one_iswap_circuit())
    with pytest.raises(TypeError):
        cs.random_one_iswap_circuit(1)
