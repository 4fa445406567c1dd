"""The kit stand-in's generic gate: its matrix over its qubits in ascending order."""

import subprocess
import sys

import numpy as np
import pytest

from Velqor.circuit import QuantumCircuit
from Velqor.gate.matrix_gate import MatrixGate

A = np.array([[1, 2], [3, 4]], dtype=complex)
B = np.array([[5, 6j], [7, 8]], dtype=complex)
C = np.array([[0, 1], [1j, 0]], dtype=complex)


@pytest.mark.parametrize(
    "on, given, ascending",
    [
        ([0, 1], np.kron(A, B), np.kron(A, B)),
        ([1, 0], np.kron(A, B), np.kron(B, A)),
        ([2, 0, 1], np.kron(np.kron(A, B), C), np.kron(np.kron(B, C), A)),
    ],
)
def test_params_list_qubits_in_ascending_order(on, given, ascending):
    qc = QuantumCircuit(3)
    g = MatrixGate([qc.qubits[q] for q in on], given)
    assert np.array_equal(g.params, ascending)
    # Moving the gate onto other qubits keeps what it does to each operand.
    moved = g._clone([qc.qubits[q] for q in sorted(on)])
    assert np.array_equal(moved.params, given)


def _layout(qc):
    """Everything a circuit holds apart from its gates, with qubits as (register, index)."""
    reg = qc.qreg
    return (
        list(vars(qc)),
        qc.num_qubits, qc.name, qc.measured,
        type(reg), reg.size, reg.name, [(q.register is reg, q.index()) for q in reg],
        [(q.register is reg, q.index()) for q in qc.qubits],
        [q is r for q, r in zip(qc.qubits, reg)],
    )


def test_circuits_made_by_native_modules_match_the_constructor():
    from Velqor.circuit.decompose.unitary_decomposition import cartan_synth, multiplexor_synth

    qc = cartan_synth.to_circuit_in_KAK(np.eye(4, dtype=complex), "CNOT")[1]
    assert _layout(qc) == _layout(QuantumCircuit(2))
    assert qc.qubits is not qc.qreg._qubits
    assert all(g.on_qubits[0] in qc.qubits for g in qc.data)
    qc3 = multiplexor_synth.quantum_shannon_decomposition(np.eye(8, dtype=complex))
    assert _layout(qc3) == _layout(QuantumCircuit(3))
    # Each circuit gets its own register, qubits and gate lists.
    again = cartan_synth.to_circuit_in_KAK(np.eye(4, dtype=complex), "CNOT")[1]
    assert again.qreg is not qc.qreg and again.data is not qc.data and again.measured is not qc.measured


# Each call runs in a new interpreter, so the edit comes before the native
# modules first meet the class.
_CALLS = {
    "synthesis": """
import numpy as np
from Velqor.circuit.decompose.unitary_decomposition.multiplexor_synth import quantum_shannon_decomposition
u = np.linalg.qr(np.arange(64).reshape(8, 8) + 1j * np.eye(8))[0]
def call():
    quantum_shannon_decomposition(u)
""",
    "pass": """
from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.DQG_reduction.pair_block_merge import double_qubit_gate_reduction
qc = QuantumCircuit(2)
for _ in range(3):
    qc.h(0); qc.cx(0, 1); qc.sx(1)
def call():
    double_qubit_gate_reduction(qc, ["cx"], "all")
""",
    "routing": """
import numpy as np
from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.routing import routing
qc = QuantumCircuit(3)
qc.cz(0, 2); qc.cz(1, 2); qc.cz(0, 2)
def call():
    routing(qc, np.array([[0, 1, 0], [1, 0, 1], [0, 1, 0]]), {0: 0, 1: 1, 2: 2}, None)
""",
}

# A slot descriptor of an unrelated class (far larger than the kit's
# objects) put on a kit class in place of one of its attributes, then a call
# that makes objects of that class.
@pytest.mark.parametrize(
    "module, cls, attr, call",
    [
        ("Velqor.gate.single_gate", "RZ", "theta", "synthesis"),
        ("Velqor.gate.single_gate", "RZ", "theta", "pass"),
        ("Velqor.gate.single_gate", "RZ", "theta", "routing"),
        ("Velqor.gate.instruction", "Gate", "on_qubits", "synthesis"),
        ("Velqor.gate.bit", "Qubit", "_index", "synthesis"),
        ("Velqor.gate.bit", "QuantumRegister", "_qubits", "synthesis"),
    ],
)
def test_hostile_class_edits_raise_instead_of_crashing(module, cls, attr, call):
    code = _CALLS[call] + f"""
import importlib
Big = type("Big", (), {{"__slots__": tuple(f"s{{i}}" for i in range(100_000))}})
setattr(getattr(importlib.import_module("{module}"), "{cls}"), "{attr}", Big.s99999)
try:
    for _ in range(20):
        call()
except Exception as e:
    print("raised", type(e).__name__)
else:
    print("worked")
"""
    out = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, timeout=300)
    assert out.returncode == 0, out.stderr[-2000:]
    assert out.stdout.splitlines()[-1].startswith(("raised", "worked"))


def _slots(obj):
    names = {s for cls in type(obj).__mro__ for s in getattr(cls, "__slots__", ())}
    return {s: getattr(obj, s, "<unset>") for s in sorted(names)}


def test_gates_made_by_native_modules_match_their_class():
    from Velqor.circuit.decompose.unitary_decomposition import multiplexor_synth

    qc = multiplexor_synth.quantum_shannon_decomposition(np.linalg.qr(np.arange(64).reshape(8, 8) + 1j * np.eye(8))[0])
    kinds = set()
    for g in qc.data:
        rebuilt = type(g)(*g.on_qubits, *(getattr(g, f) for f in type(g)._fields))
        assert {k: np.asarray(v).tolist() for k, v in _slots(g).items()} == \
               {k: np.asarray(v).tolist() for k, v in _slots(rebuilt).items()}
        kinds.add(type(g).__name__)
    assert {"RZ", "RY", "U", "CX"} <= kinds


@pytest.mark.parametrize("qubits, fits", [([1], False), ([], False), ([2, 0], True), ([2, 0, 1], True)])
def test_compose_names_a_qubit_without_a_place(qubits, fits):
    part = QuantumCircuit(2)
    part.h(0)
    part.cx(0, 1)
    whole = QuantumCircuit(3)
    whole.rz(0.1, 2)
    if fits:
        whole.compose(part, qubits=qubits)
        assert [(g.name, [q.index() for q in g.on_qubits]) for g in whole] == [("rz", [2]), ("h", [2]), ("cx", [2, 0])]
        return
    with pytest.raises(IndexError, match=rf"^compose was given {len(qubits)} qubit\(s\) for a circuit of 2: its gate "):
        whole.compose(part, qubits=qubits)
    assert [g.name for g in whole] == ["rz"]  # nothing appended
