"""Routing: the kit's routing step on grid, line and ladder chips and on
structured circuits, and the SABRE router class beside it on small cases.

Timed on one processor.  The routing step's time covers the whole call:
reading the circuit, routing, and building the routed circuit (SWAPs as
three cx gates each).  Targets: 10x10 grid, 5,000 random two-qubit gates,
under 60 ms and at most 19,000 SWAPs; 20x20 grid, 20,000 gates, under 600 ms
and at most 180,000 SWAPs.  Lines and ladders of hundreds of qubits with
random cx gates (seed 0): at most the SWAP counts listed in LONG_REGIONS, and
never more than moving each gate's qubits together along a shortest path; a
2,000-qubit line with 1,000 gates routed in under 500 MB.  Structured
circuits, as transpile's earlier passes hand them to the routing step on a
5x5 grid: at most the SWAP counts listed in STRUCTURED.
"""

import argparse
import contextlib
import io
import os
import random
import subprocess
import sys
import time
from pathlib import Path

import networkx as nx
import numpy as np

from harness import grid_adjacency as grid, random_cx_circuit
from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.compiler import transpiler
from Velqor.circuit.decompose.first_mapping.initial_placer import (first_mapping, get_distance_matrix,
                                                                    preprocess_input_circuit)
from Velqor.circuit.decompose.routing import routing
from Velqor.circuit.decompose.routing.sabre import SABRE
from Velqor.gate.matrix_gate import MatrixGate

from bench_frontend import quantum_volume

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))
from compile_checks import grid as chip_grid, haar  # noqa: E402  (the tests' chips and random unitaries)
from routing_helpers import naive_swaps  # noqa: E402

# (name, rows, columns, random cx gates, SWAP target)
LONG_REGIONS = [
    ("line of 200", 1, 200, 300, 16273),
    ("line of 400", 1, 400, 200, 23234),
    ("line of 1,000", 1, 1000, 100, 34400),
    ("ladder 2 x 500", 2, 500, 100, 16432),
    ("ladder 3 x 400", 3, 400, 100, 13027),
    ("line of 2,000", 1, 2000, 100, None),
    ("line of 2,000", 1, 2000, 1000, None),
]
MEMORY_MB = 500  # peak of routing a 2,000-qubit line with 1,000 gates
def route(qc, adj):
    mapping = first_mapping([np.int64(i) for i in range(len(adj))])
    return routing(circuit=qc, subgraph=adj, logical_to_physical_first_mapping=mapping, physical_qubit_fidelity=None)


def best_ms(fn, repeat):
    """Best wall time of fn() in ms; its result is freed outside the timing."""
    best = float("inf")
    for _ in range(repeat):
        t0 = time.perf_counter()
        result = fn()
        best = min(best, time.perf_counter() - t0)
        del result
    return best * 1e3


def routing_step(rows, gates, seeds, repeat, ms_target, swap_target):
    adj = grid(rows, rows)
    n = rows * rows
    print(f"routing step, {rows}x{rows} grid, {gates} random two-qubit gates, identity first mapping")
    worst_ms, worst_swaps = 0.0, 0
    for seed in seeds:
        qc = random_cx_circuit(n, gates, seed)
        out, _ = route(qc, adj)
        swaps = (len(out) - gates) // 3
        ms = best_ms(lambda: route(qc, adj), repeat)
        worst_ms, worst_swaps = max(worst_ms, ms), max(worst_swaps, swaps)
        print(f"  seed {seed}: {ms:8.1f} ms  {swaps:7d} SWAPs")
    print(f"  worst: {worst_ms:.1f} ms (target < {ms_target} ms: {'ok' if worst_ms < ms_target else 'MISSED'}), "
          f"{worst_swaps} SWAPs (target <= {swap_target}: {'ok' if worst_swaps <= swap_target else 'MISSED'})")


def long_regions():
    print("routing step on lines and ladders, random cx gates (seed 0), identity first mapping")
    for name, rows, cols, gates, target in LONG_REGIONS:
        adj = grid(rows, cols) if rows > 1 else nx.to_numpy_array(nx.path_graph(cols), dtype=np.int64)
        qc = random_cx_circuit(rows * cols, gates, 0)
        t0 = time.perf_counter()
        out, _ = route(qc, adj)
        ms = (time.perf_counter() - t0) * 1e3
        swaps = (len(out) - gates) // 3
        del out
        naive = naive_swaps([tuple(e) for e in np.argwhere(np.triu(adj))],
                            [tuple(q.index() for q in g.on_qubits) for g in qc])
        bound = naive if target is None else target
        print(f"  {name:<15} {gates:5d} gates: {swaps:7d} SWAPs ({swaps / gates:5.1f} per gate) {ms:6.0f} ms"
              f"   naive {naive:6d}   target <= {bound}{' (naive)' if target is None else ''}: "
              f"{'ok' if swaps <= bound else 'MISSED'}")


_MEMORY_PROBE = """
import sys
import numpy as np
import networkx as nx
sys.path.insert(0, {here!r})
from harness import random_cx_circuit
from Velqor.circuit.decompose.first_mapping.initial_placer import first_mapping
from Velqor.circuit.decompose.routing import routing
def peak_mb():  # this process image's own high-water mark (ru_maxrss also counts the parent's before exec)
    with open("/proc/self/status") as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmHWM")) / 1024
adj = nx.to_numpy_array(nx.path_graph(2000), dtype=np.int64)
qc = random_cx_circuit(2000, 1000, 0)
before = peak_mb()
out, _ = routing(circuit=qc, subgraph=adj, logical_to_physical_first_mapping=first_mapping(list(range(2000))),
                 physical_qubit_fidelity=None)
print(before, peak_mb())
"""


def peak_memory():
    """Peak resident size of a fresh process that routes a 2,000-qubit line
    with 1,000 gates (and of the same process before the call)."""
    code = _MEMORY_PROBE.format(here=os.path.dirname(os.path.abspath(__file__)))
    before, peak = map(float, subprocess.run([sys.executable, "-c", code], check=True, capture_output=True,
                                             text=True).stdout.split())
    print(f"peak memory routing a 2,000-qubit line with 1,000 gates: {peak:.0f} MB ({before:.0f} MB before the call)"
          f"   target < {MEMORY_MB} MB: {'ok' if peak < MEMORY_MB else 'MISSED'}")


# ---- structured circuits --------------------------------------------------------

TOFFOLI = np.eye(8)
TOFFOLI[6:, 6:] = [[0, 1], [1, 0]]


def ccx(qc, a, b, c):
    qc.append(MatrixGate([qc.qubits[a], qc.qubits[b], qc.qubits[c]], TOFFOLI, name="ccx"))


def toffolis_and_pairs(n=12, count=30, seed=7):
    """Toffolis on random triples alternating with generic two-qubit gates."""
    rng = np.random.default_rng(seed)
    qc = QuantumCircuit(n)
    for i in range(count):
        if i % 2 == 0:
            ccx(qc, *(int(x) for x in rng.choice(n, 3, replace=False)))
        else:
            a, b = (int(x) for x in rng.choice(n, 2, replace=False))
            qc.append(MatrixGate([qc.qubits[a], qc.qubits[b]], haar(rng, 4), name="unitary"))
    return qc


def ripple_carry_adder(bits=4):
    """Majority and unmajority-and-add steps of Toffolis and cx: carry in,
    then b_i a_i for each bit, then carry out (2 * bits + 2 qubits)."""
    n = 2 * bits + 2
    qc = QuantumCircuit(n)
    a = [2 + 2 * i for i in range(bits)]
    b = [1 + 2 * i for i in range(bits)]
    c = [0] + a[:-1]
    for i in range(bits):
        qc.cx(a[i], b[i]).cx(a[i], c[i])
        ccx(qc, c[i], b[i], a[i])
    qc.cx(a[-1], n - 1)
    for i in reversed(range(bits)):
        ccx(qc, c[i], b[i], a[i])
        qc.cx(a[i], c[i]).cx(c[i], b[i])
    return qc


# (name, circuit, SWAP target)
STRUCTURED = [
    ("12 qubits, Toffolis and generic pairs", toffolis_and_pairs, 119),
    ("10-qubit ripple-carry adder", ripple_carry_adder, 57),
    ("quantum volume, 10 qubits, 50 blocks", lambda: quantum_volume(np.random.default_rng(11), 10, 50), 33),
    ("quantum volume, 20 qubits, 200 blocks", lambda: quantum_volume(np.random.default_rng(7), 20, 200), 230),
]


def routing_step_input(qc, chip):
    """The keyword arguments that transpile hands the routing step."""
    seen = {}
    step = transpiler.routing

    def keep(**kw):
        seen.update(kw)
        return step(**kw)

    transpiler.routing = keep
    try:
        with contextlib.redirect_stdout(io.StringIO()):
            transpiler.transpile(qc, chip_topology=chip)
    finally:
        transpiler.routing = step
    return seen


def structured():
    print("routing step on structured circuits, as transpile hands them over on a 5x5 grid")
    for name, make, target in STRUCTURED:
        np.random.seed(1)  # the region search samples its starting qubits
        random.seed(1)
        kw = routing_step_input(make(), chip_grid(5, 5))
        gates = len(kw["circuit"])
        t0 = time.perf_counter()
        out, _ = routing(**kw)
        ms = (time.perf_counter() - t0) * 1e3
        swaps = (len(out) - gates) // 3
        print(f"  {name:<38} {gates:5d} gates: {swaps:4d} SWAPs {ms:6.1f} ms   target <= {target}: "
              f"{'ok' if swaps <= target else 'MISSED'}")


def sabre_beside_routing_step(edges, gates, seed):
    """SWAP counts of the SABRE class (identity mapping) and of the routing
    step on the same circuit."""
    cg = nx.Graph()
    n = 1 + max(max(e) for e in edges)
    cg.add_nodes_from(range(n))
    cg.add_edges_from(edges)
    qc = random_cx_circuit(n, gates, seed)
    front, dag = preprocess_input_circuit(qc)
    mapping = {q: i for i, q in enumerate(qc.qubits)}
    router = SABRE(get_distance_matrix(cg), cg, n)
    out, _ = router.execute_sabre_algorithm(front, mapping, dag)
    sabre_swaps = sum(1 for g in out if g.name == "swap")
    routed, _ = route(qc, nx.to_numpy_array(cg, nodelist=range(n), dtype=np.int64))
    return sabre_swaps, (len(routed) - gates) // 3


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--cpu", type=int, default=0, help="processor to pin the benchmark to (default 0)")
    args = parser.parse_args()
    if hasattr(os, "sched_setaffinity"):
        os.sched_setaffinity(0, {args.cpu})
    routing_step(10, 5000, range(5), 5, 60, 19000)
    routing_step(20, 20000, range(3), 3, 600, 180000)
    long_regions()
    peak_memory()
    structured()
    print("SWAPs of the SABRE class beside the routing step (random cx gates, identity mapping)")
    line = [(i, i + 1) for i in range(11)]
    grid34 = [tuple(int(x) for x in e) for e in np.argwhere(np.triu(grid(3, 4)))]
    grid55 = [tuple(int(x) for x in e) for e in np.argwhere(np.triu(grid(5, 5)))]
    for name, edges, gates in [("line of 12", line, 40), ("3x4 grid", grid34, 40), ("5x5 grid", grid55, 60)]:
        for seed in range(3):
            s, r = sabre_beside_routing_step(edges, gates, seed)
            print(f"  {name:<10} {gates} gates, seed {seed}: SABRE {s:6d}   routing step {r:4d}")


if __name__ == "__main__":
    main()
