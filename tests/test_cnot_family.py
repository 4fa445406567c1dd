"""The CNOT family of cartan_synth: templates, the class selector, the fixed
three-CNOT syntheses and the fixed three-CNOT test matrix."""

import numpy as np
import pytest

import Velqor.circuit.decompose.unitary_decomposition.cartan_synth as cs
import Velqor.circuit.decompose.unitary_decomposition.matrix_toolkit as mt
from Velqor.gate.gate_matrix import Rx, Ry
from synth_helpers import (circuit_matrix, expand, interaction, kak_matrix, layout, phase_distance, random_unitaries,
                           random_unitary)

PI = np.pi
Q = PI / 4
NAN = float("nan")
SWAP = np.array([[1, 0, 0, 0], [0, 0, 1, 0], [0, 1, 0, 0], [0, 0, 0, 1]], dtype=complex)

MSG_ONE = "alpha, beta and gamma must have two zero value and sum(alpha, beta, gamma) = pi/4"
MSG_TWO = "alpha, beta and gamma must have only one zero or sum of them is not pi/4"
MSG_THREE = "alpha, beta and gamma must be all non-zero"
NOT_U4 = "Input matrix must be belongs to U(4)"


# ---- helpers ----------------------------------------------------------------------


def factors(seed):
    rng = np.random.default_rng(seed)
    return [random_unitary(rng, 2) for _ in range(4)]


def target(us, coefs):
    return kak_matrix(*us, *coefs)


def gates(qc):
    """(name, qubit indices, angle) of every gate in time order."""
    return [(g.name, tuple(q.index() for q in g.on_qubits), getattr(g, "theta", None)) for g in qc]


def n_cx(qc):
    return sum(g.name == "cx" for g in qc)


# Fixed layouts: gate names with their qubits in time order; E0/E1 stand for
# the five-gate Euler block rz sx rz sx rz on qubit 0/1, X0/X1 for the
# written-out factor rz, rz sx rz sx (the Y rotation), rz.
X = {q: f"rz{q} rz{q} sx{q} rz{q} sx{q} rz{q}" for q in (0, 1)}
LAYOUTS = {
    "one": "E0 E1 cx10 E0 E1",
    "two": "E0 E1 cx01 rz1 sx0 rz0 sx0 cx01 E0 E1",
    "three": "E0 E1 cx01 rz1 sx0 rz0 sx0 cx10 rz0 sx0 rz0 sx0 cx01 E0 E1",
    "explicit": f"{X[0]} {X[1]} rz0 cx01 rz1 rz0 sx0 rz0 sx0 cx10 rz0 sx0 rz0 sx0 cx01 rz1 {X[0]} {X[1]}",
}


def assert_realises(qc, kind, U):
    """qc has the fixed layout `kind` and realises U up to a global phase."""
    assert layout(qc) == expand(LAYOUTS[kind])
    assert phase_distance(circuit_matrix(qc), U) < 1e-12


def class_of(a, b, c):
    """Number of CNOTs the class rule asks for."""
    count = sum(abs(x) < 1e-5 for x in (a, b, c))
    if count == 2 and abs(abs((a + b) + c) - Q) <= 1e-5 + 1e-5 * Q:
        return 1
    return {0: 3, 1: 2, 2: 2, 3: 0}[count]


# ---- templates: gate for gate ------------------------------------------------------


TEMPLATE_CASES = [
    ("one", cs.one_cnot_circuit, 21, [
        (0, 0, Q), (0, 0, -Q), (Q, 0, 0), (-Q, 0, 0), (0, Q, 0), (0, -Q, 0)]),
    ("two", cs.two_cnot_circuit, 26, [
        (0.3, 0, -0.7), (0, 0.4, 0.2), (0.1, 0.5, 0), (0, 0, 0.5), (0, 0.5, 0), (0, 0, 0), (0.5, 0, Q - 0.5),
        (-0.0, 2.5, -3.0)]),
    ("three", cs.three_cnot_circuit, 31, [
        (0.3, -0.2, 0.1), (Q, Q, Q), (-0.3, 2.0, -1.1), (1e-5, -1e-5, 1), (3.0, -3.1, 1.9)]),
]


@pytest.mark.parametrize("name, fn, size, coefs",
                         [(n, f, s, c) for n, f, s, cases in TEMPLATE_CASES for c in cases])
def test_templates_lay_out_and_realise_their_target(name, fn, size, coefs):
    us = factors(hash(coefs) % 1000)
    before = [u.copy() for u in us]
    qc = fn(*us, *coefs)
    assert qc.num_qubits == 2 and len(qc) == size
    assert_realises(qc, name, target(us, coefs))
    assert mt.cal_mat_error(mt.circuit2unitary(qc), target(us, coefs), ignore_global_phase=True) < 1e-13
    assert all(np.array_equal(u, b) for u, b in zip(us, before))


def test_templates_accept_keywords_and_any_real():
    us = factors(1)
    kw = dict(u1=us[0], u2=us[1], u3=us[2], u4=us[3])
    qc = cs.three_cnot_circuit(**kw, alpha=1, beta=np.float32(-0.5), gamma=np.int64(2))
    assert mt.cal_mat_error(mt.circuit2unitary(qc), target(us, (1, -0.5, 2)), ignore_global_phase=True) < 1e-13
    qc = cs.one_cnot_circuit(*[u.tolist() for u in us], 0, 0, Q)  # nested lists work like arrays
    assert n_cx(qc) == 1


def test_one_cnot_zeroes_small_coefficients():
    us = factors(3)
    qc = cs.one_cnot_circuit(*us, 9.9e-6, -9.9e-6, Q)
    assert_realises(qc, "one", target(us, (0, 0, Q)))
    err = mt.cal_mat_error(mt.circuit2unitary(qc), target(us, (9.9e-6, -9.9e-6, Q)), ignore_global_phase=True)
    assert 1e-6 < err < 1e-4


# ---- the class rule, as every builder applies it --------------------------------------


RULE_CASES = [
    ((0, 0, Q), 1), ((-Q, 0, 0), 1), ((0, Q, 0), 1), ((0, 0, -Q), 1), ((-0.0, 0, Q), 1),
    ((0, 0, Q + 1.7e-5), 1), ((0, 0, -Q - 1.78e-5), 1), ((0, 0, Q + 1.79e-5), 2), ((0, 0, Q - 1.79e-5), 2),
    ((0, 0, 3 * Q), 2), ((0, 0, PI / 2), 2),
    ((1e-5, 0, Q), 2), ((-1e-5, 0, Q), 2), ((0.99e-5, 0, Q), 1), ((-0.99e-5, 0, Q), 1),
    # the signed sum: |9e-6 + 9e-6 - pi/4 + 1.7e-5| is pi/4 - 3.5e-5, the absolute values would sum to pi/4 + 1e-6
    ((9e-6, 9e-6, -Q + 1.7e-5), 2), ((-9e-6, -9e-6, -Q + 1.7e-5), 1), ((9e-6, 9e-6, Q - 3.6e-5), 2),
    ((Q / 2, Q / 2, 0), 2), ((0.3, 0, -0.7), 2),
    ((0, 0, NAN), 2), ((0, 0, np.inf), 2),
    ((1e-5, 1e-5, 1e-5), 3), ((0.3, -0.2, 0.1), 3), ((Q, Q, Q), 3),
    ((0, 0, 0), 0), ((9e-6, -9e-6, 9e-6), 0),
]


@pytest.mark.parametrize("coefs, cls", RULE_CASES)
def test_class_rule_boundaries(coefs, cls):
    assert class_of(*coefs) == cls  # the table itself follows the rule
    us = factors(2)
    outcomes = {}
    for n, fn, msg in [(1, cs.one_cnot_circuit, MSG_ONE), (2, cs.two_cnot_circuit, MSG_TWO),
                       (3, cs.three_cnot_circuit, MSG_THREE)]:
        try:
            fn(*us, *coefs)
            outcomes[n] = True
        except ValueError as e:
            assert str(e) == msg
            outcomes[n] = False
    assert outcomes == {1: cls == 1, 2: cls in (0, 2), 3: cls == 3}


@pytest.mark.parametrize("fn", [cs.one_cnot_circuit, cs.two_cnot_circuit, cs.three_cnot_circuit])
def test_template_argument_errors(fn):
    us = factors(4)
    good = {1: (0, 0, Q), 2: (0.3, 0, 0.2), 3: (0.3, 0.2, 0.1)}[
        {cs.one_cnot_circuit: 1, cs.two_cnot_circuit: 2, cs.three_cnot_circuit: 3}[fn]]
    with pytest.raises(TypeError):
        fn(*us, "0.1", *good[1:])
    with pytest.raises(TypeError):
        fn(*us, *good[:2])
    with pytest.raises(TypeError):
        fn(*us, *good, delta=0)
    with pytest.raises(ValueError, match="must be a 2x2 matrix!"):
        fn(np.eye(3), *us[1:], *good)
    with pytest.raises(ValueError, match="must be a unitary matrix!"):
        fn(us[0], 2 * us[1], *us[2:], *good)
    with pytest.raises(ValueError, match="must be a unitary matrix!"):
        fn(us[0], us[1], np.full((2, 2), np.nan), us[3], *good)
    with pytest.raises(TypeError):
        fn(np.array([["a", "b"], ["c", "d"]]), *us[1:], *good)


# ---- the selector -------------------------------------------------------------------


TEMPLATE_OF = {1: cs.one_cnot_circuit, 2: cs.two_cnot_circuit, 3: cs.three_cnot_circuit}


@pytest.mark.slow_sweep
def test_selector_on_random_unitaries():
    rng = np.random.default_rng(77)
    for U in random_unitaries(rng, 100_000):
        err, qc = cs.to_circuit_with_cnot_three_types(U)
        kak = cs.matrix_decomposition(U)
        cls = class_of(*kak[4:])
        names = [g.name for g in qc]
        count = names.count("cx")
        assert set(names) <= {"cx", "rz", "sx"} and qc.num_qubits == 2
        if count != cls:
            # the template of the computed class missed the bound: the next one was used
            assert count == {1: 2, 2: 3}[cls] and err < 1e-10
            missed = mt.cal_mat_error(mt.circuit2unitary(TEMPLATE_OF[cls](*kak)), U, ignore_global_phase=True)
            assert missed > 1e-5
        elif cls == 3:
            assert err < 1e-10
        else:
            assert err <= 1e-5


def folded(coefs):
    r = np.abs(np.asarray(coefs, float)) % (PI / 2)
    return sorted(np.minimum(r, PI / 2 - r))


# (coefficients, CNOTs in the result, bound on the error; a pair is a range)
SELECTOR_CASES = [
    ((0, 0, Q), 1, 1e-13), ((Q, 0, 0), 1, 1e-13), ((0, -Q, 0), 1, 1e-13),
    ((0, 0, Q + 3e-6), 1, (1e-6, 1e-5)),       # one-gate class, within the bound: kept
    ((2e-6, 0, Q), 1, (1e-6, 1e-5)),
    ((0, 0, Q + 1.7e-5), 2, 1e-13),           # one-gate class missing the bound: two CNOTs
    ((0, 0, Q + 1.8e-5), 2, 1e-13),           # two-gate class
    ((1.2e-5, 0, Q), 2, 1e-13), ((0.3, 0, -0.7), 2, 1e-13), ((0, 0, 0.5), 2, 1e-13),
    ((3e-6, 0.3, -0.7), 2, (1e-6, 1e-5)),     # two-gate class, dropped coefficient within the bound
    ((8e-6, 0.3, -0.7), 3, 1e-13),            # dropped coefficient beyond the bound: three CNOTs
    ((0.3, -0.2, 0.1), 3, 1e-13), ((Q, Q, Q), 3, 1e-13),
    ((0, 0, 0), 0, 1e-13), ((1e-6, -1e-6, 1e-6), 0, (1e-6, 1e-5)),
    ((3e-6, -3e-6, 3e-6), 2, (1e-6, 1e-5)),   # local class missing the bound: two CNOTs suffice
    ((9e-6, -9e-6, 9e-6), 3, 1e-13),          # neither local nor two-gate meets it
]


@pytest.mark.parametrize("coefs, cx_count, bound", SELECTOR_CASES)
def test_selector_classes_and_fallback(coefs, cx_count, bound):
    us = factors(hash(coefs) % 1000)
    for U in [interaction(*coefs), target(us, coefs)]:
        # The split may return an equivalent triple (signs, order, shifts by
        # pi/2); the case probes what it meant to when the class is the same.
        computed = cs.matrix_decomposition(U)[4:]
        assert np.allclose(folded(computed), folded(coefs), atol=1e-12, rtol=0)
        assert class_of(*computed) == class_of(*coefs)
        err, qc = cs.to_circuit_with_cnot_three_types(U)
        assert n_cx(qc) == cx_count
        assert mt.cal_mat_error(mt.circuit2unitary(qc), U, ignore_global_phase=True) == err
        if isinstance(bound, tuple):
            assert bound[0] < err <= bound[1]
        else:
            assert err < bound


def test_selector_local_class_places_the_four_factors():
    us = factors(8)
    U = np.exp(0.4j) * np.kron(us[0], us[1]) @ np.kron(us[2], us[3])
    u1, u2, u3, u4 = cs.matrix_decomposition(U)[:4]
    err, qc = cs.to_circuit_with_cnot_three_types(U)
    assert [(g.name, g.target_qubit.index()) for g in qc] == [("u", 0), ("u", 1), ("u", 0), ("u", 1)]
    for g, m in zip(qc, [u3, u4, u1, u2]):
        assert np.array_equal(g.params, m)
    assert err < 1e-14


def test_selector_circuits_are_the_templates():
    us = factors(9)
    for coefs in [(0, Q, 0), (0.2, 0, 0.6), (0.3, 0.2, -0.1)]:
        U = target(us, coefs)
        kak = cs.matrix_decomposition(U)
        _, qc = cs.to_circuit_with_cnot_three_types(U)
        assert gates(qc) == gates(TEMPLATE_OF[class_of(*kak[4:])](*kak))


# ---- fixed three-CNOT syntheses ---------------------------------------------------


def fixed_inputs():
    rng = np.random.default_rng(12)
    us = factors(12)
    return [random_unitaries(rng, 1)[0], np.kron(us[0], us[1]), np.eye(4), target(us, (0, 0, Q)),
            target(us, (0.3, 0, 0.1)), target(us, (2.0, -1.0, 3.0)), 1j * SWAP]


@pytest.mark.parametrize("fn, kind, size, rz_count",
                         [(cs.to_circuit_with_cnot, "three", 31, 16), (cs.to_circuit, "explicit", 38, 23)])
def test_fixed_three_cnot_syntheses(fn, kind, size, rz_count):
    for U in fixed_inputs():
        err, qc = fn(U)
        names = [g.name for g in qc]
        assert len(qc) == size and names.count("cx") == 3 and names.count("rz") == rz_count
        assert names.count("sx") == 12
        assert err < 1e-13
        assert_realises(qc, kind, U)


@pytest.mark.parametrize("fn", [cs.to_circuit_with_cnot_three_types, cs.to_circuit_with_cnot, cs.to_circuit])
@pytest.mark.parametrize("U, exc", [
    (np.ones((4, 4)), ValueError), (np.eye(2), ValueError), (np.eye(8), ValueError),
    (np.full((4, 4), np.nan), ValueError), (np.diag([1, 1, 1, np.inf]), ValueError),
    (np.eye(4).tolist(), AttributeError), (None, AttributeError), (np.array([["x"] * 4] * 4), TypeError),
])
def test_synthesis_bad_input(fn, U, exc):
    with pytest.raises(exc) as info:
        fn(U)
    if exc is ValueError:
        assert str(info.value) == NOT_U4


def test_synthesis_keyword_and_arity():
    U = np.eye(4)
    assert cs.to_circuit_with_cnot_three_types(U=U)[0] < 1e-15
    with pytest.raises(TypeError):
        cs.to_circuit(U, U)
    with pytest.raises(TypeError):
        cs.to_circuit_with_cnot(V=U)


# ---- triple_cnot_circuit ---------------------------------------------------------------


@pytest.mark.parametrize("a, b, c, d", [(0, 0, 0, 0), (0.3, -1.1, 2.0, 0.7), (1, 2, 3, 4), (7.0, -9.5, 12.0, -0.2),
                                        (np.float32(0.5), np.int64(1), 0.25, -3.0)])
def test_triple_cnot_matrix(a, b, c, d):
    M = cs.triple_cnot_circuit(a, b, c, d)
    a, b, c, d = (float(x) for x in (a, b, c, d))
    assert np.allclose(M, 1j * np.kron(Ry(a + d), Ry(c) @ Rx(-b)) @ SWAP, atol=1e-14, rtol=0)
    assert np.allclose(M, cs.triple_cnot_circuit(a + d - 1.0, b, c, 1.0), atol=1e-14)
    with pytest.raises(TypeError):
        cs.triple_cnot_circuit(a, b, c, "d")
