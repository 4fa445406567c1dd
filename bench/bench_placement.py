"""Qubit placement: region selection on large chips and the router's dependency graph.

Timed on one processor (the region search fans out to the processors of the
affinity mask); the region search is also shown on every processor.
"""

import os
import random

import numpy as np

from harness import grid_adjacency as grid, one_cpu, per_call_us, random_cx_circuit, report
from Velqor.circuit.decompose.first_mapping import initial_placer, qubit_region_picker



def heavy_hex_127():
    """Seven rows of 15 columns (first row without its last, last row without
    its first column) joined by four bridge qubits between neighbouring rows."""
    index, edges = {}, []
    rows = []
    for r in range(7):
        cols = range(14) if r == 0 else range(1, 15) if r == 6 else range(15)
        row = {}
        for c in cols:
            row[c] = len(index)
            index[(r, c)] = row[c]
        rows.append(row)
        edges += [(row[c], row[c + 1]) for c in cols if c + 1 in row]
    n = len(index)
    for r in range(6):
        for c in ((0, 4, 8, 12) if r % 2 == 0 else (2, 6, 10, 14)):
            bridge = n
            n += 1
            edges += [(rows[r][c], bridge), (bridge, rows[r + 1][c])]
    m = np.zeros((n, n), dtype=np.int64)
    for a, b in edges:
        m[a, b] = m[b, a] = 1
    return m



def main():
    select = qubit_region_picker.physical_qubit_selection
    big = grid(32, 32)
    hex127 = heavy_hex_127()
    assert hex127.shape == (127, 127) and qubit_region_picker._is_connected_adjacency_matrix(hex127)
    fidelity = [float(x) for x in np.random.default_rng(1).uniform(0.95, 0.999, 127)]
    qc = random_cx_circuit(400, 20000, 7)

    all_cpus = os.sched_getaffinity(0)
    us = per_call_us(select, [(big, 300)], repeat=3)
    report(f"32x32 grid, k=300, {len(all_cpus)} threads", us)
    with one_cpu():
        us = per_call_us(select, [(big, 300)], repeat=3)
        report("32x32 grid, k=300, 900 starts, 1 thread", us, target=200_000)

        quiet = open(os.devnull, "w")
        import contextlib

        def with_fidelity():
            with contextlib.redirect_stdout(quiet):
                return select(hex127, 100, None, fidelity)

        us = per_call_us(with_fidelity, [()], repeat=3)
        report("heavy-hex 127, k=100, fidelity, 1 thread", us, target=30_000)

        random.seed(0)
        us = per_call_us(initial_placer.preprocess_input_circuit, [(qc,)], repeat=3)
        report("preprocess_input_circuit, 20000 gates / 400 q", us, target=100_000)


if __name__ == "__main__":
    main()
