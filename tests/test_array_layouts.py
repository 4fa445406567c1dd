"""Arrays of either byte order and of any layout NumPy makes are read as the
native-order copy NumPy converts them to: the same results, bit for bit, at
every entry that reads a matrix or an angle array."""

from types import SimpleNamespace

import numpy as np
import pytest

from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.unitary_decomposition import euler_synth as es
from Velqor.circuit.decompose.unitary_decomposition import matrix_toolkit as mt
from Velqor.circuit.decompose.unitary_decomposition import multiplexor_synth as ms
from Velqor.gate.single_gate import H, U
from Velqor.sim import accel_bridge


def native(a):
    """NumPy's conversion of a to a plain C-ordered array in the machine's byte order."""
    return np.ascontiguousarray(a, a.dtype.newbyteorder("="))


def strided(a):
    big = np.zeros(tuple(2 * s + 1 for s in a.shape), a.dtype)
    view = big[tuple(slice(1, None, 2) for _ in a.shape)]
    view[...] = a
    return view


def unaligned(a):
    out = np.frombuffer(bytearray(a.nbytes + 1), np.uint8)[1:].view(a.dtype).reshape(a.shape)
    out[...] = a
    return out


def readonly(a):
    a = a.copy()
    a.flags.writeable = False
    return a


LAYOUTS = {
    "C": lambda a: a,
    "strided": strided,
    "reversed": lambda a: np.flip(np.flip(a).copy()),  # negative strides
    "unaligned": unaligned,
    "readonly": readonly,
    "fortran": np.asfortranarray,
    "matrix": np.asmatrix,
}
VECTOR_LAYOUTS = ["C", "strided", "reversed", "unaligned", "readonly"]
DTYPES = [">c16", ">c8", ">f8", ">f4", ">i8", ">i2", ">u4", "=c16"]


def matrix_of(dtype, n, seed=3):
    """An n x n unitary of dtype's kind: complex, real orthogonal, or a permutation for integers."""
    dtype = np.dtype(dtype)
    rng = np.random.default_rng(seed)
    if dtype.kind in "iu":
        return np.eye(n)[::-1].astype(dtype)
    z = rng.standard_normal((n, n)) + (1j * rng.standard_normal((n, n)) if dtype.kind == "c" else 0)
    q, r = np.linalg.qr(z)
    return (q * np.sign(np.diag(r))).astype(dtype)


W4 = matrix_of(np.complex128, 4, seed=11)


def kit_u_gate_matrix(m):
    qc = QuantumCircuit(1)
    g = U(0, np.eye(2))
    g.mat = m
    qc.append(g)
    return mt.circuit2unitary(qc)


class Circuit(list):
    def __init__(self, num_qubits, gates):
        super().__init__(gates)
        self.num_qubits = num_qubits


def bridge_state(m):
    """The state after H on both qubits and then m on qubits (1, 0), from the CPU state-vector library."""
    gates = [H(0), H(1), SimpleNamespace(matrix=m, on_qubits=[1, 0], ctrl_qubits=[])]
    return accel_bridge.run_with_dcu_device(Circuit(2, gates), [0])


MATRIX_ENTRIES = {
    "matrix_decompose": (2, es.matrix_decompose),
    "cal_mat_error": (4, lambda m: (mt.cal_mat_error(m, W4), mt.cal_mat_error(W4, m, "trace", True))),
    "kit-gate-matrix": (2, kit_u_gate_matrix),
    "bridge-run": (4, bridge_state),
}


def assert_same(got, expected):
    if isinstance(expected, (tuple, list)):
        assert type(got) is type(expected) and len(got) == len(expected)
        for g, e in zip(got, expected):
            assert_same(g, e)
        return
    assert type(got) is type(expected)
    got, expected = np.asarray(got), np.asarray(expected)
    assert got.dtype == expected.dtype and got.shape == expected.shape
    assert got.tobytes() == expected.tobytes()


@pytest.mark.parametrize("layout", list(LAYOUTS))
@pytest.mark.parametrize("dtype", DTYPES)
@pytest.mark.parametrize("entry", list(MATRIX_ENTRIES))
def test_matrix_is_read_as_its_native_copy(entry, dtype, layout):
    n, call = MATRIX_ENTRIES[entry]
    a = LAYOUTS[layout](matrix_of(dtype, n))
    assert_same(call(a), call(native(a)))


@pytest.mark.parametrize("layout", VECTOR_LAYOUTS)
@pytest.mark.parametrize("dtype", [d for d in DTYPES if "c" not in d])
def test_angle_array_is_read_as_its_native_copy(dtype, layout):
    angles = LAYOUTS[layout](np.random.default_rng(5).uniform(-3, 3, 8).astype(dtype))
    assert_same(ms.calc_pauli_demultiplex_angles(angles), ms.calc_pauli_demultiplex_angles(native(angles)))


@pytest.mark.parametrize("dtype, message", [
    (">f2", "U has an unsupported dtype (expected bool, integer, float or complex)"),
    (">V16", "U has an unsupported dtype (expected bool, integer, float or complex)"),
    ("O", "U has an unsupported dtype (expected bool, integer, float or complex)"),
    (">M8[s]", "U must hold numbers"),
])
def test_other_dtypes_stay_refused_in_either_byte_order(dtype, message):
    with pytest.raises(TypeError) as e:
        es.matrix_decompose(np.zeros((2, 2), dtype))
    assert str(e.value) == message
