"""Chips, random circuits and the checks of a compiled circuit against its input."""

import numpy as np

from Velqor.circuit import QuantumCircuit
from Velqor.gate.matrix_gate import MatrixGate

import routing_helpers


def grid(rows, cols):
    """The grid's couplers as [a, b] lists, the form a chip topology is given in."""
    return [list(e) for e in routing_helpers.grid(rows, cols)]


def heavy_hex():
    """Two heavy-hexagon cells sharing the side 4-5-6: 21 qubits, 22 couplers."""
    ring = [[i, (i + 1) % 12] for i in range(12)]
    second = [6] + list(range(12, 21)) + [4]
    return ring + [[a, b] for a, b in zip(second, second[1:])]


def haar(rng, d):
    z = (rng.standard_normal((d, d)) + 1j * rng.standard_normal((d, d))) / np.sqrt(2)
    q, r = np.linalg.qr(z)
    return q * (np.diagonal(r) / np.abs(np.diagonal(r)))


def random_circuit(rng, n, size):
    """One-qubit gates, cx/cz/iswap/swap, generic two-qubit gates and gates on three qubits."""
    qc = QuantumCircuit(n)
    for _ in range(size):
        r = rng.random()
        if r < 0.35:
            kind = rng.choice(["h", "sx", "rx", "rz", "u"])
            q = int(rng.integers(n))
            if kind in ("rx", "rz"):
                getattr(qc, kind)(float(rng.uniform(-np.pi, np.pi)), q)
            elif kind == "u":
                qc.u(haar(rng, 2), q)
            else:
                getattr(qc, kind)(q)
        elif r < 0.75:
            a, b = (int(x) for x in rng.choice(n, 2, replace=False))
            getattr(qc, rng.choice(["cx", "cz", "iswap", "swap"]))(a, b)
        elif r < 0.9 or n < 3:
            a, b = sorted(int(x) for x in rng.choice(n, 2, replace=False))
            qc.append(MatrixGate([qc.qubits[a], qc.qubits[b]], haar(rng, 4)))
        else:
            qs = sorted(int(x) for x in rng.choice(n, 3, replace=False))
            qc.append(MatrixGate([qc.qubits[q] for q in qs], haar(rng, 8), name="unitary3"))
    return qc


def unitary(qc, n, place=lambda q: q):
    """Matrix of the circuit on n qubits (qubit 0 most significant); gate
    qubit q acts on wire place(q).  A gate's matrix lists its qubits in
    ascending index order."""
    u = np.eye(1 << n, dtype=complex).reshape([2] * n + [1 << n])
    for g in qc:
        qs = sorted(q.index() for q in g.on_qubits)
        wires = [place(q) for q in qs]
        k = len(wires)
        m = np.asarray(g.params, dtype=complex).reshape([2] * (2 * k))
        u = np.tensordot(m, u, axes=(list(range(k, 2 * k)), wires))
        u = np.moveaxis(u, list(range(k)), wires)
    return u.reshape(1 << n, 1 << n)


def phase_free_distance(a, b):
    """max |a - e^{i phi} b| for the best phase phi."""
    overlap = np.vdot(b, a)
    phase = overlap / abs(overlap) if abs(overlap) > 1e-12 else 1.0
    return np.abs(a - phase * b).max()


def check_compiled(source, compiled, selected, first, final, edges, basis):
    """The compiled circuit, on the region's positions 0..k-1, holds only basis
    gates, puts every two-qubit gate on a coupler of the chip, and equals the
    source placed by the first mapping and followed by the final permutation."""
    selected = [int(q) for q in selected]
    position = {q: i for i, q in enumerate(selected)}
    k = len(selected)
    coupled = {frozenset(e) for e in edges}
    for g in compiled:
        assert g.name in basis, g.name
        if g.num_qubits == 2:
            a, b = (selected[q.index()] for q in g.on_qubits)
            assert frozenset((a, b)) in coupled, (a, b)
    n = source.num_qubits
    placed = unitary(source, k, lambda q: position[int(first[q])])
    # the state of logical qubit l ends on the position of final[l]
    perm = {position[int(first[l])]: position[int(final[l])] for l in range(n)}
    free_from = sorted(set(range(k)) - set(perm))
    free_to = sorted(set(range(k)) - set(perm.values()))
    perm.update(zip(free_from, free_to))
    weights = 1 << (k - 1 - np.arange(k))
    bits = (np.arange(1 << k)[:, None] & weights) > 0
    moved = np.zeros_like(bits)
    for src, dst in perm.items():
        moved[:, dst] = bits[:, src]
    permutation = np.zeros((1 << k, 1 << k))
    permutation[moved @ weights, np.arange(1 << k)] = 1
    expected = permutation @ placed
    return phase_free_distance(unitary(compiled, k), expected)
