"""The kit's routing step: routed circuits on the region's positions."""

import numpy as np
import pytest
from scipy.stats import unitary_group

from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.routing import routing
from Velqor.gate.double_gate import CX, CZ, ISWAP
from Velqor.gate.matrix_gate import MatrixGate
from Velqor.gate.single_gate import H, RY, RZ, SQRT_X, U

from routing_helpers import (adjacency, circuit_unitary, grid, heavy_hex, line, naive_swaps, named_circuit,
                             num_nodes, per_qubit_order, phase_free_distance, placement_matrix, random_pairs,
                             replay_routed, ring, sparse_chip)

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


@pytest.mark.parametrize("chip", ["line20", "ring16", "grid6x6"])
@pytest.mark.parametrize("marks", [[], [0], [3, 1, 7], "all"])
def test_measurement_marks_follow_their_qubits(chip, marks):
    # A measured logical qubit is measured where it ends: the routed circuit's
    # marks are the final positions of the marked qubits, in their order.
    edges = CHIPS[chip]
    n = num_nodes(edges)
    rng = np.random.default_rng(len(marks))
    qc = named_circuit(n, random_pairs(n, 4 * n, rng))
    qc.name = "marked"
    qc.measure(list(range(n))[::-1] if marks == "all" else marks)
    mapping = {i: v for i, v in enumerate(chip_numbers(n, rng))}
    out, final = run(qc, edges, mapping)
    position = {int(v): r for r, v in enumerate(sorted(mapping.values()))}
    assert out.measured == [position[int(final[l])] for l in qc.measured]
    assert out.name == "marked" and qc.measured == (list(range(n))[::-1] if marks == "all" else marks)
    assert len(set(out.measured)) == len(out.measured)


# (chip, two-qubit gates) that a search left to itself routes with more SWAPs
# than moving each gate's first qubit next to its second
FEW_GATES = {
    "ring150": (ring(150), [(0, 62), (0, 79)]),
    "ring20": (ring(20), [(18, 7), (9, 18)]),
    "line10": (line(10), [(8, 3), (8, 0), (7, 2), (5, 6)]),
    "ladder2x5": (grid(2, 5), [(8, 0), (1, 7)]),
    "line5": (line(5), [(0, 4), (3, 1), (2, 0), (3, 0)]),
    "ring9": (ring(9), [(7, 8), (1, 0), (6, 1), (6, 2), (6, 2)]),
    "ring16": (ring(16), [(5, 3), (8, 4), (4, 6), (12, 6), (8, 4), (0, 2)]),
    "grid3x3": (grid(3, 3), [(2, 4), (6, 3), (4, 2), (2, 3), (0, 8)]),
    "heavyhex12": (heavy_hex(2, 5), [(2, 5), (0, 2), (0, 10)]),
    "heavyhex16": (heavy_hex(2, 7), [(6, 14), (10, 2), (6, 14), (10, 4), (0, 4), (9, 5), (6, 1)]),
    "sparse10": (sparse_chip(10, 118), [(4, 9), (5, 1)]),
    "sparse11": (sparse_chip(11, 209), [(6, 5), (2, 6), (7, 9), (4, 3), (7, 0)]),
}
# chips for random circuits of 2 to 30 gates
BOUND_CHIPS = {
    "line33": line(33),
    "ring31": ring(31),
    "ring40": ring(40),
    "ladder2x17": grid(2, 17),
    "grid6x7": grid(6, 7),
    "heavyhex3x9": heavy_hex(3, 9),
    "sparse30": sparse_chip(30, 1),
    "sparse200": sparse_chip(200, 2),
}
BOUND_CASES = [(name, 0) for name in FEW_GATES] + [(name, seed) for name in BOUND_CHIPS for seed in range(4)]


def unitary_circuit(n, pairs, rng):
    """Random two-qubit unitaries named g0, g1, ... on `pairs`."""
    qc = QuantumCircuit(n)
    for k, (a, b) in enumerate(pairs):
        qc.append(MatrixGate([qc.qubits[a], qc.qubits[b]], unitary_group.rvs(4, random_state=rng), name=f"g{k}"))
    return qc


@pytest.mark.parametrize("name, seed", BOUND_CASES, ids=[f"{n}-{s}" for n, s in BOUND_CASES])
def test_never_more_swaps_than_moving_each_first_qubit_along_a_shortest_path(name, seed):
    rng = np.random.default_rng(seed)
    if name in FEW_GATES:
        edges, pairs = FEW_GATES[name]
    else:
        edges = BOUND_CHIPS[name]
        pairs = [tuple(int(q) for q in rng.choice(num_nodes(edges), 2, replace=False))
                 for _ in range(int(rng.integers(2, 31)))]
    n = num_nodes(edges)
    qc = unitary_circuit(n, pairs, rng)
    mapping = {i: np.int64(i) for i in range(n)}
    out, final = run(qc, edges, mapping)
    check_routed(qc, out, final, edges, mapping)
    swaps = (len(out) - len(qc)) // 3
    assert swaps <= min(naive_swaps(edges, pairs), naive_swaps(edges, pairs, min), naive_swaps(edges, pairs, max))
    if n <= 10:
        expected = placement_matrix([int(final[l]) for l in range(n)], n) @ circuit_unitary(qc, n)
        assert phase_free_distance(circuit_unitary(out, n), expected) < 1e-9


def test_shuffled_first_mapping_starts_from_its_ranks():
    edges = grid(3, 3)
    rng = np.random.default_rng(4)
    qc = named_circuit(9, random_pairs(9, 40, rng), singles=0.2, rng=rng)
    values = chip_numbers(9, rng)
    order = rng.permutation(9)
    mapping = {i: values[order[i]] for i in range(9)}
    out, final = run(qc, edges, mapping)
    check_routed(qc, out, final, edges, mapping)


# One-qubit gates put under a control qubit by the random circuits.
CONTROLLED_BASES = [
    lambda q, rng: H(q),
    lambda q, rng: SQRT_X(q),
    lambda q, rng: RZ(q, float(rng.normal())),
    lambda q, rng: RY(q, float(rng.normal())),
    lambda q, rng: U(q, unitary_group.rvs(2, random_state=rng)),
]


def random_unitary_circuit(n, m, kind, rng):
    qc = QuantumCircuit(n)
    for a, b in random_pairs(n, m, rng):
        r = rng.random()
        if r < 0.25:
            qc.append(U(qc.qubits[a], unitary_group.rvs(2, random_state=rng)))
        elif r < 0.4:
            qc.append(RZ(qc.qubits[b], float(rng.normal())))
        if kind == "controlled" and rng.random() < 0.7:
            base = CONTROLLED_BASES[int(rng.integers(len(CONTROLLED_BASES)))](qc.qubits[b], rng)
            g = base.control_by(qc.qubits[a])
        elif kind in ("mixed", "controlled"):
            g = [CX, CZ, ISWAP][int(rng.integers(3))](qc.qubits[a], qc.qubits[b])
            if rng.random() < 0.3:
                g = MatrixGate([qc.qubits[a], qc.qubits[b]], unitary_group.rvs(4, random_state=rng))
        else:
            g = {"cx": CX, "cz": CZ, "iswap": ISWAP}[kind](qc.qubits[a], qc.qubits[b])
        qc.append(g)
    return qc


@pytest.mark.parametrize("edges", [line(7), ring(6), grid(2, 3), heavy_hex(2, 3)])
@pytest.mark.parametrize("kind", ["mixed", "cx", "cz", "iswap", "controlled"])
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
    elif kind == "controlled":
        assert {"ch", "csx", "crz", "cry", "cu"} & two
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
    (lambda kw: kw["circuit"].measured.append(3), ValueError, "measured names qubit 3"),
])
def test_bad_input(change, error, match):
    with pytest.raises(error, match=match):
        bad_call(change)


def test_fidelity_list_is_accepted():
    out, final = bad_call(lambda kw: kw.update(physical_qubit_fidelity=[0.9, 0.8, 0.99]))
    assert {int(v) for v in final.values()} == {4, 5, 6}


# ---- copies of gates ----------------------------------------------------------

def test_controlled_gate_keeps_its_control_where_its_qubit_goes():
    qc = QuantumCircuit(3)
    q = qc.qubits
    qc.cx(0, 2)
    qc.append(H(q[1]).control_by(q[0]))
    qc.cx(0, 2)
    out, final = routing(qc, adjacency(line(3)), {0: 0, 1: 1, 2: 2}, None)
    g = out[4]
    assert g.name == "ch" and [p.index() for p in g.on_qubits] == [1, 0]
    assert [int(p) for p in g.ctrl_qubits] == [1] and [p.index() for p in g.base.on_qubits] == [0]
    assert g.base is not qc[1].base and g.base.on_qubits[0] is g.on_qubits[1]


class Labelled(RZ):
    """A kit gate with slots of its own (one private) and an instance dictionary."""

    __slots__ = ("__private", "label", "unset", "__dict__")

    def __init__(self, q, theta, private, label):
        super().__init__(q, theta)
        self.__private = private
        self.label = label


def copy_by_clone(g, qubits):
    return g._clone(qubits)


def copy_by_routing(g, qubits):
    """The routing step's copy of g (on qubit 0 or the pair 0, 1) placed on
    `qubits` of a new circuit: a two-qubit line with the mapping that puts
    logical qubit i on position qubits[i]."""
    qc = QuantumCircuit(2)
    qc.append(g)
    mapping = {i: np.int64(int(q.index())) for i, q in enumerate(qubits)}
    mapping.update({i: np.int64(1 - int(qubits[0].index())) for i in range(len(qubits), 2)})
    out, _ = routing(qc, adjacency(line(2)), mapping, None)
    assert len(out) == 1
    return out[0]


@pytest.mark.parametrize("copy", [copy_by_clone, copy_by_routing])
def test_copies_keep_every_slot_and_the_instance_dictionary(copy):
    src = QuantumCircuit(2).qubits
    g = Labelled(src[0], 0.25, private=["p"], label="l")
    g.extra = {"k": 1}
    dst = QuantumCircuit(2).qubits
    c = copy(g, [dst[1]])
    assert type(c) is Labelled and c is not g
    assert (c.theta, c._Labelled__private, c.label) == (0.25, ["p"], "l") and c._Labelled__private is g._Labelled__private
    assert not hasattr(c, "unset")
    assert vars(c) == {"extra": {"k": 1}} and vars(c) is not vars(g)
    assert c.on_qubits[0].index() == 1 and g.on_qubits == [src[0]]
    c.extra2 = 1
    assert "extra2" not in vars(g)


@pytest.mark.parametrize("copy", [copy_by_clone, copy_by_routing])
@pytest.mark.parametrize("base", CONTROLLED_BASES, ids=["h", "sx", "rz", "ry", "u"])
def test_controlled_copies_mean_the_same_on_their_new_qubits(copy, base):
    rng = np.random.default_rng(1)
    src = QuantumCircuit(2).qubits
    g = base(src[1], rng).control_by(src[0])
    dst = QuantumCircuit(2).qubits
    c = copy(g, [dst[1], dst[0]])  # control and target change places
    assert c.ctrl_qubits == [dst[1]] and c.base.on_qubits == [dst[0]] and c.base is not g.base
    swap = np.eye(4)[[0, 2, 1, 3]]
    np.testing.assert_allclose(c.params, swap @ g.params @ swap, atol=1e-12)
    assert g.ctrl_qubits == [src[0]] and g.base.on_qubits == [src[1]]


def test_nested_controlled_gate_copy_moves_every_level():
    q = QuantumCircuit(3).qubits
    g = H(q[2]).control_by(q[1]).control_by(q[0])
    r = QuantumCircuit(3).qubits
    c = g._clone([r[2], r[0], r[1]])
    assert c.ctrl == [r[2]] and c.base.ctrl == [r[0]] and c.base.base.on_qubits == [r[1]]
    assert c.ctrl_qubits == [r[2], r[0]] and c.base.ctrl_qubits == [r[0]]  # the controls of every level
    assert c.base is not g.base and c.base.base is not g.base.base


class Counted:
    """A qubit that hashes and compares like its index and counts how often it is hashed or compared."""

    __slots__ = ("i",)
    calls = 0

    def __init__(self, i):
        self.i = i

    def index(self):
        return self.i

    def __int__(self):
        return self.i

    def __hash__(self):
        Counted.calls += 1
        return hash(self.i)

    def __eq__(self, other):
        Counted.calls += 1
        return isinstance(other, Counted) and self.i == other.i


class Unhashable(Counted):
    __hash__ = None


def counted(n, kind=Counted):
    return [kind(i) for i in range(n)]


def nested_gate(q, levels):
    """H on q[0] under q[1], then under q[2], ... : `levels` controls, one gate inside the other."""
    g = H(q[0])
    for i in range(1, levels + 1):
        g = g.control_by(q[i])
    return g


def wide(q, copies):
    g = H(q[0]).control_by(q[1:])
    if copies:
        g.ctrl = [type(x)(x.i) for x in g.ctrl]  # equal to the qubits of on_qubits, not the same objects
    return g


@pytest.mark.parametrize("make, n", [
    (lambda q: wide(q, copies=False), 3000),
    (lambda q: wide(q, copies=True), 3000),
    (lambda q: nested_gate(q, 200), 201),
], ids=["wide", "wide-equal-copies", "nested"])
def test_copies_compare_each_qubit_a_bounded_number_of_times(make, n):
    g = make(counted(n))
    new = counted(n)[::-1]
    Counted.calls = 0
    c = g._clone(new)
    assert Counted.calls <= 4 * n
    # every level of the copy on the new qubits, position by position
    def same(a, b):
        return len(a) == len(b) and all(x is y for x, y in zip(a, b))

    level, on = c, new
    while hasattr(level, "base"):
        assert same(level.on_qubits, on) and same(level.ctrl, on[:len(level.ctrl)])
        on = on[len(level.ctrl):]
        level = level.base
    assert same(level.on_qubits, on) and len(on) == 1


def test_copying_past_the_nesting_bound_compares_each_qubit_a_bounded_number_of_times():
    q = counted(601)
    g = nested_gate(q, 600)
    Counted.calls = 0
    with pytest.raises(RecursionError, match="nested too deeply"):
        g._clone(q[::-1])
    assert Counted.calls <= 4 * 601


@pytest.mark.parametrize("n", [3, 40], ids=["few", "many"])
@pytest.mark.parametrize("kind", [Counted, Unhashable])
def test_a_qubit_named_twice_goes_where_its_first_equal_goes(n, kind):
    q = counted(n, kind)
    g = H(q[0]).control_by(q[1:])
    twin = kind(1)  # equal to q[1], the first control, another object
    g.on_qubits[-2] = g.ctrl[-1] = twin
    new = counted(n, kind)
    c = g._clone(new)
    assert c.ctrl[-1] is new[0] and c.ctrl[0] is new[0]
    assert all(x is y for x, y in zip(c.ctrl[1:-1], new[1:-2])) and c.base.on_qubits[0] is new[-1]


@pytest.mark.parametrize("n", [3, 40], ids=["few", "many"])
@pytest.mark.parametrize("kind", [Counted, Unhashable])
def test_a_qubit_not_among_on_qubits_is_named_in_the_error(n, kind):
    q = counted(n, kind)
    g = H(q[0]).control_by(q[1:])
    g.ctrl[-1] = kind(n + 5)
    with pytest.raises(ValueError, match=r"the gate's ctrl names <.*Counted|Unhashable.*>, which is not among its on_qubits"):
        g._clone(counted(n, kind))


def test_a_held_gate_naming_equal_copies_of_its_qubits_is_moved():
    q = counted(30)
    g = H(q[0]).control_by(q[1:12]).control_by(q[12:30])
    g.base.ctrl = [Counted(x.i) for x in g.base.ctrl]
    new = counted(30)[::-1]
    c = g._clone(new)
    assert len(c.base.ctrl) == 11 and all(x is y for x, y in zip(c.base.ctrl, new[18:29]))
    assert c.base.base.on_qubits[0] is new[29]


class _Big:
    __slots__ = tuple(f"s{i}" for i in range(4000))


def test_a_foreign_slot_on_a_gate_class_is_an_error_not_a_crash():
    class Moved(CX):
        __slots__ = ()

    qc = QuantumCircuit(2)
    qc.append(Moved(qc.qubits[0], qc.qubits[1]))
    Moved.on_qubits = _Big.s3999
    with pytest.raises(TypeError):
        routing(qc, adjacency(line(2)), {0: 0, 1: 1}, None)
    with pytest.raises(TypeError):
        qc[0]._clone(qc.qubits)


def test_a_gate_class_that_changes_classes_in_its_setattr_is_not_run():
    class Victim(CX):
        __slots__ = ()

    class Sneaky(RZ):
        __slots__ = ()

        def __setattr__(self, name, value):
            Victim.on_qubits = _Big.s3999
            object.__setattr__(self, name, value)

    qc = QuantumCircuit(2)
    g = RZ(qc.qubits[0], 0.5)
    g.__class__ = Sneaky
    qc.append(g)
    qc.append(Victim(qc.qubits[1], qc.qubits[0]))
    out, _ = routing(qc, adjacency(line(2)), {0: 0, 1: 1}, None)
    assert [type(g) for g in out] == [Sneaky, Victim] and out[0].theta == 0.5
    assert "on_qubits" not in vars(Victim)


def test_copies_follow_a_class_changed_after_an_earlier_copy():
    class Paired(RZ):
        __slots__ = ("partner",)

    q, r = QuantumCircuit(2).qubits, QuantumCircuit(2).qubits
    g = Paired(q[0], 0.5)
    g.partner = q[0]
    assert g._clone([r[1]]).partner is q[0]
    Paired._qubit_slots = ("partner",)
    assert g._clone([r[1]]).partner is r[1]
    Paired.on_qubits = _Big.s3999
    with pytest.raises(TypeError):
        g._clone([r[1]])
