"""The kit's routing step: routed circuits on the region's positions."""

import numpy as np
import pytest
from scipy.stats import unitary_group

from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.routing import routing
from Velqor.gate.double_gate import CX, CZ, ISWAP
from Velqor.gate.matrix_gate import MatrixGate
from Velqor.gate.single_gate import RZ, U

from routing_helpers import (adjacency, circuit_unitary, grid, heavy_hex, line, naive_swaps, named_circuit,
                             num_nodes, per_qubit_order, phase_free_distance, placement_matrix, random_pairs,
                             replay_routed, ring)

CHIPS = {
    "line20": line(20),
    "ring16": ring(16),
    "grid6x6": grid(6, 6),
    "heavyhex119": heavy_hex(7, 14),
}


def chip_numbers(n, rng=None):
    """Ascending chip-qubit numbers of a region, as np.int64."""
    nums = np.sort(rng.choice(5 * n, n, replace=False)) if rng is not None else np.arange(n) * 3 + 5
    return [np.int64(x) for x in nums]


def run(qc, edges, mapping):
    return routing(circuit=qc, subgraph=adjacency(edges), logical_to_physical_first_mapping=mapping,
                   physical_qubit_fidelity=None)


def check_routed(qc, out, final, edges, mapping, basis_size=3):
    """Every input gate once, on its own logical qubits, in its per-qubit
    order; every two-qubit gate on a coupling edge; the final mapping
    matches the replay."""
    n = qc.num_qubits
    adj = adjacency(edges)
    for g in out:
        if len(g.on_qubits) == 2:
            a, b = (q.index() for q in g.on_qubits)
            assert adj[a, b], (g, a, b)
    rank = {int(v): r for r, v in enumerate(sorted(int(v) for v in mapping.values()))}
    start = {l: rank[int(mapping[l])] for l in range(n)}
    seen, at = replay_routed(out, n, start, basis_size)
    given = [(g.name, [q.index() for q in g.on_qubits]) for g in qc]
    assert sorted(seen) == sorted(given)
    assert per_qubit_order([_Named(*s) for s in seen], str) == per_qubit_order([_Named(*s) for s in given], str)
    chips = sorted(int(v) for v in mapping.values())
    assert {l: chips[p] for p, l in at.items()} == {l: int(v) for l, v in final.items()}
    assert out.final_mapping is final


class _Named:
    def __init__(self, name, qubits):
        self.name = name
        self.on_qubits = [_Q(q) for q in qubits]

    def __str__(self):
        return self.name


class _Q(int):
    def index(self):
        return int(self)


@pytest.mark.parametrize("chip", sorted(CHIPS))
@pytest.mark.parametrize("seed", range(2))
def test_random_circuits_are_routed_completely(chip, seed):
    edges = CHIPS[chip]
    n = num_nodes(edges)
    rng = np.random.default_rng(seed)
    qc = named_circuit(n, random_pairs(n, 6 * n, rng), singles=0.3, rng=rng)
    mapping = {i: v for i, v in enumerate(chip_numbers(n, rng if seed else None))}
    out, final = run(qc, edges, mapping)
    check_routed(qc, out, final, edges, mapping)
    assert all(type(v) is np.int64 for v in final.values()) and out.num_qubits == n


@pytest.mark.parametrize("edges", [line(100), line(150), grid(2, 60), grid(3, 50)],
                         ids=["line100", "line150", "ladder2x60", "ladder3x50"])
def test_long_regions_need_no_more_swaps_than_moving_each_gate_along_a_shortest_path(edges):
    n = num_nodes(edges)
    mapping = {i: np.int64(i) for i in range(n)}
    for seed in range(3):
        rng = np.random.default_rng(seed)
        pairs = [tuple(int(q) for q in rng.choice(n, 2, replace=False)) for _ in range(30)]
        qc = named_circuit(n, pairs)
        out, final = run(qc, edges, mapping)
        check_routed(qc, out, final, edges, mapping)
        assert (len(out) - len(qc)) // 3 <= naive_swaps(edges, pairs), seed


def test_shuffled_first_mapping_starts_from_its_ranks():
    edges = grid(3, 3)
    rng = np.random.default_rng(4)
    qc = named_circuit(9, random_pairs(9, 40, rng), singles=0.2, rng=rng)
    values = chip_numbers(9, rng)
    order = rng.permutation(9)
    mapping = {i: values[order[i]] for i in range(9)}
    out, final = run(qc, edges, mapping)
    check_routed(qc, out, final, edges, mapping)


def random_unitary_circuit(n, m, kind, rng):
    qc = QuantumCircuit(n)
    for a, b in random_pairs(n, m, rng):
        r = rng.random()
        if r < 0.25:
            qc.append(U(qc.qubits[a], unitary_group.rvs(2, random_state=rng)))
        elif r < 0.4:
            qc.append(RZ(qc.qubits[b], float(rng.normal())))
        if kind == "mixed":
            g = [CX, CZ, ISWAP][int(rng.integers(3))](qc.qubits[a], qc.qubits[b])
            if rng.random() < 0.3:
                g = MatrixGate([qc.qubits[a], qc.qubits[b]], unitary_group.rvs(4, random_state=rng))
        else:
            g = {"cx": CX, "cz": CZ, "iswap": ISWAP}[kind](qc.qubits[a], qc.qubits[b])
        qc.append(g)
    return qc


@pytest.mark.parametrize("edges", [line(7), ring(6), grid(2, 3), heavy_hex(2, 3)])
@pytest.mark.parametrize("kind", ["mixed", "cx", "cz", "iswap"])
def test_unitary_is_the_input_then_the_final_placement(edges, kind):
    n = num_nodes(edges)
    rng = np.random.default_rng(n * 7 + len(kind))
    qc = random_unitary_circuit(n, 3 * n, kind, rng)
    mapping = {i: v for i, v in enumerate(chip_numbers(n))}
    out, final = run(qc, edges, mapping)
    chips = [int(v) for v in chip_numbers(n)]
    placement = [chips.index(int(final[l])) for l in range(n)]
    expected = placement_matrix(placement, n) @ circuit_unitary(qc, n)
    assert phase_free_distance(circuit_unitary(out, n), expected) < 1e-9
    two = {g.name for g in out if len(g.on_qubits) == 2}
    if kind in ("cz", "iswap"):
        assert two == {kind}
    elif kind == "cx":
        assert two == {"cx"}
    assert len(out) > len(qc)  # these circuits need SWAPs


def test_repeatable_and_leaves_the_input_alone():
    edges = grid(4, 4)
    rng = np.random.default_rng(9)
    qc = named_circuit(16, random_pairs(16, 120, rng))
    before = [(g, list(g.on_qubits)) for g in qc]
    mapping = {i: v for i, v in enumerate(chip_numbers(16))}
    out1, final1 = run(qc, edges, mapping)
    out2, final2 = run(qc, edges, mapping)
    assert [(g.name, [q.index() for q in g.on_qubits]) for g in out1] == \
           [(g.name, [q.index() for q in g.on_qubits]) for g in out2]
    assert final1 == final2
    assert [(g, list(g.on_qubits)) for g in qc] == before
    ids = {id(g) for g in qc}
    assert not any(id(g) in ids for g in out1)


@pytest.mark.parametrize("build, names", [
    (lambda qc: None, []),
    (lambda qc: qc.rz(0.5, 1), ["rz"]),
    (lambda qc: qc.cx(0, 2), ["cx"] * 4),  # one SWAP as three cx, then the gate
])
def test_tiny_circuits(build, names):
    qc = QuantumCircuit(3)
    build(qc)
    out, final = run(qc, line(3), {i: np.int64(i) for i in range(3)})
    assert [g.name for g in out] == names


def bad_call(change):
    qc = QuantumCircuit(3)
    qc.cx(0, 2)
    kw = dict(circuit=qc, subgraph=adjacency(line(3)), logical_to_physical_first_mapping={0: 4, 1: 5, 2: 6},
              physical_qubit_fidelity=None)
    change(kw)
    return routing(**kw)


@pytest.mark.parametrize("change, error, match", [
    (lambda kw: kw.update(circuit=list(kw["circuit"])), TypeError, "QuantumCircuit"),
    (lambda kw: kw.update(subgraph=adjacency(line(3))[:2]), ValueError, "square"),
    (lambda kw: kw.update(subgraph=adjacency(line(4))), ValueError, "has 4 qubits"),
    (lambda kw: kw.update(subgraph=np.triu(adjacency(line(3)))), ValueError, "symmetric"),
    (lambda kw: kw.update(subgraph=[[0, 1, 0], [1, 0, 1], [0, 1, 0]]), TypeError, "NumPy array"),
    (lambda kw: kw.update(logical_to_physical_first_mapping={0: 4, 1: 5, 3: 6}), ValueError, "keys 0..2"),
    (lambda kw: kw.update(logical_to_physical_first_mapping={0: 4, 1: 5}), ValueError, "keys 0..2"),
    (lambda kw: kw.update(logical_to_physical_first_mapping={0: 4, 1: 5, 2: 4}), ValueError, "two logical"),
    (lambda kw: kw.update(logical_to_physical_first_mapping={0: 4, 1: 5.0, 2: 6}), TypeError, "integers"),
    (lambda kw: kw.update(logical_to_physical_first_mapping=[4, 5, 6]), TypeError, "dict"),
    (lambda kw: kw.update(physical_qubit_fidelity=0.9), TypeError, "list"),
    (lambda kw: kw.update(subgraph=adjacency([(0, 1)] + [(2, 2)])), ValueError, "does not connect"),
    (lambda kw: kw["circuit"].append(MatrixGate(kw["circuit"].qubits, np.eye(8))), ValueError, "3 qubits"),
])
def test_bad_input(change, error, match):
    with pytest.raises(error, match=match):
        bad_call(change)


def test_fidelity_list_is_accepted():
    out, final = bad_call(lambda kw: kw.update(physical_qubit_fidelity=[0.9, 0.8, 0.99]))
    assert {int(v) for v in final.values()} == {4, 5, 6}
