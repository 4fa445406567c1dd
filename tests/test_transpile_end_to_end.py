"""transpile with the real passes: compiled circuits checked against their input."""

import numpy as np
import pytest

from Velqor.circuit import QuantumCircuit
from Velqor.gate.matrix_gate import MatrixGate
from compile_checks import check_compiled, grid, heavy_hex, random_circuit
from Velqor.circuit.decompose.compiler import transpiler

LINES = ["After unitary_reduction, circuit:", "finished unirary reduction", "", "start DQG redution",
         "finished DQG reduction", "finished routing", "finished SQG reduction"]
CHIPS = {"grid3x3": grid(3, 3), "heavy_hex": heavy_hex()}


@pytest.fixture
def recorded(monkeypatch):
    """The routing step's final mapping and the arguments the steps got, recorded around the real steps."""
    seen = {}

    def wrap(name):
        real = getattr(transpiler, name)

        def step(*args, **kwargs):
            seen.setdefault(name, []).append((args, kwargs))
            result = real(*args, **kwargs)
            if name == "routing":
                seen["final"] = result[1]
            return result
        monkeypatch.setattr(transpiler, name, step)

    for name in ("routing", "single_qubit_gate_reduction", "double_qubit_gate_reduction", "unitary_reduction"):
        wrap(name)
    return seen


def own_lines(out):
    return [l for l in out.split("\n")[:-1] if l in LINES]


def compile_source(rng, n):
    """A random circuit whose last qubit carries one-qubit gates only, so every
    level of the one-qubit pass finds a gate outside the basis."""
    qc = random_circuit(rng, n - 1, int(rng.integers(6, 16)))
    src = QuantumCircuit(n)
    src.extend([g._clone([src.qubits[q.index()] for q in g.on_qubits]) for g in qc])
    src.h(n - 1)
    src.rx(0.3, n - 1)
    return src


@pytest.mark.parametrize("level", [-1, 0, 1])
@pytest.mark.parametrize("basis", ["cx", "cz", "iswap"])
@pytest.mark.parametrize("chip", list(CHIPS))
def test_compiled_circuit_equals_input_up_to_placement(recorded, capsys, chip, basis, level):
    rng = np.random.default_rng([7, ["cx", "cz", "iswap"].index(basis), level + 1, len(chip)])
    edges = CHIPS[chip]
    for trial in range(3):
        n = int(rng.integers(3, 8))
        source = compile_source(rng, n)
        work = QuantumCircuit(n)
        work.extend([g._clone([work.qubits[q.index()] for q in g.on_qubits]) for g in source])
        work.name = f"trial {trial}"
        work.measure(list(range(trial, n))[::-1])
        compiled, selected, first = transpiler.transpile(work, ["rz", "sx"], [basis],
                                                         single_qubit_gate_reduction_level=level,
                                                         chip_topology=edges)
        assert compiled.is_decomposed is True
        assert own_lines(capsys.readouterr().out) == LINES
        assert first == transpiler.first_mapping(selected)
        error = check_compiled(source, compiled, selected, first, recorded["final"], edges, {"rz", "sx", basis})
        assert error < 1e-8, (chip, basis, level, trial)
        # measured where the marked qubits end, on the region's positions
        position = {int(q): i for i, q in enumerate(selected)}
        assert compiled.measured == [position[int(recorded["final"][l])] for l in range(trial, n)[::-1]]
        assert compiled.name == f"trial {trial}"


def test_fidelity_line_and_default_lists(recorded, capsys):
    rng = np.random.default_rng(3)
    edges = grid(3, 3)
    source = compile_source(rng, 5)
    transpiler.transpile(source, chip_topology=edges, physical_qubit_fidelity=list(np.linspace(0.9, 0.99, 9)))
    out = capsys.readouterr().out.split("\n")
    between = out[out.index("finished DQG reduction") + 1:out.index("finished routing")]
    assert len(between) == 1 and between[0] not in LINES
    transpiler.transpile(compile_source(rng, 5), chip_topology=edges)
    out = capsys.readouterr().out.split("\n")
    assert out.index("finished routing") == out.index("finished DQG reduction") + 1

    sqg = [k["basis_single_qubit_gate"] for _, k in recorded["single_qubit_gate_reduction"]]
    dqg = [k["double_qubit_gate"] for _, k in recorded["double_qubit_gate_reduction"]]
    ud = [a[1] for a, _ in recorded["unitary_reduction"]]
    assert sqg[0] is sqg[1] and sqg[0] == ["rz", "sx"]
    assert dqg[0] is dqg[1] and dqg[0] == ["cx"]
    assert ud[0] is ud[1] and ud[0] == ["cx"]


def circuit_of(n, *gates):
    qc = QuantumCircuit(n)
    for name, *qubits in gates:
        if name == "ccx":
            qc.append(MatrixGate([qc.qubits[q] for q in qubits], np.eye(8), name="ccx"))
        else:
            getattr(qc, name)(*qubits)
    return qc


LINE_CASES = [
    # input, keywords, error, message, own lines printed before the failure
    (circuit_of(2), {}, ValueError, "QuantumCircuit is empty", 0),
    (circuit_of(2, ("cx", 0, 1)), dict(decomposition_method="qsd"), ValueError,
     "unitary reduction decomposition_method must be 'shannon'", 0),
    (circuit_of(3, ("ccx", 0, 1, 2)), dict(unitary_decomposition_used_double_qubit_gate=["cz"]),
     NotImplementedError, "", 0),
    (circuit_of(2, ("cx", 0, 1), ("h", 0)), dict(double_qubit_gate_reduction_method="slow"), ValueError,
     "optimization_method must be 'all' or 'fast'", 4),
    (circuit_of(2, ("cx", 0, 1), ("h", 0)), dict(backend="chip", chip_topology=None), ValueError,
     "chip_topology must be a numpy.ndarray or a list of lists.", 5),
    (circuit_of(3, ("cx", 0, 1), ("h", 2)), dict(chip_topology=[[0, 1], [2, 3]]), ValueError, "", 5),
    (circuit_of(3, ("cx", 0, 1), ("h", 2)), dict(chip_topology=[[0, 1]]), ValueError, "", 5),
    (circuit_of(2, ("cx", 0, 1), ("h", 0)), dict(single_qubit_gate_reduction_level=2), ValueError,
     "SQG reduction optimization_level must be -1, 0 or 1", 6),
    (circuit_of(2, ("cx", 0, 1)), {}, ValueError, "SQG reduction error: circuit contains no single qubit gate.", 6),
    (circuit_of(2, ("sx", 0), ("cx", 0, 1)), dict(single_qubit_gate_reduction_level=0), ValueError,
     "SQG reduction error: circuit contains no single qubit gate.", 6),
]


@pytest.mark.parametrize("circuit, kwargs, error, message, printed", LINE_CASES)
def test_failures_of_the_steps(capsys, circuit, kwargs, error, message, printed):
    kwargs = {"chip_topology": grid(2, 2), **kwargs}
    with pytest.raises(error) as e:
        transpiler.transpile(circuit, **kwargs)
    if message:
        assert str(e.value) == message
    assert own_lines(capsys.readouterr().out) == LINES[:printed]
