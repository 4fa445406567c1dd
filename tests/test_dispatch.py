"""Multi-qubit synthesis dispatch and the decomposition-method holder."""

import pickle
import subprocess
import sys
import textwrap

import numpy as np
import pytest
from scipy.stats import unitary_group

from Velqor.circuit.decompose.decompositon_methods import DecompositionMethod
from Velqor.circuit.decompose.unitary_decomposition import synth_dispatch
from Velqor.circuit.decompose.unitary_decomposition import unitary_decomposition
from Velqor.gate.bit import QuantumRegister
from synth_helpers import apply_gates

RNG = np.random.default_rng(77)
RNG_UNITARY_8 = np.linalg.qr(RNG.normal(size=(8, 8)) + 1j * RNG.normal(size=(8, 8)))[0]


class WideGate:
    """A gate on any number of qubits: its matrix orders them by ascending index."""

    def __init__(self, qubits, params):
        self.on_qubits = list(qubits)
        self.params = params


def product_on(gates, qubits):
    """Matrix of the gates over `qubits`, the lowest index most significant."""
    pos = {i: p for p, i in enumerate(sorted(q.index() for q in qubits))}
    return apply_gates(gates, len(pos), position=lambda q: pos[q.index()])


def test_package_reexports_the_dispatch():
    assert unitary_decomposition is synth_dispatch.unitary_decomposition
    assert synth_dispatch.DecompositionMethod is DecompositionMethod


@pytest.mark.parametrize(
    "qubits,counts",
    [((2, 4, 5), (36, 52)), ((5, 2, 4), (36, 52)), ((0, 1, 2), (36, 52)), ((3, 1), (6, 10)), ((6, 0, 3, 2), (180, 232))],
)
def test_gate_is_synthesised_onto_its_own_qubits(qubits, counts):
    reg = QuantumRegister(7)
    mat = unitary_group.rvs(2 ** len(qubits), random_state=RNG)
    gate = WideGate([reg[i] for i in qubits], mat)
    qc, dqg, sqg = unitary_decomposition([gate, "ignored"], ["cx"], DecompositionMethod.SHANNON)
    assert (dqg, sqg) == counts and dqg + sqg == len(qc)
    assert qc.num_qubits == len(qubits)  # the synthesised circuit keeps its own width
    assert {q.index() for g in qc for q in g.on_qubits} <= set(qubits)
    assert all(q.register is reg for g in qc for q in g.on_qubits)
    assert all(g.control_qubit is g.on_qubits[0] for g in qc if g.name == "cx")
    assert np.abs(product_on(qc, gate.on_qubits) - mat).max() < 1e-10
    assert gate.on_qubits == [reg[i] for i in qubits]  # the input gate is untouched


def test_qubit_order_of_the_gate_does_not_matter():
    reg = QuantumRegister(6)
    mat = unitary_group.rvs(8, random_state=RNG)
    runs = [unitary_decomposition([WideGate([reg[i] for i in order], mat)], ["cx"], "shannon")[0]
            for order in ((2, 4, 5), (5, 2, 4))]
    a, b = ([(g.name, [q.index() for q in g.on_qubits]) for g in qc] for qc in runs)
    assert a == b


def test_result_survives_pickling():
    reg = QuantumRegister(5)
    gate = WideGate([reg[4], reg[1], reg[2]], unitary_group.rvs(8, random_state=RNG))
    qc, dqg, sqg = pickle.loads(pickle.dumps(unitary_decomposition([gate], ["cx"], "shannon")))
    assert (dqg, sqg) == (36, 52)
    assert np.abs(product_on(qc, gate.on_qubits) - gate.params).max() < 1e-10


@pytest.mark.parametrize(
    "gates,method",
    [(["cz"], "shannon"), (["iswap"], "shannon"), ([], "shannon"), (["cx"], "qsd"), (["cx", "cz"], "Shannon")],
)
def test_other_requests_are_refused(gates, method):
    reg = QuantumRegister(3)
    gate = WideGate(list(reg), np.eye(8, dtype=complex))
    with pytest.raises(NotImplementedError) as err:
        unitary_decomposition([gate], gates, method)
    assert str(err.value) == "不支持的分解方法: " + method


def test_cx_wins_over_cz():
    reg = QuantumRegister(3)
    qc, dqg, sqg = unitary_decomposition([WideGate(list(reg), np.eye(8, dtype=complex))], ["cz", "cx"], "shannon")
    assert (dqg, sqg) == (36, 52)


class ListLike(list):
    pass


class Text(str):
    pass


@pytest.mark.parametrize(
    "args",
    [
        ((), ["cx"], "shannon"),
        (ListLike(), ["cx"], "shannon"),
        ([], ("cx",), "shannon"),
        ([], ["cx"], Text("shannon")),
        ([], ["cx"], None),
    ],
)
def test_argument_types_are_exact(args):
    with pytest.raises(TypeError):
        unitary_decomposition(*args)


def test_empty_inputs_on_the_shannon_path():
    with pytest.raises(IndexError):
        unitary_decomposition([], ["cx"], "shannon")


def test_a_matrix_wider_than_the_listed_qubits_is_an_index_error():
    reg = QuantumRegister(3)
    with pytest.raises(IndexError, match=r"^the gate has a 8x8 params matrix, but its on_qubits lists only 2 qubit\(s\)$"):
        unitary_decomposition([WideGate(reg[0:2], RNG_UNITARY_8)], ["cx"], "shannon")


def test_bad_gate_matrix_passes_the_decomposition_error_through():
    reg = QuantumRegister(3)
    with pytest.raises(AssertionError):
        unitary_decomposition([WideGate(list(reg), np.eye(6, dtype=complex))], ["cx"], "shannon")


@pytest.mark.parametrize(
    "method,member",
    [("shannon", True), (Text("shannon"), True), ("Shannon", False), ("", False), (None, False), (1, False)],
)
def test_method_membership(method, member):
    assert (method in DecompositionMethod) is member
    assert type(DecompositionMethod.SHANNON) is str and DecompositionMethod.SHANNON == "shannon"


def test_toolkit_import_does_not_load_the_multi_qubit_synthesis():
    script = textwrap.dedent(
        """
        import sys
        from Velqor.circuit.decompose.unitary_decomposition import matrix_toolkit
        base = "Velqor.circuit.decompose.unitary_decomposition."
        assert base + "multiplexor_synth" not in sys.modules
        assert base + "synth_dispatch" not in sys.modules
        """
    )
    out = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr
    assert out.stdout == ""
