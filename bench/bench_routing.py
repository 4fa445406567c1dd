"""Routing: the kit's routing step on grid chips, and the SABRE router class
beside it on small cases.

Timed on one processor.  The routing step's time covers the whole call:
reading the circuit, routing, and building the routed circuit (SWAPs as
three cx gates each).  Targets: 10x10 grid, 5,000 random two-qubit gates,
under 60 ms and at most 19,000 SWAPs; 20x20 grid, 20,000 gates, under 600 ms
and at most 180,000 SWAPs.
"""

import argparse
import os
import time

import networkx as nx
import numpy as np

from harness import grid_adjacency as grid, random_cx_circuit
from Velqor.circuit.decompose.first_mapping.initial_placer import (first_mapping, get_distance_matrix,
                                                                    preprocess_input_circuit)
from Velqor.circuit.decompose.routing import routing
from Velqor.circuit.decompose.routing.sabre import SABRE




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
