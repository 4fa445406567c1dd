"""Chips, circuits, router inputs and checks shared by the routing tests."""

import networkx as nx
import numpy as np

from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.first_mapping.initial_placer import preprocess_input_circuit
from Velqor.gate.double_gate import CX
from Velqor.gate.matrix_gate import MatrixGate


# ---- chips (edge lists on 0 .. n-1) -------------------------------------------

def line(n):
    return [(i, i + 1) for i in range(n - 1)]


def ring(n):
    return line(n) + [(n - 1, 0)]


def grid(rows, cols):
    edges = []
    for r in range(rows):
        for c in range(cols):
            p = r * cols + c
            if c + 1 < cols:
                edges.append((p, p + 1))
            if r + 1 < rows:
                edges.append((p, p + cols))
    return edges


def heavy_hex(rows, width):
    """Rows of `width` qubits joined by bridge qubits on every fourth column,
    the bridge columns shifting by two from one row gap to the next."""
    edges, n = [], rows * width
    for r in range(rows):
        edges += [(r * width + c, r * width + c + 1) for c in range(width - 1)]
    for r in range(rows - 1):
        for c in range(2 * (r % 2), width, 4):
            edges += [(r * width + c, n), (n, (r + 1) * width + c)]
            n += 1
    return edges


def sparse_chip(n, seed):
    """A random connected chip: each qubit joined to an earlier one, and n // 4
    more couplings between random qubits."""
    rng = np.random.default_rng(seed)
    edges = {(int(rng.integers(q)), q) for q in range(1, n)}
    while len(edges) < n - 1 + n // 4:
        a, b = sorted(int(x) for x in rng.choice(n, 2, replace=False))
        edges.add((a, b))
    return sorted(edges)


def num_nodes(edges):
    return 1 + max(max(e) for e in edges)


def adjacency(edges):
    n = num_nodes(edges)
    a = np.zeros((n, n), dtype=np.int64)
    for p, q in edges:
        a[p, q] = a[q, p] = 1
    return a


def coupling_graph(edges):
    g = nx.Graph()
    g.add_nodes_from(range(num_nodes(edges)))
    g.add_edges_from(edges)
    return g


CHIPS = {
    "line12": line(12),
    "ring9": ring(9),
    "grid3x4": grid(3, 4),
    "grid5x5": grid(5, 5),
    "heavyhex": heavy_hex(3, 7),
}


# ---- circuits ---------------------------------------------------------------

def random_pairs(n, m, rng, repeat=0.2):
    """m qubit pairs on n qubits; a fraction `repeat` repeats the previous pair."""
    pairs = []
    for _ in range(m):
        if pairs and rng.random() < repeat:
            pairs.append(pairs[-1])
        else:
            a, b = rng.choice(n, 2, replace=False)
            pairs.append((int(a), int(b)))
    return pairs


def named_circuit(n, pairs, singles=0.0, rng=None):
    """A circuit of MatrixGates named g0, g1, ... (two-qubit gates on `pairs`,
    with one-qubit gates mixed in at the rate `singles`)."""
    qc = QuantumCircuit(n)
    k = 0
    for a, b in pairs:
        if singles and rng.random() < singles:
            q = int(rng.integers(n))
            qc.append(MatrixGate([qc.qubits[q]], np.eye(2), name=f"g{k}"))
            k += 1
        qc.append(MatrixGate([qc.qubits[a], qc.qubits[b]], np.eye(4), name=f"g{k}"))
        k += 1
    return qc


# ---- router inputs ------------------------------------------------------------

def router_inputs(gates):
    """(front layer, dependency graph) of a gate list, from the placement module."""
    qc = QuantumCircuit(1 + max(q.index() for g in gates for q in g.on_qubits))
    qc.extend(gates)
    return preprocess_input_circuit(qc)


def cx_gates(reg, pairs):
    return [CX(reg[a], reg[b]) for a, b in pairs]


# ---- checks -----------------------------------------------------------------

def naive_swaps(edges, pairs, step=None):
    """SWAPs of routing gate after gate by moving its first qubit next to its
    second along a shortest path, from the identity placement.  The path is
    NetworkX's, or with `step` (min, max) the one that takes the lowest or
    highest numbered neighbour one hop closer at each step."""
    g = coupling_graph(edges)
    hops = dict(nx.all_pairs_shortest_path_length(g)) if step else None
    at = list(range(g.number_of_nodes()))  # logical -> physical
    occupant = list(at)                    # physical -> logical
    total = 0
    for a, b in pairs:
        if step:
            path, t = [at[a]], at[b]
            while path[-1] != t:
                path.append(step(q for q in g[path[-1]] if hops[q][t] < hops[path[-1]][t]))
        else:
            path = nx.shortest_path(g, at[a], at[b])
        for p, q in zip(path[:-2], path[1:-1]):
            la, lb = occupant[p], occupant[q]
            occupant[p], occupant[q] = lb, la
            at[la], at[lb] = q, p
        total += len(path) - 2
    return total


def per_qubit_order(gates, key):
    order = {}
    for g in gates:
        for q in g.on_qubits:
            order.setdefault(q.index(), []).append(key(g))
    return order


def replay_routed(out, n, start, basis_size):
    """Replays a routed circuit whose input gates are named g<i>: every
    other gate belongs to a SWAP of `basis_size` gates.  Returns the input
    gates' names in order with their logical qubits, and the final placement
    (position -> logical)."""
    at = {p: l for l, p in start.items()}
    gates = list(out)
    seen, i = [], 0
    while i < len(gates):
        g = gates[i]
        if g.name.startswith("g"):
            seen.append((g.name, [at[q.index()] for q in g.on_qubits]))
            i += 1
            continue
        block = gates[i:i + basis_size]
        pos = sorted({q.index() for b in block for q in b.on_qubits})
        assert len(pos) == 2 and not any(b.name.startswith("g") for b in block)
        a, b = pos
        at[a], at[b] = at[b], at[a]
        i += basis_size
    return seen, at


def circuit_unitary(gates, n):
    """Matrix of a gate sequence on n qubits (qubit 0 the left factor)."""
    psi = np.eye(2 ** n, dtype=complex).reshape((2,) * n + (2 ** n,))
    for g in gates:
        qs = [q.index() for q in g.on_qubits]
        if isinstance(g, MatrixGate):  # its matrix as given: on_qubits[0] the left factor
            mat = g.mat
        else:  # kit gates: the lowest-index qubit the left factor
            qs, mat = sorted(qs), g.params
        k = len(qs)
        m = np.asarray(mat).reshape((2,) * (2 * k))
        psi = np.moveaxis(np.tensordot(m, psi, axes=(list(range(k, 2 * k)), qs)), list(range(k)), qs)
    return psi.reshape(2 ** n, 2 ** n)


def placement_matrix(final, n):
    """Permutation that carries logical qubit l to position final[l]."""
    p = np.zeros((2 ** n, 2 ** n))
    for x in range(2 ** n):
        bits = [(x >> (n - 1 - l)) & 1 for l in range(n)]
        y = 0
        for l in range(n):
            y |= bits[l] << (n - 1 - final[l])
        p[y, x] = 1
    return p


def phase_free_distance(a, b):
    k = np.unravel_index(np.argmax(np.abs(b)), b.shape)
    return np.abs(a * (b[k] / a[k]) - b).max()

