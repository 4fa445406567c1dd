"""The first mapping and the router's inputs: dependency graph, front layer, distances, random mapping."""

import random

import networkx as nx
import numpy as np
import pytest

from Velqor.circuit.decompose.first_mapping import initial_placer as ip
from Velqor.circuit.quantum_circuit import QuantumCircuit
from Velqor.gate.bit import QuantumRegister
from Velqor.gate.double_gate import CX, SWAP
from Velqor.gate.single_gate import H


def circuit(n, pairs):
    qc = QuantumCircuit(n)
    for c, t in pairs:
        qc.cx(c, t)
    return qc


def nodes(qc, positions):
    return [(qc[i], i) for i in positions]


# ---- first mapping -----------------------------------------------------------------


@pytest.mark.parametrize(
    "qubits, mapping",
    [([], {}), ([5, 3, 9], {0: 5, 1: 3, 2: 9}), ([4, 4], {0: 4, 1: 4}), ([np.int64(7)], {0: np.int64(7)})],
)
def test_first_mapping(qubits, mapping):
    got = ip.first_mapping(qubits)
    assert got == mapping and list(got) == list(range(len(qubits)))
    assert all(got[i] is q for i, q in enumerate(qubits))


@pytest.mark.parametrize("bad", [(1, 2), np.array([1, 2]), type("L", (list,), {})([1]), None])
def test_first_mapping_takes_exactly_a_list(bad):
    with pytest.raises(TypeError):
        ip.first_mapping(bad)


# ---- dependency graph and front layer -----------------------------------------------


# (qubit pairs of the gates, node order, edges, front layer) by gate position
DAG_EXAMPLES = [
    ("two pairs", [(0, 1), (2, 3), (2, 3), (0, 1)], [1, 2, 0, 3], [(1, 2), (0, 3)], [1, 0]),
    ("join", [(0, 1), (2, 3), (1, 2)], [0, 2, 1], [(0, 2), (1, 2)], [0, 1]),
    ("one pair three times", [(0, 1), (1, 0), (0, 1)], [0, 1, 2], [(0, 1), (1, 2)], [0]),
    ("isolated gate", [(0, 1), (2, 3), (1, 0)], [0, 2, 1], [(0, 2)], [0, 1]),
    ("one gate", [(0, 1)], [0], [], [0]),
    ("no gate", [], [], [], []),
]


@pytest.mark.parametrize("name, pairs, order, edges, front", DAG_EXAMPLES, ids=[e[0] for e in DAG_EXAMPLES])
def test_dependency_graph_examples(name, pairs, order, edges, front):
    qc = circuit(4, pairs)
    got_front, dag = ip.preprocess_input_circuit(qc)
    assert type(dag) is nx.DiGraph
    assert list(dag.nodes) == nodes(qc, order)
    assert sorted((a[1], b[1]) for a, b in dag.edges) == sorted(edges)
    assert all(a[0] is qc[a[1]] and b[0] is qc[b[1]] for a, b in dag.edges)
    assert type(got_front) is list and got_front == nodes(qc, front)
    assert all(not data for _, data in dag.nodes(data=True))


def test_every_gate_reaches_the_graph_once_in_dependency_order():
    rng = np.random.default_rng(5)
    pairs = [tuple(int(q) for q in rng.choice(6, 2, replace=False)) for _ in range(60)]
    qc = circuit(6, pairs)
    front, dag = ip.preprocess_input_circuit(qc)
    assert sorted(i for _, i in dag.nodes) == list(range(60))
    assert nx.is_directed_acyclic_graph(dag)
    assert all(a[1] < b[1] for a, b in dag.edges)
    assert front == [n for n in dag.nodes if dag.in_degree(n) == 0]


def slow_dag_mapping(instructions):
    """The table by scanning every earlier gate for each qubit of each gate."""
    table = {}
    for i, gate in enumerate(instructions):
        for q in (gate.control_qubit, gate.target_qubit):
            for j in range(i):
                prev = instructions[j]
                if q in {prev.control_qubit, prev.target_qubit}:
                    table[(q, i, gate)] = (j, prev)
    return table


@pytest.mark.parametrize("seed", range(4))
def test_dependency_table_agrees_with_a_scan_of_earlier_gates(seed):
    rng = np.random.default_rng(seed)
    n = int(rng.integers(2, 9))
    qc = circuit(n, [tuple(int(q) for q in rng.choice(n, 2, replace=False)) for _ in range(80)])
    got = ip._get_dag_mapping(list(qc))
    expected = slow_dag_mapping(list(qc))
    assert list(got.items()) == list(expected.items())
    assert all(k[0] is (k[2].control_qubit if k[0] == k[2].control_qubit else k[2].target_qubit) for k in got)


def test_dependency_table_of_three_gates_on_one_pair():
    qc = circuit(2, [(0, 1), (0, 1), (0, 1)])
    g0, g1, g2 = qc
    q0, q1 = qc.qubits
    assert list(ip._get_dag_mapping(list(qc)).items()) == [
        ((q0, 1, g1), (0, g0)),
        ((q1, 1, g1), (0, g0)),
        ((q0, 2, g2), (1, g1)),
        ((q1, 2, g2), (1, g1)),
    ]


def test_qubits_are_matched_by_equality_not_identity():
    # two registers whose qubits compare equal by index
    a, b = QuantumRegister(2), QuantumRegister(2)
    gates = [CX(a[0], a[1]), CX(b[1], b[0])]
    assert list(ip._get_dag_mapping(gates).values()) == [(0, gates[0]), (0, gates[0])]


def test_a_gate_without_two_qubits_ends_the_call():
    qc = circuit(2, [(0, 1)])
    qc.append(H(qc.qubits[0]))
    with pytest.raises(AttributeError):
        ip.preprocess_input_circuit(qc)


@pytest.mark.parametrize(
    "fn, bad",
    [(ip._get_dag_mapping, (CX(0, 1),)), (ip._get_dag_mapping, None), (ip._create_dag, []), (ip._create_dag, None)],
)
def test_helpers_take_exact_types(fn, bad):
    with pytest.raises(TypeError):
        fn(bad)


def test_replaced_helpers_are_called_and_build_the_same_graph(monkeypatch):
    rng = np.random.default_rng(9)
    qc = circuit(5, [tuple(int(q) for q in rng.choice(5, 2, replace=False)) for _ in range(40)])
    qc.cx(5 - 1, 5 - 1)  # one gate whose two qubits are the same qubit
    own_front, own_dag = ip.preprocess_input_circuit(qc)
    calls = []
    for name in ("_get_dag_mapping", "_create_dag", "_initialize_front_layer"):
        own = getattr(ip, name)
        monkeypatch.setattr(ip, name, lambda arg, own=own, name=name: calls.append(name) or own(arg))
    front, dag = ip.preprocess_input_circuit(qc)
    assert calls == ["_get_dag_mapping", "_create_dag", "_initialize_front_layer"]
    assert front == own_front
    assert list(dag.nodes) == list(own_dag.nodes) and list(dag.edges) == list(own_dag.edges)
    assert [list(dag.successors(n)) for n in dag] == [list(own_dag.successors(n)) for n in own_dag]


@pytest.mark.parametrize("enabled", [True, False])
def test_garbage_collector_state_is_kept(enabled):
    import gc

    was = gc.isenabled()
    try:
        gc.enable() if enabled else gc.disable()
        ip.preprocess_input_circuit(circuit(3, [(0, 1), (1, 2)]))
        ip._create_dag(ip._get_dag_mapping(list(circuit(2, [(0, 1), (0, 1)]))))
        assert gc.isenabled() is enabled
    finally:
        gc.enable() if was else gc.disable()


# ---- distances ------------------------------------------------------------------------


def test_distance_matrix_of_a_path_and_of_two_components():
    np.testing.assert_array_equal(ip.get_distance_matrix(nx.path_graph(3)), [[0, 1, 2], [1, 0, 1], [2, 1, 0]])
    d = ip.get_distance_matrix(nx.Graph([(0, 1), (2, 3)]))
    assert d.dtype == np.float64
    assert np.isinf(d[0, 2]) and np.isinf(d[3, 1]) and d[2, 3] == 1


@pytest.mark.parametrize(
    "graph",
    [
        nx.Graph([(3, 1), (1, 0), (0, 2), (2, 2)]),  # node order is insertion order, a self-loop
        nx.grid_2d_graph(3, 4),
        nx.DiGraph([(0, 1), (1, 2), (2, 0), (3, 0)]),
        nx.Graph([(0, 1, {"weight": 2.5}), (1, 2, {"weight": 1})]),
        nx.MultiGraph([(0, 1), (0, 1), (1, 2)]),
        nx.gnm_random_graph(30, 40, seed=3),
    ],
)
def test_distance_matrix_matches_floyd_warshall(graph):
    got = ip.get_distance_matrix(graph)
    np.testing.assert_array_equal(got, nx.floyd_warshall_numpy(graph))
    assert got.dtype == np.float64


# ---- random initial mapping ----------------------------------------------------------


@pytest.mark.parametrize("width, nodes_, entries", [(3, 5, 3), (5, 3, 3), (4, 4, 4)])
def test_initial_mapping_sizes(width, nodes_, entries):
    mapping = ip.get_initial_mapping(QuantumCircuit(width), nx.path_graph(nodes_))
    assert [q.index() for q in mapping] == list(range(entries))
    assert len(set(mapping.values())) == entries and set(mapping.values()) <= set(range(nodes_))


@pytest.mark.parametrize("seed", [0, 1, 42])
def test_initial_mapping_follows_random_shuffle(seed):
    graph = nx.Graph([(4, 2), (2, 0), (0, 1), (1, 3), (3, 5)])
    random.seed(seed)
    mapping = ip.get_initial_mapping(QuantumCircuit(6), graph)
    random.seed(seed)
    expected = list(graph.nodes())
    random.shuffle(expected)
    assert list(mapping.values()) == expected
    random.seed(seed)
    assert list(ip.get_initial_mapping(QuantumCircuit(6), graph).values()) == expected


def test_router_inputs_fit_together():
    # the pieces a router consumes: a full mapping, distances by physical number, the front layer
    graph = nx.path_graph(4)
    qc = QuantumCircuit(4)
    for c, t in [(0, 3), (1, 2), (3, 1)]:
        qc.append(SWAP(qc.qubits[c], qc.qubits[t]))
    front, dag = ip.preprocess_input_circuit(qc)
    distance = ip.get_distance_matrix(graph)
    mapping = ip.get_initial_mapping(qc, graph)
    assert sorted(mapping.values()) == [0, 1, 2, 3]
    assert [distance[mapping[g.control_qubit], mapping[g.target_qubit]] >= 1 for g, _ in front] == [True, True]
    assert len(dag) == len(qc)
