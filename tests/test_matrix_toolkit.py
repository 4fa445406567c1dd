import pickle

import numpy as np
import pytest

from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.unitary_decomposition import matrix_toolkit as mt
from Velqor.gate.bit import QuantumRegister
from Velqor.gate.gate_matrix import Rz, Ry, cnot_mat_csmall

PREDICATES = [mt.is_unitary, mt.is_special_unitary, mt.is_orthogonal, mt.is_special_orthogonal,
              mt.is_ordinary_orthogonal]
SWAP = np.array([[1, 0, 0, 0], [0, 0, 1, 0], [0, 1, 0, 0], [0, 0, 0, 1]])
ISWAP = np.array([[1, 0, 0, 0], [0, 0, 1j, 0], [0, 1j, 0, 0], [0, 0, 0, 1]])
t = 0.3
COMPLEX_ORTH = np.array([[np.cosh(t), 1j * np.sinh(t)], [-1j * np.sinh(t), np.cosh(t)]])


@pytest.mark.parametrize("matrix, expected", [
    (np.eye(3), (True, True, True, True, False)),
    (np.eye(4, dtype=int), (True, True, True, True, False)),
    (cnot_mat_csmall.real.astype(int), (True, False, True, False, True)),
    (SWAP, (True, False, True, False, True)),
    (np.array([[1, 1], [1, -1]]) / np.sqrt(2), (True, False, True, False, True)),
    (ISWAP, (True, True, False, False, False)),
    (1j * np.eye(2), (True, False, False, False, False)),
    (COMPLEX_ORTH, (False, False, True, True, False)),
    ((1 + 5e-5) * np.eye(2), (True, True, True, True, False)),
    ((1 + 6e-5) * np.eye(2), (False,) * 5),
    (np.array([[1, 0.95e-4], [0, 1]]), (True, True, True, True, False)),
    (np.array([[1, 1.05e-4], [0, 1]]), (False,) * 5),
    (np.array([[1, 0], [0, 1], [0, 0], [0, 0]]), (False,) * 5),
    (np.array([[np.nan, 0], [0, 1]]), (False,) * 5),
])
def test_predicate_truth_table(matrix, expected):
    got = tuple(p(matrix) for p in PREDICATES)
    assert got == expected
    assert all(type(g) is bool for g in got)


def test_predicates_on_awkward_arrays():
    u = mt.generate_arbitrary_unitary_mat(4)
    strided = np.zeros((8, 8), dtype=complex)
    strided[::2, ::2] = u
    readonly = u.copy()
    readonly.flags.writeable = False
    assert mt.is_unitary(strided[::2, ::2]) and mt.is_unitary(readonly) and mt.is_unitary(u.T)
    assert mt.is_unitary(u.astype(np.complex64))
    with pytest.raises(np.linalg.LinAlgError):
        mt.is_unitary(np.array([[1, 0, 0, 0], [0, 1, 0, 0]]))
    with pytest.raises(AttributeError):
        mt.is_unitary([[1, 0], [0, 1]])
    with pytest.raises(TypeError):
        mt.is_unitary(np.array([[None, 1], [1, None]]))


def test_generators_are_unitary_and_follow_numpy_seed():
    np.random.seed(7)
    a = mt.generate_arbitrary_unitary_mat(4)
    np.random.seed(7)
    b = mt.generate_arbitrary_unitary_mat(4)
    assert np.array_equal(a, b)
    for n in (2, 4):
        assert mt.is_unitary(mt.generate_arbitrary_unitary_mat(n))
        assert mt.is_special_unitary(mt.generate_randSU(np.int64(n)))
        o = mt.generate_arbitrary_special_orthogonal_matrix(n)
        assert o.dtype == np.float64 and mt.is_special_orthogonal(o)
    # the unitary is the Q of the Gaussian draw with R's diagonal made positive
    np.random.seed(3)
    x = np.random.randn(3, 3) + 1j * np.random.randn(3, 3)
    np.random.seed(3)
    u = mt.generate_arbitrary_unitary_mat(3)
    r = u.conj().T @ x
    assert np.allclose(np.tril(r, -1), 0, atol=1e-12) and np.all(np.diag(r).real > 0)
    assert np.allclose(mt.generate_randSU(1), [[1]])


@pytest.mark.parametrize("n", [2.0, True, np.int64(2), None])
def test_unitary_generator_wants_exact_int(n):
    state = np.random.get_state()[1].copy()
    with pytest.raises(TypeError, match="n"):
        mt.generate_arbitrary_unitary_mat(n)
    assert np.array_equal(np.random.get_state()[1], state)


def test_n_core_and_rotations():
    a, b, c = 0.3, -0.7, 1.1
    X = np.array([[0, 1], [1, 0]])
    Y = np.array([[0, -1j], [1j, 0]])
    Z = np.diag([1, -1])
    H = a * np.kron(X, X) + b * np.kron(Y, Y) + c * np.kron(Z, Z)
    w, v = np.linalg.eigh(H)
    assert np.allclose(mt.N_core(a, b, c), v @ np.diag(np.exp(1j * w)) @ v.conj().T, atol=1e-14)
    assert np.allclose(mt.N_core(np.pi / 4, 0, 0), (np.eye(4) + 1j * np.kron(X, X)) / np.sqrt(2))
    assert np.allclose(mt.rotate_z_matrix(np.pi / 2), [[0, -1, 0], [1, 0, 0], [0, 0, 1]])
    assert np.allclose(mt.rotate_y_matrix(np.pi / 2), [[0, 0, 1], [0, 1, 0], [-1, 0, 0]])


def test_magic_mat():
    m = mt.magic_mat
    assert m.dtype == np.complex128 and m.shape == (4, 4)
    assert np.allclose(m @ m.conj().T, np.eye(4)) and np.isclose(np.linalg.det(m), -1)
    assert np.allclose(m[:, 1], 1j * np.array([1, 0, 0, -1]) / np.sqrt(2))


def test_cal_mat_error_cases():
    I4 = np.eye(4)
    assert mt.cal_mat_error(-I4, I4) == pytest.approx(4.0)
    assert mt.cal_mat_error(-I4, I4, ignore_global_phase=True) == 0.0
    assert mt.cal_mat_error(-I4, I4, "trace") == pytest.approx(-8.0)
    assert mt.cal_mat_error(-I4, I4, "TrAcE") == pytest.approx(-8.0)
    assert mt.cal_mat_error(-I4, I4, "fro") == pytest.approx(4.0)
    u = mt.generate_arbitrary_unitary_mat(3)
    phi = 0.9
    assert mt.cal_mat_error(np.exp(1j * phi) * u, u) == pytest.approx(2 * np.sqrt(3) * abs(np.sin(phi / 2)))
    assert mt.cal_mat_error(np.exp(1j * phi) * u, u, ignore_global_phase=True) < 1e-14
    assert isinstance(mt.cal_mat_error(1j * I4, I4, "trace"), complex)
    assert np.isnan(mt.cal_mat_error(np.array([[0, 1], [1, 0]]), np.eye(2), ignore_global_phase=True))


def test_cal_mat_error_refusals():
    with pytest.raises(TypeError):
        mt.cal_mat_error(np.eye(2), np.eye(4), None)
    with pytest.raises(TypeError):
        mt.cal_mat_error(np.eye(2), np.eye(2), type("S", (str,), {})("f"))
    with pytest.raises(ValueError, match=r"^U1 U2 must be in same shape, got \(2, 2\), \(4, 4\)$"):
        mt.cal_mat_error(np.eye(2), np.eye(4))


def test_cal_mat_error_matches_numpy():
    rng = np.random.default_rng(5)
    for n in (2, 3, 4):
        a = rng.normal(size=(n, n)) + 1j * rng.normal(size=(n, n))
        b = rng.normal(size=(n, n)) + 1j * rng.normal(size=(n, n))
        e = a @ b.conj().T
        assert mt.cal_mat_error(a, b) == pytest.approx(np.linalg.norm(e - np.eye(n)))
        assert mt.cal_mat_error(a, b, ignore_global_phase=True) == pytest.approx(
            np.linalg.norm(e / e[0, 0] - np.eye(n)))


def _random_circuit(rng, n_gates):
    reg = QuantumRegister(size=2)
    qc = QuantumCircuit(num_qubits=2, qreg=reg)
    expected = np.eye(4, dtype=complex)
    for _ in range(n_gates):
        kind = rng.integers(5)
        q = int(rng.integers(2))
        if kind == 0:
            t = rng.normal()
            qc.rz(t, reg[q])
            g = np.kron(Rz(t), np.eye(2)) if q == 0 else np.kron(np.eye(2), Rz(t))
        elif kind == 1:
            t = rng.normal()
            qc.ry(theta=t, target_qubit=q)
            g = np.kron(Ry(t), np.eye(2)) if q == 0 else np.kron(np.eye(2), Ry(t))
        elif kind == 2:
            qc.cnot(reg[q], reg[1 - q])
            g = cnot_mat_csmall if q == 0 else SWAP @ cnot_mat_csmall @ SWAP
        elif kind == 3:
            m = mt.generate_arbitrary_unitary_mat(2)
            qc.u(m, reg[q])
            g = np.kron(m, np.eye(2)) if q == 0 else np.kron(np.eye(2), m)
        else:
            qc.iswap(reg[0], reg[1])
            g = ISWAP
        expected = g @ expected
    return qc, expected


def test_circuit2unitary_matches_numpy():
    rng = np.random.default_rng(11)
    for _ in range(20):
        qc, expected = _random_circuit(rng, 15)
        assert np.allclose(mt.circuit2unitary(qc), expected, atol=1e-13)
    # a CNOT with its control on qubit 1, alone
    reg = QuantumRegister(size=2)
    qc = QuantumCircuit(num_qubits=2, qreg=reg)
    qc.cnot(reg[1], reg[0])
    assert np.array_equal(mt.circuit2unitary(qc).real, SWAP @ cnot_mat_csmall.real @ SWAP)


def test_circuit2unitary_order_and_sizes():
    one = QuantumCircuit(num_qubits=1)
    r = mt.circuit2unitary(one)
    assert r.dtype == np.float64 and np.array_equal(r, np.eye(2))
    assert np.array_equal(mt.circuit2unitary(QuantumCircuit(num_qubits=2)), np.eye(4))
    three = QuantumCircuit(num_qubits=3)
    three.h(0)
    assert np.array_equal(mt.circuit2unitary(three), np.eye(8))
    one.rz(0.4, 0)
    one.ry(1.2, 0)
    assert np.allclose(mt.circuit2unitary(one), Ry(1.2) @ Rz(0.4))


def test_circuit2unitary_reads_foreign_gate_params():
    class Custom:
        name = "custom"
        num_qubits = 1

        def __init__(self, q, m):
            self.on_qubits = [q]
            self.target_qubit = q
            self.params = m

    reg = QuantumRegister(size=2)
    qc = QuantumCircuit(num_qubits=2, qreg=reg)
    m = np.array([[0.0, 1.0], [1.0, 0.0]])
    qc.append(Custom(reg[1], m))
    r = mt.circuit2unitary(qc)
    assert r.dtype == np.float64 and np.array_equal(r, np.kron(np.eye(2), m))


def test_kit_objects_pickle_and_compare():
    reg = QuantumRegister(size=3)
    qc = QuantumCircuit(num_qubits=3, qreg=reg)
    qc.cx(reg[2], reg[0])
    qc.rz(0.5, 1)
    back = pickle.loads(pickle.dumps(qc))
    assert [g.name for g in back] == ["cx", "rz"] and back[1].theta == 0.5
    assert np.array_equal(back[0].params, qc[0].params)
    assert reg[1] == 1 and hash(reg[1]) == hash(1) and reg[0] < reg[2] and reg[1] + 1 == 2
    assert sorted([reg[2], reg[0]]) == [reg[0], reg[2]] and reg[0:2] == [reg[0], reg[1]]
    g = qc[0]
    g.on_qubits[0] = reg[1]
    assert g.control_qubit is reg[1] and g.target_qubit is reg[0]
    assert not QuantumCircuit(num_qubits=1) and qc and len(qc) == 2 and qc.num_dgate == 1


def _is(value):
    return lambda r: type(r) is type(value) and r == value


def _nan(r):
    return isinstance(r, float) and np.isnan(r)


def _array(shape):
    return lambda r: isinstance(r, np.ndarray) and r.shape == shape


# Every bad input with what each call makes of it, in the order of the calls:
# the five predicates, cal_mat_error(bad, bad), cal_mat_error(bad, eye(4)),
# matrix_decompose, circuit2unitary, N_core(bad, 0, 0), rotate_z_matrix.  An
# exception class must be raised; anything else checks the value returned
# (an array of numbers is read as numbers, whatever they are).
T, V, A = TypeError, ValueError, AttributeError
BAD_INPUTS = [
    (None, [T] * 5 + [T, T, T, A, T, T]),
    (3.0, [A] * 5 + [T, T, T, A, _array((4, 4)), _array((3, 3))]),
    ("abc", [A] * 5 + [T, T, T, A, T, T]),
    ([[1, 0], [0, 1]], [A] * 5 + [T, T, T, A, T, T]),
    (np.array([1.0, 0.0]), [V] * 5 + [V, V, V, A, T, T]),
    (np.zeros((2, 2, 2)), [V] * 5 + [V, V, V, A, T, T]),
    (np.array([["a", "b"], ["c", "d"]]), [T] * 5 + [T, V, T, A, T, T]),
    (np.array([[None, 1], [1, None]], dtype=object), [T] * 5 + [T, V, T, A, T, T]),
    (np.full((4, 4), np.nan), [_is(False)] * 5 + [_nan, _nan, V, A, T, T]),
    (np.full((4, 4), np.inf), [_is(False)] * 5 + [_nan, _nan, V, A, T, T]),
    (np.ones((4, 4), dtype=np.float16), [T] * 5 + [T, T, T, A, T, T]),
    (np.zeros((0, 0)), [_is(True)] * 4 + [_is(False), _is(0.0), V, V, A, T, T]),
]


@pytest.mark.parametrize("bad, outcomes", BAD_INPUTS,
                         ids=[type(b).__name__ + str(getattr(b, "shape", "")) for b, _ in BAD_INPUTS])
def test_bad_input_is_refused_or_read_as_numbers(bad, outcomes):
    from Velqor.circuit.decompose.unitary_decomposition import euler_synth as es
    calls = [lambda p=p: p(bad) for p in PREDICATES] + [
        lambda: mt.cal_mat_error(bad, bad), lambda: mt.cal_mat_error(bad, np.eye(4)),
        lambda: es.matrix_decompose(bad), lambda: mt.circuit2unitary(bad),
        lambda: mt.N_core(bad, 0, 0), lambda: mt.rotate_z_matrix(bad),
    ]
    assert len(calls) == len(outcomes)
    for i, (call, expected) in enumerate(zip(calls, outcomes)):
        if isinstance(expected, type):
            with pytest.raises(expected):
                call()
        else:
            assert expected(call()), f"call {i} returned an unexpected value"
