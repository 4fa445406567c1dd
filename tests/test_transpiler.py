"""transpile with its steps replaced by recorders: argument checks, the order of
the steps and their arguments, the progress lines, and failures of each step."""

import numpy as np
import pytest

from Velqor.circuit import CircuitError, QuantumCircuit
from Velqor.circuit.decompose.decompositon_methods import DecompositionMethod
from Velqor.circuit.decompose.compiler import transpiler

LINES = ["After unitary_reduction, circuit:", "finished unirary reduction", "", "start DQG redution",
         "finished DQG reduction", "finished routing", "finished SQG reduction"]
STEPS = ["unitary_reduction", "double_qubit_gate_reduction", "physical_qubit_selection", "first_mapping",
         "routing", "single_qubit_gate_reduction"]
# the progress lines printed before each step runs
LINES_BEFORE = dict(zip(STEPS, [0, 4, 5, 5, 5, 6]))


class Steps:
    """Stand-ins for the six steps: each prints [name], records its call and
    returns what `results` holds for it (or raises it, if it is an exception)."""

    def __init__(self, monkeypatch):
        self.calls = []
        self.region = (np.ones((2, 2), int) - np.eye(2, dtype=int), np.array([3, 4]), 1)
        self.mapping = {0: np.int64(3), 1: np.int64(4)}
        self.routed = QuantumCircuit(2)
        self.reduced = QuantumCircuit(2)
        self.results = {
            "unitary_reduction": lambda c: (c, 0, 0),
            "double_qubit_gate_reduction": lambda c: [c, 0],
            "physical_qubit_selection": lambda c: self.region,
            "first_mapping": lambda c: self.mapping,
            "routing": lambda c: (self.routed, {"final": 1}),
            "single_qubit_gate_reduction": lambda c: (self.reduced, 3),
        }
        for name in STEPS:
            monkeypatch.setattr(transpiler, name, self._recorder(name))

    def _recorder(self, name):
        def step(*args, **kwargs):
            print(f"[{name}]")
            self.calls.append((name, args, kwargs))
            result = self.results[name]
            if isinstance(result, Exception):
                raise result
            return result(kwargs.get("circuit", args[0] if args else None))
        return step

    def names(self):
        return [c[0] for c in self.calls]


@pytest.fixture
def steps(monkeypatch):
    return Steps(monkeypatch)


def lines(out):
    return [l for l in out.split("\n")[:-1] if not l.startswith("[")]


def test_road_of_one_call(steps, capsys):
    qc = QuantumCircuit(2)
    qc.cx(0, 1)
    topology = [[0, 1], [1, 2]]
    fidelity = [0.9, 0.95, 0.99]
    result = transpiler.transpile(qc, ["rz", "sx"], ["cz"], ["cx"], "shannon", 0, "fast", None, topology, 2,
                                  fidelity, unknown_option=5)
    assert type(result) is tuple and len(result) == 3
    assert result[0] is steps.reduced and steps.reduced.is_decomposed is True
    assert result[1] is steps.region[1] and result[2] is steps.mapping

    out = capsys.readouterr().out
    assert out == "\n".join(["[unitary_reduction]"] + LINES[:4] + ["[double_qubit_gate_reduction]", LINES[4],
                             "[physical_qubit_selection]", "[first_mapping]", "[routing]", LINES[5],
                             "[single_qubit_gate_reduction]", LINES[6]]) + "\n"
    (_, a0, k0), (_, a1, k1), (_, a2, k2), (_, a3, k3), (_, a4, k4), (_, a5, k5) = steps.calls
    assert a0 == (qc, ["cx"], "shannon") and a0[0] is qc and k0 == {}
    assert a1 == () and k1 == dict(circuit=qc, double_qubit_gate=["cz"], optimization_method="fast")
    assert a2 == () and k2 == dict(chip_topology=topology, logical_qubit_num=2, starting_physical_qubit_num=2,
                                   physical_qubit_fidelity=fidelity)
    assert k2["chip_topology"] is topology and k2["physical_qubit_fidelity"] is fidelity
    assert len(a3) == 1 and a3[0] is steps.region[1] and k3 == {}
    assert a4 == () and list(k4) == ["circuit", "subgraph", "logical_to_physical_first_mapping",
                                     "physical_qubit_fidelity"]
    assert k4["circuit"] is qc and k4["subgraph"] is steps.region[0]
    assert k4["logical_to_physical_first_mapping"] is steps.mapping and k4["physical_qubit_fidelity"] is fidelity
    assert a5 == () and k5 == dict(circuit=steps.routed, basis_single_qubit_gate=["rz", "sx"], optimization_level=0)
    assert k5["circuit"] is steps.routed


def test_defaults(steps, capsys):
    qc = QuantumCircuit(3)
    for _ in range(2):
        transpiler.transpile(qc, backend="chip")
    first, second = steps.calls[:6], steps.calls[6:]
    for (name, a, k), (_, a2, k2) in zip(first, second):
        if name == "unitary_reduction":
            assert a[1] == ["cx"] and a[2] == DecompositionMethod.SHANNON and a[1] is a2[1]
        if name == "double_qubit_gate_reduction":
            assert k["double_qubit_gate"] == ["cx"] and k["optimization_method"] == "all"
            assert k["double_qubit_gate"] is k2["double_qubit_gate"]
        if name == "physical_qubit_selection":
            assert k == dict(chip_topology=None, logical_qubit_num=3, starting_physical_qubit_num=None,
                             physical_qubit_fidelity=None)
        if name == "routing":
            assert k["physical_qubit_fidelity"] is None
        if name == "single_qubit_gate_reduction":
            assert k["basis_single_qubit_gate"] == ["rz", "sx"] and k["optimization_level"] == 1
            assert k["basis_single_qubit_gate"] is k2["basis_single_qubit_gate"]


class ListSubclass(list):
    pass


@pytest.mark.parametrize("kwargs, named", [
    (dict(basis_single_qubit_gate=("rz", "sx")), "basis_single_qubit_gate"),
    (dict(basis_single_qubit_gate=None), "basis_single_qubit_gate"),
    (dict(basis_double_qubit_gate=ListSubclass(["cx"])), "basis_double_qubit_gate"),
    (dict(unitary_decomposition_used_double_qubit_gate="cx"), "unitary_decomposition_used_double_qubit_gate"),
    (dict(single_qubit_gate_reduction_level=True), "single_qubit_gate_reduction_level"),
    (dict(single_qubit_gate_reduction_level=1.0), "single_qubit_gate_reduction_level"),
    (dict(double_qubit_gate_reduction_method=None), "double_qubit_gate_reduction_method"),
    (dict(backend=1), "backend"),
    (dict(starting_physical_qubit_num=2.0), "starting_physical_qubit_num"),
    (dict(starting_physical_qubit_num=False), "starting_physical_qubit_num"),
    (dict(physical_qubit_fidelity=np.ones(3)), "physical_qubit_fidelity"),
    # the first broken rule in positional order is the one reported
    (dict(physical_qubit_fidelity=(1,), basis_double_qubit_gate=None, single_qubit_gate_reduction_level=None),
     "basis_double_qubit_gate"),
])
def test_type_rules_refuse_before_anything_runs(steps, capsys, kwargs, named):
    with pytest.raises(TypeError, match=named):
        transpiler.transpile([], chip_topology=[[0, 1]], **kwargs)
    assert steps.calls == [] and capsys.readouterr().out == ""


@pytest.mark.parametrize("args, kwargs", [((), {}), (tuple(range(12)), {}), ((QuantumCircuit(1),), dict(circuit=1)),
                                          ((QuantumCircuit(1), []), dict(basis_single_qubit_gate=[]))])
def test_call_shape(steps, args, kwargs):
    with pytest.raises(TypeError):
        transpiler.transpile(*args, **kwargs)
    assert steps.calls == []


def test_not_a_circuit(steps, capsys):
    qc = QuantumCircuit(1)
    qc.sx(0)
    with pytest.raises(CircuitError, match="^circuit must be of type QuantumCircuit$"):
        transpiler.transpile(list(qc))  # refused before the back-end test
    assert steps.calls == [] and capsys.readouterr().out == ""


@pytest.mark.parametrize("kwargs", [{}, dict(chip_topolgy=[[0, 1]])])
def test_neither_backend_nor_topology(steps, capsys, kwargs):
    qc = QuantumCircuit(2)
    qc.cx(0, 1)
    with pytest.raises(ValueError, match="^Either backend or chip_topology must be provided$"):
        transpiler.transpile(qc, **kwargs)
    assert steps.calls == [] and capsys.readouterr().out == "" and len(qc) == 1


@pytest.mark.parametrize("failing", STEPS)
def test_a_failing_step_ends_the_call_after_its_lines(steps, capsys, failing):
    error = ValueError(f"{failing} failed")
    steps.results[failing] = error
    with pytest.raises(ValueError) as e:
        transpiler.transpile(QuantumCircuit(2), chip_topology=[[0, 1]])
    assert e.value is error
    assert lines(capsys.readouterr().out) == LINES[:LINES_BEFORE[failing]]
    assert steps.names() == STEPS[:STEPS.index(failing) + 1]


@pytest.mark.parametrize("failing, result, error", [
    ("unitary_reduction", lambda c: (c, 0), ValueError),
    ("unitary_reduction", lambda c: [c, 0, 0, 0], ValueError),
    ("double_qubit_gate_reduction", lambda c: 5, TypeError),
    ("physical_qubit_selection", lambda c: (1, 2), ValueError),
    ("routing", lambda c: iter([c]), ValueError),
    ("single_qubit_gate_reduction", lambda c: (c, 0, 0), ValueError),
])
def test_step_results_must_hold_the_expected_number_of_values(steps, capsys, failing, result, error):
    steps.results[failing] = result
    with pytest.raises(error, match="unpack"):
        transpiler.transpile(QuantumCircuit(2), chip_topology=[[0, 1]])
    assert steps.names()[-1] == failing


def test_documentation():
    doc = transpiler.transpile.__doc__
    head, body = doc.split("\n\n", 1)
    assert head.startswith("transpile(circuit")
    assert body.split("\n") == [
        "Input:", "circuit: 量子线路", "basis_single_qubit_gate: 单比特门基本门", "basis_double_qubit_gate: 双比特门基本门",
        "decomposition_method: 任意酉矩阵分解方法", "single_qubit_gate_reduction_level: 单比特门重整化等级",
        "double_qubit_gate_reduction_method: 双比特门重整化方法", "backend: 后端", "chip_topology: 后端芯片拓扑",
        "starting_physical_qubit_num: 芯片子拓扑选取的初始物理比特的初始化数量", "physical_qubit_fidelity: 芯片物理比特的保真度"]
