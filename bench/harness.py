"""Tiny timing helper shared by the benchmark scripts (no dependencies)."""

import contextlib
import os
import time


def per_call_us(fn, args, repeat=5, min_time=0.2):
    """Best per-call time in microseconds over `repeat` runs cycling through `args`."""
    n = len(args)
    loops = 1
    while True:
        t0 = time.perf_counter()
        for i in range(loops):
            fn(*args[i % n])
        dt = time.perf_counter() - t0
        if dt >= min_time:
            break
        loops *= 2
    best = dt
    for _ in range(repeat - 1):
        t0 = time.perf_counter()
        for i in range(loops):
            fn(*args[i % n])
        best = min(best, time.perf_counter() - t0)
    return best / loops * 1e6


def report(name, us, target=None, baseline=None):
    line = f"{name:<48} {us:10.2f} us"
    if baseline is not None:
        line += f"   baseline {baseline:10.2f} us   speed-up {baseline / us:6.1f}x"
    if target is not None:
        line += f"   target < {target:g} us: {'ok' if us < target else 'MISSED'}"
    print(line)


def best_ms(make, run, repeat=7):
    """Best wall time in ms of run(make()) over `repeat` calls, each on a fresh input."""
    best = float("inf")
    for _ in range(repeat):
        arg = make()
        t0 = time.perf_counter()
        run(arg)
        best = min(best, time.perf_counter() - t0)
    return best * 1e3


def grid_adjacency(rows, cols):
    """Adjacency matrix of a rows x cols grid, qubits numbered row by row."""
    import networkx as nx
    import numpy as np
    return nx.to_numpy_array(nx.grid_2d_graph(rows, cols), dtype=np.int64)


def random_cx_circuit(n_qubits, n_gates, seed):
    """n_gates cx gates on random pairs of n_qubits qubits."""
    import numpy as np
    from Velqor.circuit.quantum_circuit import QuantumCircuit
    rng = np.random.default_rng(seed)
    qc = QuantumCircuit(n_qubits)
    for _ in range(n_gates):
        a, b = rng.choice(n_qubits, 2, replace=False)
        qc.cx(int(a), int(b))
    return qc


@contextlib.contextmanager
def one_cpu():
    """The process pinned to one of its CPUs while inside (the native fan-out
    sizes itself by the affinity mask); the mask is restored after."""
    cpus = os.sched_getaffinity(0)
    os.sched_setaffinity(0, {min(cpus)})
    try:
        yield
    finally:
        os.sched_setaffinity(0, cpus)
