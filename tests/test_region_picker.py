"""Chip topology validation and the choice of a connected qubit region."""

import random

import numpy as np
import pytest

from Velqor.circuit.decompose import first_mapping as package
from Velqor.circuit.decompose.first_mapping import qubit_region_picker as qrp
from Velqor.circuit.decompose.first_mapping.qubit_region_picker import physical_qubit_selection


def grid(rows, cols, dtype=int):
    n = rows * cols
    m = np.zeros((n, n), dtype=dtype)
    for r in range(rows):
        for c in range(cols):
            q = r * cols + c
            if c + 1 < cols:
                m[q, q + 1] = m[q + 1, q] = 1
            if r + 1 < rows:
                m[q, q + cols] = m[q + cols, q] = 1
    return m


def from_edges(n, edges):
    m = np.zeros((n, n), dtype=int)
    for a, b in edges:
        m[a, b] = m[b, a] = 1
    return m


def neighbour_table(m):
    return {q: set(np.nonzero(m[q] == 1)[0].astype(np.int64)) for q in range(len(m))}


RING6 = [[i, (i + 1) % 6] for i in range(6)]
STAR = [[0, 1], [0, 2], [0, 3], [1, 4]]
SIX = [[0, 1], [0, 3], [1, 2], [1, 5], [2, 5], [4, 1], [5, 3]]


class ListOfEdges(list):
    pass


# ---- slow references: a plain reading of the growth and the selection --------------


def ref_criteria(cd, region, c):
    nc = cd[c]
    return len(nc), len(region & nc), sum(1 for s in region if cd[s] & nc)


def ref_search(cd, k, start, fidelity=None):
    region, edges = {start}, 0
    while len(region) < k:
        frontier = sorted(set().union(*(cd[s] for s in region)) - region)
        records = [(c, ref_criteria(cd, region, c)) for c in frontier]
        stages = [lambda r: r[1][1], lambda r: r[1][2]]
        if fidelity is not None:
            stages.append(lambda r: fidelity[r[0]])
        for key in stages:
            records = sorted(records, key=lambda r: -key(r))  # stable, descending
            records = [r for r in records if key(r) == key(records[0])]
            if len(records) == 1:
                break
        chosen = sorted(records, key=lambda r: -r[1][0])[0]
        region.add(chosen[0])
        edges += chosen[1][1]
    return sorted(region), edges


def ref_select(m, k, fidelity=None):
    cd = neighbour_table(m)
    if fidelity is None:
        degree = m.sum(axis=0)
        order = sorted(range(len(m)), key=lambda q: (-degree[q], -q))
        starts = [q for q in order if degree[q] == degree[order[0]]]
        results = [ref_search(cd, k, np.int64(s)) for s in starts]
        return max(results, key=lambda r: r[1])
    results = [ref_search(cd, k, np.int64(s), fidelity) for s in range(len(m))]
    return max(results, key=lambda r: (r[1], sum(fidelity[q] for q in r[0])))


def random_connected(n, extra, rng):
    edges = {tuple(sorted((q, int(rng.integers(q))))) for q in range(1, n)}
    while len(edges) < n - 1 + extra:
        a, b = rng.choice(n, 2, replace=False)
        edges.add((min(a, b), max(a, b)))
    return from_edges(n, edges)


def internal_edges(m, region):
    sub = m[np.ix_(region, region)]
    return int(np.triu(sub, 1).sum())


# ---- refusals, in their order of precedence ----------------------------------------

TOPO = "chip_topology must be a "
OK3 = grid(1, 3)
REFUSALS = [
    # parameter types come first, whatever the topology
    ((None, None), {}, TypeError, None),
    ((OK3, True), {}, TypeError, None),
    ((OK3, 2.0), {}, TypeError, None),
    ((None, np.int64(2)), {}, TypeError, None),
    ((OK3, 2, 1.0), {}, TypeError, None),
    ((OK3, 2, None, (0.5, 0.5, 0.5)), {}, TypeError, None),
    # topology as a matrix
    ((np.zeros(3, dtype=int), 1), {}, ValueError, TOPO + "square matrix."),
    ((np.zeros((2, 3), dtype=int), 1), {}, ValueError, TOPO + "square matrix."),
    ((np.zeros((2, 2, 2), dtype=int), 1), {}, ValueError, TOPO + "square matrix."),
    ((np.array(0), 1), {}, IndexError, None),
    ((grid(1, 3, float), 1), {}, ValueError, "chip_topology must be an integer matrix."),
    ((grid(1, 3, bool), 1), {}, ValueError, "chip_topology must be an integer matrix."),
    ((np.zeros((0, 0), dtype=int), 1), {}, ValueError, None),
    ((np.array([[0, 2], [2, 0]]), 1), {}, ValueError, TOPO + "binary matrix."),
    ((np.array([[0, -1], [-1, 0]]), 1), {}, ValueError, TOPO + "binary matrix."),
    ((np.array([[0, 1], [0, 0]]), 1), {}, ValueError, TOPO + "symmetric matrix."),
    ((from_edges(4, [(0, 1), (2, 3)]), 1), {}, ValueError, TOPO + "connected graph."),
    # topology as an edge list
    (([[0, 1, 2]], 1), {}, ValueError, "Each edge in chip_topology must have 2 qubits."),
    (([[0, 1.0]], 1), {}, ValueError, "All qubits in chip_topology must be integers."),
    (([[0, np.int64(1)]], 1), {}, ValueError, "All qubits in chip_topology must be integers."),
    (([[0, 1.0], [0, 1, 2]], 1), {}, ValueError, "Each edge in chip_topology must have 2 qubits."),
    (([[1, 2]], 1), {}, ValueError, "chip_topology physical qubit index must be continuous from 0."),
    (([[0, 2]], 1), {}, ValueError, "chip_topology physical qubit index must be continuous from 0."),
    (([[0, -1]], 1), {}, ValueError, "chip_topology physical qubit index must be continuous from 0."),
    (([[0, 1], [2, 3]], 1), {}, ValueError, TOPO + "connected graph."),
    (([5], 1), {}, TypeError, None),
    (([], 1), {}, ValueError, None),
    ((ListOfEdges([[0, 1]]), 1), {}, TypeError, None),
    ((ListOfEdges(), 1), {}, TypeError, None),  # refused by its type, as any list subclass
    ((None, 1), {}, ValueError, TOPO + "numpy.ndarray or a list of lists."),
    ((((0, 1), (1, 2)), 1), {}, ValueError, TOPO + "numpy.ndarray or a list of lists."),
    # topology before the qubit count
    ((np.array([[0, 1], [0, 0]]), 0), {}, ValueError, TOPO + "symmetric matrix."),
    ((OK3, 0), {}, ValueError, "logical_qubit_num must be greater than 0."),
    ((OK3, -1), {}, ValueError, "logical_qubit_num must be greater than 0."),
    ((OK3, 4), {}, ValueError, "chip_qubit_num must be greater than or equal to logical_qubit_num."),
    # the count before the fidelity list, which is never looked at then
    ((OK3, 0), {"physical_qubit_fidelity": [2.0]}, ValueError, "logical_qubit_num must be greater than 0."),
]


@pytest.mark.parametrize("args, kwargs, exc, message", REFUSALS)
def test_refusals_in_order_of_precedence(args, kwargs, exc, message, capsys):
    with pytest.raises(exc) as info:
        physical_qubit_selection(*args, **kwargs)
    if message is not None:
        assert str(info.value) == message
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize(
    "fidelity, message",
    [
        ([0.9, 0.9, 0.9], "physical_qubit_fidelity must have the same length as chip_topology."),
        ([0.9, 1.5, 0.9, 0.9], "physical_qubit_fidelity must be in the range [0, 1]."),
        ([0.9, -0.1, 0.9, 0.9], "physical_qubit_fidelity must be in the range [0, 1]."),
        ([0.9, float("nan"), 0.9, 0.9], "physical_qubit_fidelity must be in the range [0, 1]."),
    ],
)
def test_fidelity_line_is_printed_before_the_fidelity_checks(fidelity, message, capsys):
    fidelity_copy = list(fidelity)
    with pytest.raises(ValueError) as info:
        physical_qubit_selection(grid(2, 2), 2, physical_qubit_fidelity=fidelity)
    assert str(info.value) == message
    out = capsys.readouterr().out
    assert out == f"len(physical_qubit_fidelity) = {len(fidelity)}, chip_qubit_num = 4\n"
    assert fidelity[0] == fidelity_copy[0] and len(fidelity) == len(fidelity_copy)


def test_fidelities_at_both_bounds_pass(capsys):
    sub, qubits, edges = physical_qubit_selection(grid(2, 2), 2, physical_qubit_fidelity=[0.0, 1.0, 1.0, 0.0])
    assert capsys.readouterr().out == "len(physical_qubit_fidelity) = 4, chip_qubit_num = 4\n"
    assert edges == 1 and len(qubits) == 2


# ---- worked examples ---------------------------------------------------------------


def square(rows):
    return np.array(rows)


EXAMPLES = [
    ("3x3 grid", grid(3, 3), 4, [[0, 1, 1, 0], [1, 0, 0, 1], [1, 0, 0, 1], [0, 1, 1, 0]], [0, 1, 3, 4], 4),
    ("ring of six", RING6, 3, [[0, 1, 1], [1, 0, 0], [1, 0, 0]], [0, 1, 5], 2),
    ("2x3 grid", grid(2, 3), 4, [[0, 1, 1, 0], [1, 0, 0, 1], [1, 0, 0, 1], [0, 1, 1, 0]], [0, 1, 3, 4], 4),
    ("star", STAR, 4, [[0, 1, 1, 1], [1, 0, 0, 0], [1, 0, 0, 0], [1, 0, 0, 0]], [0, 1, 2, 3], 3),
    ("k = N", grid(3, 3), 9, grid(3, 3), list(range(9)), 12),
    ("k = 1", grid(3, 3), 1, [[0]], [4], 0),
    ("k = 1 on a ring", RING6, 1, [[0]], [5], 0),
    ("one qubit", np.array([[0]]), 1, [[0]], [0], 0),
    ("self-loop edge", [[0, 0]], 1, [[1]], [0], 0),
    # the loop lifts qubit 0's degree to 3, so it is the only start; it stays
    # in the subgraph but not in the edge count
    ("diagonal self-loop", square([[1, 1, 0], [1, 0, 1], [0, 1, 0]]), 2, [[1, 1], [1, 0]], [0, 1], 1),
    ("six-qubit edge list", SIX, 6, from_edges(6, SIX), list(range(6)), 7),
]


@pytest.mark.parametrize("name, chip, k, subgraph, qubits, edges", EXAMPLES, ids=[e[0] for e in EXAMPLES])
def test_worked_examples(name, chip, k, subgraph, qubits, edges):
    result = physical_qubit_selection(chip, k)
    assert type(result) is tuple and len(result) == 3
    sub, selected, graph_degree = result
    np.testing.assert_array_equal(sub, subgraph)
    assert selected == qubits and all(type(q) is np.int64 for q in selected)
    assert graph_degree == edges and type(graph_degree) is int


@pytest.mark.parametrize("dtype", [np.int8, np.uint16, np.int32, np.int64])
def test_subgraph_keeps_the_chip_dtype(dtype):
    chip = grid(3, 3, dtype)
    sub, _, _ = physical_qubit_selection(chip, 4)
    assert sub.dtype == dtype
    assert chip.dtype == dtype and chip.sum() == 24  # the caller's matrix is untouched


def test_package_reexports_the_entries():
    from Velqor.circuit.decompose.first_mapping import initial_placer

    assert package.physical_qubit_selection is qrp.physical_qubit_selection
    assert package.first_mapping is initial_placer.first_mapping


# ---- conversion, connectivity, disjoint sets -------------------------------------------


@pytest.mark.parametrize(
    "edges, matrix",
    [
        ([[0, 1], [1, 2]], [[0, 1, 0], [1, 0, 1], [0, 1, 0]]),
        ([[1, 0], [0, 1]], [[0, 1], [1, 0]]),
        ([[2, 2], [0, 1], [1, 2]], [[0, 1, 0], [1, 0, 1], [0, 1, 1]]),
    ],
)
def test_edge_list_conversion(edges, matrix):
    m = qrp._adjacency_list_to_adjacency_matrix(edges)
    assert m.dtype == np.int64
    np.testing.assert_array_equal(m, matrix)


@pytest.mark.parametrize("bad, exc", [([], ValueError), (ListOfEdges([[0, 1]]), TypeError), (((0, 1),), TypeError)])
def test_edge_list_conversion_refusals(bad, exc):
    with pytest.raises(exc):
        qrp._adjacency_list_to_adjacency_matrix(bad)


@pytest.mark.parametrize(
    "matrix, connected",
    [
        ([[0]], True),
        ([[1]], True),
        ([[0, 1], [1, 0]], True),
        ([[0, 0], [0, 0]], False),
        (from_edges(4, [(0, 1), (2, 3)]), False),
        ([[0, 0], [1, 0]], False),  # only the upper triangle is read
        ([[0, 0.5], [0.5, 0]], True),  # any non-zero entry is an edge
    ],
)
def test_connectivity(matrix, connected):
    assert qrp._is_connected_adjacency_matrix(np.array(matrix)) is connected


def test_connectivity_of_an_empty_matrix_is_an_index_error():
    with pytest.raises(IndexError):
        qrp._is_connected_adjacency_matrix(np.zeros((0, 0), dtype=int))


def test_union_find_examples():
    uf = qrp.UnionFind(4)
    assert type(uf.parent) is list and type(uf.rank) is list
    assert (uf.parent, uf.rank) == ([0, 1, 2, 3], [0, 0, 0, 0])
    uf.union(0, 1)
    assert (uf.parent, uf.rank) == ([1, 1, 2, 3], [0, 1, 0, 0])
    uf.union(2, 1)
    assert (uf.parent, uf.rank) == ([1, 1, 1, 3], [0, 1, 0, 0])
    uf.union(3, 3)
    assert (uf.parent, uf.rank) == ([1, 1, 1, 3], [0, 1, 0, 0])

    uf = qrp.UnionFind(3)
    uf.union(0, 1)
    assert (uf.parent, uf.rank) == ([1, 1, 2], [0, 1, 0])
    uf.union(1, 2)
    assert (uf.parent, uf.rank) == ([1, 1, 1], [0, 1, 0])
    assert [uf.find(x) for x in range(3)] == [1, 1, 1]


def test_union_find_compresses_paths():
    uf = qrp.UnionFind(4)
    uf.parent[:] = [1, 2, 3, 3]  # a chain 0 -> 1 -> 2 -> 3
    assert uf.find(0) == 3
    assert uf.parent == [3, 3, 3, 3]


# ---- the growth ---------------------------------------------------------------------


@pytest.mark.parametrize(
    "edges, n, region, candidate, criteria",
    [
        ([(0, 1), (1, 2), (2, 0)], 3, {0}, 1, (2, 1, 1)),  # triangle
        ([(0, 1), (1, 2), (2, 3), (3, 0)], 4, {0}, 1, (2, 1, 0)),  # square
        ([(0, 1), (1, 1)], 2, {0}, 1, (2, 1, 1)),  # a loop on the candidate counts itself
    ],
)
def test_criteria_values(edges, n, region, candidate, criteria):
    table = neighbour_table(from_edges(n, edges))
    if (1, 1) in edges:
        table[1].add(np.int64(1))
    assert qrp._criteria_for_canidate_physical_qubit_without_fidelity(table, region, candidate) == criteria


@pytest.mark.parametrize(
    "chip, k, start, region, edges",
    [
        (grid(3, 3), 4, 4, [0, 1, 3, 4], 4),
        (grid(3, 3), 9, 4, list(range(9)), 12),
        (from_edges(5, STAR), 4, 0, [0, 1, 2, 3], 3),
        (grid(3, 3), 1, 7, [7], 0),
        (grid(3, 3), 0, 7, [7], 0),
    ],
)
def test_search_examples(chip, k, start, region, edges):
    got = qrp._greedy_search_without_fidelity(neighbour_table(chip), k, np.int64(start))
    assert got == (region, edges)
    assert all(type(q) is np.int64 for q in got[0])


@pytest.mark.parametrize("seed", range(12))
def test_search_agrees_with_a_plain_reading(seed):
    rng = np.random.default_rng(seed)
    n = int(rng.integers(2, 61))
    chip = random_connected(n, int(rng.integers(0, 2 * n)), rng)
    table = neighbour_table(chip)
    for _ in range(4):
        k = int(rng.integers(1, n + 1))
        start = np.int64(rng.integers(n))
        got = qrp._greedy_search_without_fidelity(table, k, start)
        assert got == ref_search(table, k, start)
        assert internal_edges(chip, got[0]) == got[1]
        assert qrp._is_connected_adjacency_matrix(chip[np.ix_(got[0], got[0])])
    k = int(rng.integers(1, n + 1))
    sub, qubits, edges = physical_qubit_selection(chip, k)
    assert (qubits, edges) == ref_select(chip, k)
    assert internal_edges(chip, qubits) == edges
    np.testing.assert_array_equal(sub, chip[np.ix_(qubits, qubits)])


def test_search_failures():
    table = neighbour_table(from_edges(4, [(0, 1), (2, 3)]))
    with pytest.raises(IndexError):  # the start's part of the chip is too small
        qrp._greedy_search_without_fidelity(table, 3, np.int64(0))
    with pytest.raises(KeyError) as info:
        qrp._greedy_search_without_fidelity({0: {1}}, 2, 0)
    assert info.value.args == (1,)
    with pytest.raises(KeyError) as info:
        qrp._greedy_search_without_fidelity({0: {1}}, 2, 5)
    assert info.value.args == (5,)
    assert qrp._greedy_search_without_fidelity({}, 1, 5) == ([5], 0)


@pytest.mark.parametrize(
    "args",
    [
        (type("D", (dict,), {})(), 2, 0),
        ({0: {1}, 1: {0}}, 2.0, 0),
        ({0: {1}, 1: {0}}, True, 0),
    ],
)
def test_search_argument_types(args):
    with pytest.raises(TypeError):
        qrp._greedy_search_without_fidelity(*args)


def test_criteria_argument_types():
    with pytest.raises(TypeError):
        qrp._criteria_for_canidate_physical_qubit_without_fidelity({0: {1}, 1: {0}}, frozenset({0}), 1)
    with pytest.raises(TypeError):
        qrp._criteria_for_canidate_physical_qubit_without_fidelity([], {0}, 1)


# ---- starting qubits -------------------------------------------------------------------


def record_starts(monkeypatch):
    own = qrp._greedy_search_without_fidelity
    starts = []

    def search(connected_dict, logical_qubit_num, starting_physical_qubit):
        starts.append(starting_physical_qubit)
        return own(connected_dict, logical_qubit_num, starting_physical_qubit)

    monkeypatch.setattr(qrp, "_greedy_search_without_fidelity", search)
    return starts


@pytest.mark.parametrize("seed, count", [(0, 1), (1, 3), (7, 4), (11, 50)])
def test_starting_qubits_follow_random_sample(seed, count, monkeypatch):
    chip = grid(4, 4)  # degree 4: qubits 10, 9, 6, 5 in that order
    starts = record_starts(monkeypatch)
    random.seed(seed)
    result = physical_qubit_selection(chip, 5, count)
    random.seed(seed)
    expected = random.sample([np.int64(q) for q in (10, 9, 6, 5)], min(count, 4))
    assert starts == expected and all(type(q) is np.int64 for q in starts)
    monkeypatch.undo()
    random.seed(seed)
    assert physical_qubit_selection(chip, 5, count)[1:] == result[1:]


def test_without_a_count_every_maximum_degree_qubit_starts_in_descending_order(monkeypatch):
    starts = record_starts(monkeypatch)
    state = random.getstate()
    physical_qubit_selection(grid(4, 4), 5)
    assert starts == [10, 9, 6, 5]
    assert random.getstate() == state


@pytest.mark.parametrize("count", [0, -1])
def test_starting_count_zero_or_negative_is_refused(count):
    with pytest.raises(ValueError):
        physical_qubit_selection(grid(3, 3), 4, count)


def test_selection_of_more_qubits_than_the_chip_holds_is_an_index_error():
    with pytest.raises(IndexError):
        qrp._greedy_select_physical_qubits_without_fidelity(grid(2, 2), 5, None)


# ---- the module's functions are looked up by name when called ------------------------------


def test_a_disconnected_region_is_refused(monkeypatch):
    monkeypatch.setattr(qrp, "_greedy_search_without_fidelity", lambda d, k, s: ([np.int64(0), np.int64(2)], 0))
    with pytest.raises(ValueError, match=r"^subgraph must be a connected graph\.$"):
        physical_qubit_selection(grid(1, 3), 2)


@pytest.mark.parametrize(
    "returned, outcome",
    [
        ([1, 2, 3], (1, 2, 3)),
        (iter("abc"), ("a", "b", "c")),
        ((1, 2), ValueError),
        ((1, 2, 3, 4), ValueError),
    ],
)
def test_the_selection_result_is_unpacked_into_three(returned, outcome, monkeypatch):
    monkeypatch.setattr(qrp, "_greedy_select_physical_qubits_without_fidelity", lambda c, k, s: returned)
    if outcome is ValueError:
        with pytest.raises(ValueError):
            physical_qubit_selection(grid(1, 3), 2)
    else:
        assert physical_qubit_selection(grid(1, 3), 2) == outcome


def test_edge_lists_go_through_the_conversion_and_the_connectivity_test(monkeypatch):
    calls = []
    convert, connected = qrp._adjacency_list_to_adjacency_matrix, qrp._is_connected_adjacency_matrix
    monkeypatch.setattr(qrp, "_adjacency_list_to_adjacency_matrix", lambda e: calls.append("convert") or convert(e))
    monkeypatch.setattr(qrp, "_is_connected_adjacency_matrix", lambda m: calls.append("connected") or connected(m))
    physical_qubit_selection(RING6, 3)
    assert calls == ["convert", "connected", "connected"]  # the chip, then the region


def test_fidelity_path_passes_an_array_and_ignores_the_count(monkeypatch):
    seen = []
    monkeypatch.setattr(
        qrp, "_greedy_select_physical_qubits_with_fidelity", lambda c, k, f: seen.append((c, k, f)) or ("s", "q", 0)
    )
    fidelity = [0.5, 0.6, 0.7]
    assert physical_qubit_selection(RING6[:2] + [[2, 0]], 2, 7, fidelity) == ("s", "q", 0)
    chip, k, f = seen[0]
    np.testing.assert_array_equal(chip, [[0, 1, 1], [1, 0, 1], [1, 1, 0]])
    assert k == 2 and isinstance(f, np.ndarray) and f.tolist() == fidelity


# ---- the fidelity-aware rule ---------------------------------------------------------------


def test_fidelity_decides_between_regions_with_equal_edges():
    path = [[i, i + 1] for i in range(5)]
    _, qubits, edges = physical_qubit_selection(path, 2, physical_qubit_fidelity=[0.9, 0.9, 0.8, 0.95, 0.99, 0.9])
    assert (qubits, edges) == ([3, 4], 1)
    _, qubits, edges = physical_qubit_selection(path, 3, physical_qubit_fidelity=[0.99, 0.99, 0.9, 0.5, 0.5, 0.5])
    assert (qubits, edges) == ([0, 1, 2], 2)


def test_fidelity_does_not_outweigh_edges():
    # a triangle of poor qubits beats a path of perfect ones
    chip = from_edges(6, [(0, 1), (1, 2), (2, 0), (2, 3), (3, 4), (4, 5)])
    _, qubits, edges = physical_qubit_selection(chip, 3, physical_qubit_fidelity=[0.1, 0.1, 0.1, 1.0, 1.0, 1.0])
    assert (qubits, edges) == ([0, 1, 2], 3)


def test_equal_fidelities_give_a_region_with_the_most_edges():
    chip = grid(3, 4)
    _, qubits, edges = physical_qubit_selection(chip, 4, physical_qubit_fidelity=[0.97] * 12)
    assert edges == 4 and edges == internal_edges(chip, qubits)


@pytest.mark.parametrize("seed", range(8))
def test_fidelity_selection_agrees_with_a_plain_reading(seed):
    rng = np.random.default_rng(100 + seed)
    n = int(rng.integers(2, 41))
    chip = random_connected(n, int(rng.integers(0, n)), rng)
    fidelity = [float(x) for x in rng.choice([0.9, 0.95, 0.99], n)]
    k = int(rng.integers(1, n + 1))
    sub, qubits, edges = physical_qubit_selection(chip, k, physical_qubit_fidelity=fidelity)
    assert (qubits, edges) == ref_select(chip, k, fidelity)
    assert qrp._is_connected_adjacency_matrix(sub)
