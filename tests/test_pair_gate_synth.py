"""Two-qubit block synthesis: DQG_decomposition and regenerate_qc_data."""

import pickle

import numpy as np
import pytest
from scipy.stats import unitary_group

from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.unitary_decomposition import pair_gate_synth as pg
from Velqor.gate.bit import QuantumRegister
from Velqor.gate.double_gate import CX, CZ, ISWAP, DoubleGate
from Velqor.gate.single_gate import H, RY, RZ, U, SingleGate
from synth_helpers import apply_gates, index, phase_distance

RNG = np.random.default_rng(11)
REG = QuantumRegister(7)
KINDS = {"cx": "cx", "cz": "cz", "iswap": "iswap"}


def matrix_on(gates, low, high):
    """Product of the gates over the qubits (low, high), low the left factor."""
    pos = {low: 0, high: 1}
    return apply_gates(gates, 2, position=lambda q: pos[index(q)])


def block_list():
    q5, q3 = REG[5], REG[3]
    gates = [U(q5, unitary_group.rvs(2, random_state=RNG)), CX(q5, q3), RY(q3, 0.7), CZ(q3, q5),
             H(q5), ISWAP(q3, q5), RZ(q3, -1.2)]
    return gates, matrix_on(gates, 3, 5), [3, 5], 3


def block_circuit():
    qc = QuantumCircuit(2)
    qc.u(unitary_group.rvs(2, random_state=RNG), 1)
    qc.cnot(1, 0)
    qc.ry(0.4, 0)
    qc.swap(0, 1)
    return qc, matrix_on(qc, 0, 1), [0, 1], 2


def block_gate():
    g = CX(REG[5], REG[3])
    return g, matrix_on([g], 3, 5), [3, 5], 1


def block_array():
    m = unitary_group.rvs(4, random_state=RNG)
    return m, m, [0, 1], 1


BLOCKS = {"gate list": block_list, "circuit": block_circuit, "two-qubit gate": block_gate, "array": block_array}


@pytest.mark.parametrize("basis", [["cx"], ["cz"], ["iswap"], ["cz", "cx"]])
@pytest.mark.parametrize("kind", list(BLOCKS))
def test_block_is_resynthesised_onto_its_qubits(kind, basis, capsys):
    inputs, unitary, qubits, before = BLOCKS[kind]()
    snapshot = [list(g.on_qubits) for g in inputs] if isinstance(inputs, (list, QuantumCircuit)) else None
    gates, reduced = pg.DQG_decomposition(inputs, basis)
    printed = capsys.readouterr().out.splitlines()

    assert isinstance(gates, list) and gates
    assert all(isinstance(g, (SingleGate, DoubleGate)) for g in gates)
    assert {index(q) for g in gates for q in g.on_qubits} <= set(qubits)
    two = [g for g in gates if isinstance(g, DoubleGate)]
    assert {g.name for g in two} == {KINDS[basis[0]]}
    assert reduced == before - len(two)
    assert phase_distance(matrix_on(gates, *qubits), unitary) < 1e-10
    # one line per gate, in order, showing the gate before it was moved
    assert len(printed) == len(gates)
    assert all(line.startswith("gate: ") for line in printed)
    assert printed[-1].startswith("gate: " + type(gates[-1]).__name__)
    if snapshot is not None:
        assert [list(g.on_qubits) for g in inputs] == snapshot


def test_two_qubit_gate_on_reversed_qubits():
    g = CX(REG[5], REG[3])  # control on the higher qubit
    gates, _ = pg.DQG_decomposition(g, ["cx"])
    cx_hi_lo = np.eye(4)[[0, 3, 2, 1]]  # over (3, 5): control is the right factor
    assert phase_distance(matrix_on(gates, 3, 5), cx_hi_lo) < 1e-10


def test_one_qubit_gates_enter_on_their_own_side():
    a = unitary_group.rvs(2, random_state=RNG)
    lo = [U(REG[2], a), CX(REG[2], REG[6])]
    hi = [U(REG[6], a), CX(REG[2], REG[6])]
    cx = np.eye(4)[[0, 1, 3, 2]]
    for block, first in ((lo, np.kron(a, np.eye(2))), (hi, np.kron(np.eye(2), a))):
        gates, _ = pg.DQG_decomposition(block, ["cz"])
        assert phase_distance(matrix_on(gates, 2, 6), cx @ first) < 1e-10


def test_one_cx_in_the_iswap_basis_costs_gates():
    _, reduced = pg.DQG_decomposition([CX(REG[0], REG[1])], ["iswap"])
    assert reduced < 0


def test_list_subclass_and_pickling():
    class Block(list):
        pass

    gates, reduced = pg.DQG_decomposition(Block([RY(REG[1], 0.2), CX(REG[4], REG[1])]), ["cx"])
    again, same = pickle.loads(pickle.dumps((gates, reduced)))
    assert same == reduced and [str(g) for g in again] == [str(g) for g in gates]


class ThreeQubitGate:
    def __init__(self, *qubits):
        self.on_qubits = list(qubits)
        self.params = np.eye(8, dtype=complex)


@pytest.mark.parametrize(
    "inputs,basis,exc,message",
    [
        ([RZ(REG[1], 0.1), RY(REG[1], 0.2)], ["cx"], ValueError, "The gates are on more than 2 qubits."),
        ([], ["cx"], ValueError, "The gates are on more than 2 qubits."),
        ([CX(REG[0], REG[1]), RZ(REG[2], 0.3)], ["cx"], ValueError, "The gates are on more than 2 qubits."),
        ([CX(REG[0], REG[1]), ThreeQubitGate(REG[0], REG[1], REG[2])], ["cx"], ValueError,
         "This is double qubits decomposition, should not contain Multi-qubit Gates."),
        ((CX(REG[0], REG[1]),), ["cx"], ValueError,
         "Invalid input type, should be np.ndarray, QuantumCircuit(2) or DQGate."),
        (None, ["cx"], ValueError, "Invalid input type, should be np.ndarray, QuantumCircuit(2) or DQGate."),
        (RZ(REG[0], 0.1), ["cx"], ValueError, "Invalid input type, should be np.ndarray, QuantumCircuit(2) or DQGate."),
        (QuantumCircuit(3), ["cx"], ValueError, "Input matrix must be belongs to U(4)"),
        (QuantumCircuit(1), ["cx"], ValueError, "Input matrix must be belongs to U(4)"),
        (np.ones((4, 4), dtype=complex), ["cx"], ValueError, "Input matrix must be belongs to U(4)"),
        (np.eye(2, dtype=complex), ["cx"], ValueError, "Input matrix must be belongs to U(4)"),
        ([CX(REG[0], REG[1])], ["swap"], KeyError, "swap"),
        ([CX(REG[0], REG[1])], [], IndexError, None),
    ],
    ids=["one qubit", "empty", "three qubits", "three-qubit gate", "tuple", "None", "one-qubit gate",
         "3-qubit circuit", "1-qubit circuit", "non-unitary array", "2x2 array", "unknown basis", "no basis"],
)
def test_refusals(inputs, basis, exc, message, capsys):
    with pytest.raises(exc) as err:
        pg.DQG_decomposition(inputs, basis)
    if message is not None:
        assert err.value.args[0] == message
    assert capsys.readouterr().out == ""


def test_regenerate_stops_at_a_foreign_gate_after_moving_the_earlier_ones(capsys):
    qc = QuantumCircuit(2)
    qc.rz(0.5, 1)
    qc.cnot(1, 0)
    data = list(qc) + [object()]
    with pytest.raises(ValueError, match=r"^Invalid input type, should be SQGate or DQGate\.$"):
        pg.regenerate_qc_data(data, [REG[4], REG[6]])
    assert [[q.index() for q in g.on_qubits] for g in qc] == [[6], [6, 4]]
    assert len(capsys.readouterr().out.splitlines()) == 3


def test_type_dict():
    assert pg.type_dict == {"cx": "CNOT", "cz": "CZ", "iswap": "ISWAP"}
