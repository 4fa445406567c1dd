"""The SABRE router class and its cost function."""

from collections import deque

import networkx as nx
import numpy as np
import pytest

from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.first_mapping.initial_placer import get_distance_matrix
from Velqor.circuit.decompose.routing import heuristic as hm
from Velqor.circuit.decompose.routing.sabre import SABRE
from Velqor.gate.bit import QuantumRegister
from Velqor.gate.double_gate import CX, SWAP
from Velqor.gate.matrix_gate import MatrixGate

from routing_helpers import (CHIPS, coupling_graph, cx_gates, line, num_nodes,
                             per_qubit_order, random_pairs, router_inputs)


# ---- a slow reference written from the router's description -----------------

def ref_extended(F, dag):
    E = []
    for node in F:
        for s in dag.successors(node):
            E.append(s)
            if len(E) <= 20:
                E.append(s)
    return E


def ref_distance(node, D, M):
    g = node[0]
    return D[M[g.control_qubit], M[g.target_qubit]]


def ref_simulate_swap(M, swap):
    new = dict(M)
    a, b = swap.control_qubit.index(), swap.target_qubit.index()
    for l, p in M.items():
        if p == a:
            new[l] = b
        elif p == b:
            new[l] = a
    return new


def ref_heuristic(F, dag, M, D, swap, decay):
    E = ref_extended(F, dag)
    q = swap.on_qubits
    max_decay = decay[q[0]]
    if decay[q[1]] > max_decay:
        max_decay = decay[q[1]]
    f, e, benefit = 0, 0, 0.0
    M2 = ref_simulate_swap(M, swap)
    for node in F:
        f += ref_distance(node, D, M)
    for node in E:
        e += ref_distance(node, D, M)
        benefit += e - ref_distance(node, D, M2)
    f = f / len(F)
    norm = benefit / len(E) if E else 0
    e = 0 if not E else 0.5 * (e / len(E))
    return max_decay * (f + e) + benefit * norm


def ref_exchange(M, a, b):
    new = dict(M)
    new[a], new[b] = M.get(b), M.get(a)
    return new


def ref_bfs_path(cg, a, b):
    parent, queue = {a: a}, deque([a])
    while queue and b not in parent:
        p = queue.popleft()
        for q in cg.neighbors(p):
            if q not in parent:
                parent[q] = p
                queue.append(q)
    path = [b]
    while path[-1] != a:
        path.append(parent[path[-1]])
    return path[::-1]


def ref_sabre(front, M, dag, cg, D):
    """The router as described, with admission by executed predecessors and
    the shortest-path release after 10 * (chip size) fruitless SWAP rounds.
    Returns the output as gate objects and ("swap", i, j) index pairs."""
    front, M = list(front), dict(M)
    remaining, seen, queue = {}, set(front), deque(front)
    while queue:
        node = queue.popleft()
        for s in dag.successors(node):
            remaining[s] = remaining.get(s, 0) + 1
            if s not in seen:
                seen.add(s)
                queue.append(s)
    admitted, out = set(front), []
    decay = [0.001] * len(M)
    stalled, limit = 0, 10 * cg.number_of_nodes()

    def swap(a, b):
        nonlocal M
        out.append(("swap", a.index(), b.index()))
        M = ref_exchange(M, a, b)

    while front:
        ready = [n for n in front if cg.has_edge(M.get(n[0].on_qubits[0]), M.get(n[0].on_qubits[1]))]
        if ready:
            decay = [0.001] * len(M)
            for node in ready:
                front.remove(node)
                out.append(node[0])
                for s in dag.successors(node):
                    remaining[s] -= 1
                    if remaining[s] == 0 and s not in admitted:
                        admitted.add(s)
                        front.append(s)
            stalled = 0
            continue
        if stalled >= limit:
            g = front[0][0]
            path = ref_bfs_path(cg, M[g.control_qubit], M[g.target_qubit])
            for i in range(1, len(path) - 1):
                at = {p: l for l, p in reversed(list(M.items()))}
                swap(at[path[i - 1]], at[path[i]])
            decay = [0.001] * len(M)
            stalled = 0
            continue
        for node in list(front):
            keys, values = list(M), list(M.values())
            cands = []
            for side in (node[0].control_qubit, node[0].target_qubit):
                cands += [SWAP(side, keys[values.index(p)]) for p in cg.neighbors(M[side])]
            scores = [ref_heuristic(front, dag, ref_exchange(M, *c.on_qubits), D, c, decay) for c in cands]
            chosen = cands[scores.index(min(scores))]
            swap(*chosen.on_qubits)
            for q in chosen.on_qubits:
                decay[q.index()] += 0.001
        stalled += 1
    return out, M


def as_comparable(out):
    return [g if isinstance(g, tuple) else ("swap", *(q.index() for q in g.on_qubits)) if g.name == "swap" else g
            for g in out]


def random_case(edges, m, seed, isolated=False):
    """Random cx gates on a chip with a random complete mapping; with
    `isolated`, the last gate is the only one on the chip's last two qubits."""
    rng = np.random.default_rng(seed)
    n = num_nodes(edges)
    reg = QuantumRegister(n)
    pairs = random_pairs(n - 2, m, rng) + [(n - 2, n - 1)] if isolated else random_pairs(n, m, rng)
    gates = cx_gates(reg, pairs)
    perm = rng.permutation(n)
    mapping = {reg[i]: int(perm[i]) for i in range(n)}
    cg = coupling_graph(edges)
    return reg, gates, mapping, cg, get_distance_matrix(cg)


# ---- the cost function ----------------------------------------------------------

def chain_dag(reg, successors):
    """One front gate g on (0, 1) with the given number of successors."""
    g = CX(reg[0], reg[1])
    dag = nx.DiGraph()
    dag.add_node((g, 0))
    succ = [(CX(reg[0], reg[2 + i % 3]), i + 1) for i in range(successors)]
    for s in succ:
        dag.add_edge((g, 0), s)
    return [(g, 0)], dag, succ


def test_worked_example_scores_8_008():
    reg = QuantumRegister(6)
    g, s = CX(reg[0], reg[1]), CX(reg[2], reg[3])
    dag = nx.DiGraph()
    dag.add_edge((g, 0), (s, 1))
    D = np.zeros((6, 6))
    # g: physical 0-3 at distance 3; s: physical 4-5 at 2 now, 4-1 at 1 after the
    # simulated exchange of the physical numbers 5 and 1 (the SWAP's qubit indices)
    D[0, 3], D[4, 5], D[4, 1] = 3, 2, 1
    M = {reg[0]: 0, reg[1]: 3, reg[2]: 4, reg[3]: 5}
    args = ([(g, 0)], dag, M, D, SWAP(reg[5], reg[1]), [0.0, 0.002, 0.0, 0.0, 0.0, 0.001])
    assert hm.heuristic_function(*args) == pytest.approx(8.008, abs=1e-12) == ref_heuristic(*args)


@pytest.mark.parametrize("successors, length", [(0, 0), (1, 2), (10, 20), (11, 21), (30, 40)])
def test_extended_list_length(successors, length):
    front, dag, succ = chain_dag(QuantumRegister(5), successors)
    E = hm._create_extended_successor_set(front, dag)
    assert len(E) == length
    assert E[:2] == succ[:1] * 2 if successors else E == []


@pytest.mark.parametrize("mapping, pair, expected", [
    ({0: 0, 1: 1, 2: 2}, (1, 2), {0: 0, 1: 2, 2: 1}),
    ({0: 0, 1: 1}, (1, 5), {0: 0, 1: 5}),
    ({0: 0, 1: 1, 2: 2}, (1, 1), {0: 0, 1: 1, 2: 2}),
    ({0: 7, 1: 8}, (1, 2), {0: 7, 1: 8}),
])
def test_simulate_swap(mapping, pair, expected):
    reg = QuantumRegister(9)
    given = {reg[k]: v for k, v in mapping.items()}
    before = dict(given)
    new = hm.simulate_swap(given, SWAP(reg[pair[0]], reg[pair[1]]))
    assert new == {reg[k]: v for k, v in expected.items()} and list(new) == list(given)
    assert given == before and new is not given


def test_empty_extended_list_scores_front_layer_only():
    reg = QuantumRegister(4)
    g1, g2 = CX(reg[0], reg[1]), CX(reg[2], reg[3])
    dag = nx.DiGraph([((g1, 0), (g2, 9))])
    D = np.arange(16.0).reshape(4, 4)
    M = {q: i for i, q in enumerate(reg)}
    h = hm.heuristic_function([(g2, 9)], dag, M, D, SWAP(reg[0], reg[1]), [0.003, 0.003, 0.0, 0.0])
    assert h == 0.003 * D[2, 3]


def test_missing_mapping_entry_is_a_key_error():
    reg = QuantumRegister(3)
    front, dag, _ = chain_dag(reg, 1)
    with pytest.raises(KeyError) as err:
        hm.heuristic_function(front, dag, {reg[0]: 0}, np.zeros((3, 3)), SWAP(reg[0], reg[1]), [0.001] * 3)
    assert err.value.args == (reg[1],)


@pytest.mark.parametrize("call", [
    lambda f, dag, M, D, s, d: hm.heuristic_function(tuple(f), dag, M, D, s, d),
    lambda f, dag, M, D, s, d: hm.heuristic_function(f, dag, list(M.items()), D, s, d),
    lambda f, dag, M, D, s, d: hm.heuristic_function(f, dag, M, D, s, tuple(d)),
    lambda f, dag, M, D, s, d: hm._calculate_distance(list(f[0]), D, M),
    lambda f, dag, M, D, s, d: hm.simulate_swap(None, s),
])
def test_exact_types(call):
    reg = QuantumRegister(3)
    front, dag, _ = chain_dag(reg, 1)
    with pytest.raises(TypeError):
        call(front, dag, {q: i for i, q in enumerate(reg)}, np.ones((3, 3)), SWAP(reg[0], reg[1]), [0.001] * 3)


def test_empty_front_layer_divides_by_zero():
    reg = QuantumRegister(2)
    with pytest.raises(ZeroDivisionError):
        hm.heuristic_function([], nx.DiGraph(), {reg[0]: 0, reg[1]: 1}, np.ones((2, 2)), SWAP(reg[0], reg[1]), [0.1, 0.1])


@pytest.mark.parametrize("seed", range(6))
def test_cost_function_matches_reference(seed):
    edges = CHIPS["grid3x4"]
    reg, gates, mapping, cg, D = random_case(edges, 25, seed)
    front, dag = router_inputs(gates)
    rng = np.random.default_rng(seed)
    decay = list(rng.choice([0.001, 0.002, 0.003], size=len(reg)))
    for a, b in edges[:8]:
        swap = SWAP(reg[a], reg[b])
        assert hm.heuristic_function(front, dag, mapping, D, swap, decay) == ref_heuristic(front, dag, mapping, D, swap, decay)


# ---- the router ----------------------------------------------------------------

def module_run(edges, gates, mapping, num_qubits=None):
    cg = coupling_graph(edges)
    D = get_distance_matrix(cg)
    front, dag = router_inputs(gates)
    router = SABRE(D, cg, num_qubits or len(mapping))
    return router, front, dag, router.execute_sabre_algorithm(front, mapping, dag)


def test_admission_waits_for_every_predecessor():
    reg = QuantumRegister(5)
    gates = cx_gates(reg, [(0, 1), (3, 4), (4, 1), (4, 3)])
    mapping = {q: i for i, q in enumerate(reg)}
    router, front, dag, (out, final) = module_run([(0, 1), (3, 4), (4, 1), (2, 3)], gates, mapping)
    assert list(out) == [gates[1], gates[0], gates[2], gates[3]]
    assert final is mapping and front == []


def test_no_swap_returns_the_given_mapping_and_empty_front_gives_empty_circuit():
    reg = QuantumRegister(3)
    mapping = {q: i for i, q in enumerate(reg)}
    router = SABRE(np.zeros((3, 3)), coupling_graph(line(3)), 3)
    out, final = router.execute_sabre_algorithm([], mapping, nx.DiGraph())
    assert final is mapping and len(out) == 0 and out.num_qubits == 3


def test_two_front_gates_get_one_swap_each_and_control_side_wins_ties():
    # line 0-1-2-3-4-5: gates (0, 2) and (3, 5), each a tie between moving its
    # control and moving its target
    reg = QuantumRegister(6)
    gates = cx_gates(reg, [(0, 2), (3, 5)])
    mapping = {q: i for i, q in enumerate(reg)}
    before = dict(mapping)
    router = SABRE(get_distance_matrix(coupling_graph(line(6))), coupling_graph(line(6)), 6)
    front = [(gates[0], 0), (gates[1], 1)]
    dag = nx.DiGraph()
    dag.add_nodes_from(front)
    out, final = router.execute_sabre_algorithm(front, mapping, dag)
    assert as_comparable(out) == [("swap", 0, 1), ("swap", 3, 4), gates[0], gates[1]]
    assert mapping == before and final is not mapping and list(final) == list(mapping)
    assert [final[q] for q in reg] == [1, 0, 2, 4, 3, 5]
    assert router.rewiring_correctness(out, mapping) == {}


@pytest.mark.parametrize("chip, m, seed", [("line12", 10, 0), ("ring9", 12, 1), ("grid3x4", 14, 2),
                                           ("line12", 8, 3), ("grid3x4", 12, 4), ("ring9", 9, 5)])
def test_router_matches_reference(chip, m, seed):
    edges = CHIPS[chip]
    reg, gates, mapping, cg, D = random_case(edges, m, seed)
    front, dag = router_inputs(gates)
    expected, expected_map = ref_sabre(front, mapping, dag, cg, D)
    out, final = SABRE(D, cg, len(reg)).execute_sabre_algorithm(list(front), mapping, dag)
    assert as_comparable(out) == expected
    assert final == expected_map


@pytest.mark.parametrize("chip", sorted(CHIPS))
@pytest.mark.parametrize("seed", range(3))
def test_random_circuits_route_completely(chip, seed):
    edges = CHIPS[chip]
    reg, gates, mapping, cg, D = random_case(edges, 30, seed + 10, isolated=True)
    # the isolated gate is no node of the dependency graph
    front, dag = router_inputs(gates)
    router = SABRE(D, cg, len(reg))
    out, final = router.execute_sabre_algorithm(front, mapping, dag)
    assert router.rewiring_correctness(out, mapping) == {}
    routed = [g for g in out if g.name != "swap"]
    nodes = {id(node[0]) for node in dag.nodes}
    assert len(routed) == len(nodes) == len({id(g) for g in routed}) and {id(g) for g in routed} == nodes
    in_dag = [g for g in gates if id(g) in nodes]
    assert per_qubit_order(routed, id) == per_qubit_order(in_dag, id)
    assert sorted(final.values()) == sorted(mapping.values())


def test_decay_helpers():
    reg = QuantumRegister(4)
    mapping = {q: i for i, q in enumerate(reg)}
    decay = SABRE._initialize_decay_parameter(mapping)
    assert decay == [0.001] * 4
    same = SABRE._update_decay_parameter(SWAP(reg[1], reg[3]), decay)
    assert same is decay and decay == [0.001, 0.002, 0.001, 0.002]


def test_first_minimum_and_mapping_exchange():
    reg = QuantumRegister(3)
    a, b, c = SWAP(reg[0], reg[1]), SWAP(reg[1], reg[2]), SWAP(reg[0], reg[2])
    assert SABRE._find_min_score_swap_gate({a: 2.0, b: 1.0, c: 1.0}, [a, b, c]) is b
    mapping = {q: i for i, q in enumerate(reg)}
    new = SABRE._update_initial_mapping(c, mapping)
    assert new == {reg[0]: 2, reg[1]: 1, reg[2]: 0} and mapping[reg[0]] == 0


def test_neighbour_helpers():
    reg = QuantumRegister(4)
    router = SABRE(np.zeros((4, 4)), coupling_graph(line(4)), 4)
    mapping = {reg[0]: 2, reg[1]: 0, reg[2]: 1, reg[3]: 3}
    assert router._get_qubit_neighbours(reg[0], reg[1], mapping) == ([reg[2], reg[3]], [reg[2]])
    assert SABRE._get_physical_qubit(reg[0], QuantumRegister(9)[8], mapping) == (2, None)
    with pytest.raises(TypeError):
        router._get_physical_qubit_neighbours(np.int64(1), 2)
    assert router._is_gate_executable(CX(reg[0], reg[2]), mapping)
    assert not router._is_gate_executable(CX(reg[1], reg[3]), mapping)
    g0, g1 = CX(reg[0], reg[1]), CX(reg[2], reg[3])
    assert SABRE._is_dependent_on_successors((CX(reg[1], reg[2]), 5), [(g1, 1)])
    assert not SABRE._is_dependent_on_successors((g0, 0), [(g1, 1)])


def test_rewiring_correctness_and_count():
    reg = QuantumRegister(3)
    router = SABRE(np.zeros((3, 3)), coupling_graph(line(3)), 3)
    mapping = {q: i for i, q in enumerate(reg)}
    far = CX(reg[2], reg[0])
    assert router.rewiring_correctness([CX(reg[0], reg[1]), far], mapping) == {far: (2, 0)}
    # a lower-case swap is followed by the replay
    assert router.rewiring_correctness([SWAP(reg[0], reg[1]), CX(reg[0], reg[2])], mapping) == {}
    assert mapping == {q: i for i, q in enumerate(reg)}
    qc = QuantumCircuit(3)
    for name in ("CNOT", "SWAP", "rz", "swap", "cx"):
        qc.append(MatrixGate([reg[0], reg[1]], np.eye(4), name=name))
    assert SABRE.cnot_count(qc) == 2 + 3 + 1 + 1 + 1
    assert SABRE.cnot_count(QuantumCircuit(1)) == 0 and router.rewiring_correctness([], mapping) == {}


@pytest.mark.parametrize("mutate, error", [
    (lambda m, reg: m.pop(reg[1]), KeyError),
    (lambda m, reg: m.__setitem__(reg[1], 1.0), TypeError),
    (lambda m, reg: m.__setitem__(reg[1], np.int64(1)), TypeError),
    (lambda m, reg: m.__setitem__(reg[1], 0), ValueError),
])
def test_bad_mappings(mutate, error):
    reg = QuantumRegister(4)
    gates = cx_gates(reg, [(0, 1), (1, 3), (2, 3)])
    mapping = {q: i for i, q in enumerate(reg)}
    mutate(mapping, reg)
    with pytest.raises(error):
        module_run(line(4), gates, mapping)


def test_disconnected_chip_and_bad_types():
    reg = QuantumRegister(4)
    gates = cx_gates(reg, [(0, 1), (0, 3)])
    mapping = {q: i for i, q in enumerate(reg)}
    with pytest.raises(ValueError, match="does not connect"):
        module_run([(0, 1), (2, 3)], gates, mapping)
    router = SABRE(np.zeros((4, 4)), coupling_graph(line(4)), 4)
    with pytest.raises(TypeError):
        router.execute_sabre_algorithm((), mapping, nx.DiGraph())
    with pytest.raises(TypeError):
        SABRE(np.zeros((4, 4)), coupling_graph(line(4)), 4.0)


@pytest.mark.parametrize("distances, pairs, placed, match", [
    (np.zeros((2, 2)), [(0, 3)], [0, 1, 2, 3], "out of bounds for the distance matrix"),
    (None, [(5, 3)], [5, 1, 2, 3], "list index out of range"),  # qubit 5's decay entry: a list of four
])
def test_tables_too_short_for_a_qubit(distances, pairs, placed, match):
    reg = QuantumRegister(6)
    front, dag = router_inputs(cx_gates(reg, pairs))
    cg = coupling_graph(line(4))
    router = SABRE(get_distance_matrix(cg) if distances is None else distances, cg, 4)
    with pytest.raises(IndexError, match=match):
        router.execute_sabre_algorithm(front, {reg[l]: p for p, l in enumerate(placed)}, dag)


def test_one_gate_and_narrow_mapping():
    reg = QuantumRegister(5)
    g = CX(reg[0], reg[1])
    dag = nx.DiGraph()
    dag.add_node((g, 0))
    mapping = {reg[0]: 0, reg[1]: 2, reg[2]: 1, reg[3]: 3}
    router = SABRE(get_distance_matrix(coupling_graph(line(5))), coupling_graph(line(5)), 5)
    out, final = router.execute_sabre_algorithm([(g, 0)], mapping, dag)
    assert router.rewiring_correctness(out, mapping) == {} and out[-1] is g
    # a neighbour that holds no logical qubit cannot be exchanged with
    node = (CX(reg[0], reg[1]), 0)
    dag.add_node(node)
    front = [node]
    with pytest.raises(ValueError, match="holds no logical qubit"):
        router.execute_sabre_algorithm(front, {reg[0]: 0, reg[1]: 4, reg[2]: 1, reg[3]: 2}, dag)
    assert front == [node]
