"""Controlled gates whose base is itself a controlled gate: their matrices,
and the passes, transpile, the routing step and the device bridges on them."""

import numpy as np
import pytest

from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.compiler import transpiler
from Velqor.circuit.decompose.DQG_reduction import pair_block_merge as pbm
from Velqor.circuit.decompose.routing import routing
from Velqor.circuit.decompose.SQG_reduction import single_qubit_gate_reduction
from Velqor.circuit.decompose.unitary_reduction import unitary_reduction
from Velqor.gate.double_gate import CX
from Velqor.gate.matrix_gate import MatrixGate
from Velqor.gate.single_gate import H, RX, U
from Velqor.sim import accel_bridge, cuda_bridge

from compile_checks import check_compiled, grid, haar, phase_free_distance, unitary
from routing_helpers import adjacency, line

# ---- an independent dense construction ------------------------------------------------


def embed(m, wires, n):
    """m acting on `wires` of n qubits, m written with wires[0] as its most
    significant qubit (qubit 0 the most significant of the whole)."""
    k = len(wires)
    u = np.eye(1 << n, dtype=complex).reshape([2] * n + [1 << n])
    u = np.tensordot(np.asarray(m, dtype=complex).reshape([2] * (2 * k)), u, axes=(list(range(k, 2 * k)), wires))
    return np.moveaxis(u, list(range(k)), wires).reshape(1 << n, 1 << n)


def controlled(inner, controls, n):
    """`inner` (a matrix on all n qubits) where every control is 1, else the identity."""
    on = np.ones(1 << n, dtype=bool)
    for c in controls:
        on &= (np.arange(1 << n) >> (n - 1 - c)) & 1 == 1
    return np.where(on[:, None], inner, np.eye(1 << n))


class Spec:
    """A gate made level by level, with its dense matrix on n qubits made
    alongside; `inner` is the dense matrix of its innermost base, `base_name`
    that base's name."""

    def __init__(self, gate, dense, n, inner=None, base_name=None):
        self.gate, self.dense, self.n = gate, dense, n
        self.inner = dense if inner is None else inner
        self.base_name = gate.name if base_name is None else base_name

    def under(self, q, *controls):
        """This gate controlled by the qubits `controls` (indices into q)."""
        return Spec(self.gate.control_by([q[c] for c in controls]), controlled(self.dense, controls, self.n), self.n,
                    self.inner, self.base_name)


def restricted(m, wires, n):
    """The block of an n-qubit matrix m on `wires` (ascending), every other qubit 0."""
    k = len(wires)
    at = [sum(((i >> (k - 1 - j)) & 1) << (n - 1 - w) for j, w in enumerate(wires)) for i in range(1 << k)]
    return m[np.ix_(at, at)]


def h(q, n, t):
    return Spec(H(q[t]), embed(np.array([[1, 1], [1, -1]]) / np.sqrt(2), [t], n), n)


def rx(q, n, t, theta=0.7):
    c, s = np.cos(theta / 2), np.sin(theta / 2)
    return Spec(RX(q[t], theta), embed(np.array([[c, -1j * s], [-1j * s, c]]), [t], n), n)


def cx(q, n, c, t):
    return Spec(CX(q[c], q[t]), controlled(embed(np.array([[0, 1], [1, 0]]), [t], n), [c], n), n)


def matrix_gate(q, n, wires, seed=5):
    m = haar(np.random.default_rng(seed), 1 << len(wires))
    return Spec(MatrixGate([q[w] for w in wires], m), embed(m, wires, n), n)


def qubits(n):
    return QuantumCircuit(n).qubits


# (gate spec, its controls of every level outermost first, its innermost base's qubits)
NESTED = {
    "h-two-levels": lambda q: (h(q, 3, 2).under(q, 1).under(q, 0), [0, 1], [2]),
    "h-controls-above-and-below": lambda q: (h(q, 3, 1).under(q, 2).under(q, 0), [0, 2], [1]),
    "rx-three-levels": lambda q: (rx(q, 4, 0).under(q, 3).under(q, 1).under(q, 2), [2, 1, 3], [0]),
    "rx-levels-of-several-controls": lambda q: (rx(q, 5, 2, -1.3).under(q, 4, 0).under(q, 1, 3), [1, 3, 4, 0], [2]),
    "cx-base-control-low": lambda q: (cx(q, 4, 1, 3).under(q, 0).under(q, 2), [2, 0], [1, 3]),
    "cx-base-control-high": lambda q: (cx(q, 4, 3, 0).under(q, 2).under(q, 1), [1, 2], [3, 0]),
    "matrix-base-descending": lambda q: (matrix_gate(q, 4, [3, 1]).under(q, 0).under(q, 2), [2, 0], [3, 1]),
    "matrix-base-mixed-order": lambda q: (matrix_gate(q, 5, [2, 4, 0]).under(q, 3).under(q, 1), [1, 3], [2, 4, 0]),
    "empty-level-inside": lambda q: (h(q, 2, 0).under(q).under(q, 1), [1], [0]),
    "empty-level-outside": lambda q: (h(q, 3, 1).under(q, 2).under(q, 0).under(q), [0, 2], [1]),
}


def nested(name):
    return NESTED[name](qubits(6))


def random_nested(rng, n):
    """A gate of two to four levels on n >= 4 qubits in random order, with a
    random base (one qubit, a cx or a matrix gate on qubits in random order)."""
    q = qubits(n)
    order = [int(x) for x in rng.permutation(n)]
    kind = int(rng.integers(3))
    width = [1, 2, int(rng.integers(1, 3))][kind]
    base_qubits, rest = order[:width], order[width:]
    if kind == 0:
        spec = rx(q, n, base_qubits[0], float(rng.uniform(-3, 3)))
    elif kind == 1:
        spec = cx(q, n, *base_qubits)
    else:
        spec = matrix_gate(q, n, base_qubits, int(rng.integers(1000)))
    levels = int(rng.integers(2, min(4, len(rest)) + 1))
    cuts = sorted(int(x) for x in rng.choice(np.arange(1, len(rest)), levels - 1, replace=False))
    for part in np.split(np.array(rest), cuts)[::-1]:
        spec = spec.under(q, *(int(c) for c in part))
    return spec


@pytest.mark.parametrize("name", list(NESTED))
def test_nested_gate_reports_every_control_and_its_whole_matrix(name):
    spec, ctrl, inner = nested(name)
    g = spec.gate
    used = sorted(x.index() for x in g.on_qubits)
    assert [c.index() for c in g.ctrl_qubits] == ctrl
    assert g.num_qubits == len(used) == len(ctrl) + len(inner)
    assert g.name == "c" * len(ctrl) + spec.base_name
    np.testing.assert_allclose(g.params, restricted(spec.dense, used, spec.n), atol=1e-12)
    # what the devices read: the innermost base's matrix on its qubits in ascending order
    np.testing.assert_allclose(g.matrix, restricted(spec.inner, sorted(inner), spec.n), atol=1e-12)


@pytest.mark.parametrize("seed", range(12))
def test_random_nested_gates_match_the_dense_construction(seed):
    rng = np.random.default_rng(seed)
    spec = random_nested(rng, int(rng.integers(4, 7)))
    g = spec.gate
    used = sorted(x.index() for x in g.on_qubits)
    np.testing.assert_allclose(g.params, restricted(spec.dense, used, spec.n), atol=1e-12)
    ctrl = [c.index() for c in g.ctrl_qubits]
    assert len(set(ctrl)) == len(ctrl)
    targets = sorted(set(used) - set(ctrl))
    np.testing.assert_allclose(g.matrix, restricted(spec.inner, targets, spec.n), atol=1e-12)


# ---- the passes, transpile and the routing step -----------------------------------------


def spread(qc, rng):
    """A random one-qubit gate on every qubit of qc, and its dense matrix."""
    n = qc.num_qubits
    total = np.eye(1 << n, dtype=complex)
    for t in range(n):
        m = haar(rng, 2)
        qc.append(U(qc.qubits[t], m))
        total = embed(m, [t], n) @ total
    return total


def circuit_of(rng, n, count):
    """Random one-qubit gates, then `count` random nested gates, each
    followed by one-qubit gates; the circuit and its dense matrix."""
    qc = QuantumCircuit(n)
    total = spread(qc, rng)
    for _ in range(count):
        spec = random_nested(rng, n)
        qc.append(spec.gate._clone([qc.qubits[x.index()] for x in spec.gate.on_qubits]))
        total = spread(qc, rng) @ spec.dense @ total
    return qc, total


@pytest.mark.parametrize("seed, n", [(0, 4), (1, 4), (2, 5)])
def test_unitary_reduction_keeps_the_dense_matrix(seed, n, capsys):
    qc, expected = circuit_of(np.random.default_rng(seed), n, 3)
    out, _, _ = unitary_reduction(qc, ["cx"])
    assert out is qc and all(g.num_qubits <= 2 for g in qc)
    assert phase_free_distance(unitary(qc, n), expected) < 1e-9


@pytest.fixture
def final_mapping(monkeypatch):
    """The final mapping of the routing step transpile runs, recorded."""
    seen = {}
    real = transpiler.routing

    def step(*args, **kwargs):
        result = real(*args, **kwargs)
        seen["final"] = result[1]
        return result

    monkeypatch.setattr(transpiler, "routing", step)
    return seen


@pytest.mark.parametrize("basis", ["cx", "cz", "iswap"])
def test_transpile_compiles_nested_gates(final_mapping, capsys, basis):
    rng = np.random.default_rng(["cx", "cz", "iswap"].index(basis))
    edges = grid(3, 3)
    source, expected = circuit_of(rng, 5, 2)
    work = QuantumCircuit(5)
    work.extend([g._clone([work.qubits[x.index()] for x in g.on_qubits]) for g in source])
    compiled, selected, first = transpiler.transpile(work, ["rz", "sx"], [basis], chip_topology=edges)
    np.testing.assert_allclose(unitary(source, 5), expected, atol=1e-12)  # the input is what it was made as
    error = check_compiled(source, compiled, selected, first, final_mapping["final"], edges, {"rz", "sx", basis})
    assert error < 1e-8


def two_qubit_nested(q):
    """Nested gates on two qubits (a level without controls) and their dense matrices on three."""
    return [
        h(q, 3, 0).under(q).under(q, 2),
        rx(q, 3, 2, 0.4).under(q, 0).under(q),
        matrix_gate(q, 3, [2, 0]).under(q).under(q),
    ]


def test_two_qubit_nested_gates_through_the_routing_step_and_the_pair_passes(capsys):
    rng = np.random.default_rng(3)
    qc = QuantumCircuit(3)
    total = spread(qc, rng)
    for spec in two_qubit_nested(qc.qubits):
        qc.append(spec.gate)
        total = spec.dense @ total
    edges = line(3)
    out, final = routing(qc, adjacency(edges), {0: 0, 1: 1, 2: 2}, None)
    assert any(g.name == "ch" for g in out) and all(g.num_qubits <= 2 for g in out)
    names = {g.name for g in out}
    assert check_compiled(qc, out, [0, 1, 2], {0: 0, 1: 1, 2: 2}, final, edges, names) < 1e-12
    np.testing.assert_allclose(unitary(qc, 3), total, atol=1e-12)
    for method in ("all", "fast"):
        work = QuantumCircuit(3)
        work.extend(list(qc))
        pbm.double_qubit_gate_reduction(work, ["cx"], method)
        assert phase_free_distance(unitary(work, 3), total) < 1e-9, method
    work = QuantumCircuit(3)
    work.extend(list(qc))
    single_qubit_gate_reduction(work, ["rz", "sx"], 1)
    assert phase_free_distance(unitary(work, 3), total) < 1e-9


# ---- the device bridges -------------------------------------------------------------


@pytest.fixture(params=[(cuda_bridge, "run_with_gpu_device"), (accel_bridge, "run_with_dcu_device")],
                ids=["gpu", "dcu"])
def run(request):
    module, runner = request.param
    return getattr(module, runner)


@pytest.mark.parametrize("name", list(NESTED))
def test_bridges_run_nested_gates(run, name):
    spec, _, _ = nested(name)
    n = spec.n
    qc = QuantumCircuit(n)
    before = spread(qc, np.random.default_rng(len(name)))  # every amplitude non-zero
    qc.append(spec.gate._clone([qc.qubits[x.index()] for x in spec.gate.on_qubits]))
    expected = (spec.dense @ before)[:, 0]
    np.testing.assert_allclose(run(qc, [0]), expected, atol=1e-12)


@pytest.mark.parametrize("seed", range(4))
def test_bridges_run_random_circuits_of_nested_gates(run, seed):
    rng = np.random.default_rng(100 + seed)
    n = int(rng.integers(4, 7))
    qc, total = circuit_of(rng, n, 4)
    np.testing.assert_allclose(run(qc, [0]), total[:, 0], atol=1e-12)


def test_a_gate_that_holds_itself_is_an_error_not_a_hang():
    q = qubits(3)
    g = H(q[2]).control_by(q[1]).control_by(q[0])
    g.base.base = g
    for attr in ("ctrl_qubits", "matrix", "params"):
        with pytest.raises(ValueError, match="holds itself"):
            getattr(g, attr)
