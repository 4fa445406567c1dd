"""Times of the three gate-block reduction passes on whole circuits, with all
the process's CPUs and with one (os.sched_setaffinity), "gate: " lines sent to
the null device.  Each figure is the best of several runs on a fresh copy of
the circuit (the passes change the circuit they are given).

    python bench/bench_passes.py
"""

import contextlib
import os
import sys
import time

import numpy as np

from harness import one_cpu

from Velqor.circuit.decompose.DQG_reduction.pair_block_merge import double_qubit_gate_reduction
from Velqor.circuit.decompose.SQG_reduction import single_qubit_gate_reduction
from Velqor.circuit.decompose.unitary_reduction import unitary_reduction
from Velqor.circuit.quantum_circuit import QuantumCircuit
from Velqor.gate.matrix_gate import MatrixGate


def haar(rng, d):
    z = rng.normal(size=(d, d)) + 1j * rng.normal(size=(d, d))
    q, r = np.linalg.qr(z)
    return q * (np.diag(r) / abs(np.diag(r)))


def one_qubit(qc, rng, q):
    k = rng.integers(3)
    if k == 0:
        qc.rz(rng.uniform(-np.pi, np.pi), q)
    elif k == 1:
        qc.sx(q)
    else:
        qc.h(q)


def random_pairs(n_qubits, n_gates, seed=1):
    """Random two-qubit gates (cx, cz, iswap, swap on random pairs) with one or
    two random one-qubit gates (rz, sx, h) before each on its qubits."""
    rng = np.random.default_rng(seed)
    qc = QuantumCircuit(n_qubits)
    for _ in range(n_gates):
        a, b = (int(x) for x in rng.choice(n_qubits, 2, replace=False))
        one_qubit(qc, rng, a)
        if rng.random() < 0.5:
            one_qubit(qc, rng, b)
        getattr(qc, ("cx", "cz", "iswap", "swap")[rng.integers(4)])(a, b)
    return qc


def quantum_volume(n_qubits, n_gates, seed=2):
    """Layers of random two-qubit unitaries (generic gates) on random pairings."""
    rng = np.random.default_rng(seed)
    qc = QuantumCircuit(n_qubits)
    while len(qc) < n_gates:
        perm = rng.permutation(n_qubits)
        for k in range(0, n_qubits - 1, 2):
            if len(qc) == n_gates:
                break
            a, b = sorted(int(x) for x in perm[k:k + 2])
            qc.append(MatrixGate([qc.qubits[a], qc.qubits[b]], haar(rng, 4), name="unitary"))
    return qc


def one_qubit_runs(n_qubits, n_runs, seed=3):
    """n_runs runs of one to four one-qubit gates, each run closed by a cx."""
    rng = np.random.default_rng(seed)
    qc = QuantumCircuit(n_qubits)
    runs = 0
    while runs < n_runs:
        a, b = (int(x) for x in rng.choice(n_qubits, 2, replace=False))
        for q in (a, b):
            if runs < n_runs:
                for _ in range(rng.integers(1, 5)):
                    one_qubit(qc, rng, q)
                runs += 1
        qc.cx(a, b)
    return qc


def wide_gates(n_qubits, n_gates, width, seed=4):
    rng = np.random.default_rng(seed)
    qc = QuantumCircuit(n_qubits)
    for _ in range(n_gates):
        qs = sorted(int(x) for x in rng.choice(n_qubits, width, replace=False))
        qc.append(MatrixGate([qc.qubits[i] for i in qs], haar(rng, 2**width), name="unitary"))
    return qc


def best_ms(make, run, repeat=15):
    """Best wall time in ms, and the process's CPU time over wall time in that run
    (above 1 when the work ran on several processors at once)."""
    best, busy = float("inf"), 0.0
    for _ in range(repeat):
        qc = make()
        c0, t0 = time.process_time(), time.perf_counter()
        run(qc)
        wall, cpu = time.perf_counter() - t0, time.process_time() - c0
        if wall < best:
            best, busy = wall, cpu / wall
    return best * 1e3, busy


def copy_of(template):
    def make():
        qc = QuantumCircuit(template.num_qubits)
        qc.extend(list(template))
        return qc
    return make


def measure(name, template, run, target_ms, speedup_target=None):
    cpus = os.sched_getaffinity(0)
    with open(os.devnull, "w") as null, contextlib.redirect_stdout(null):
        run(copy_of(template)())  # warm-up
        many, busy = best_ms(copy_of(template), run)
        with one_cpu():
            one, _ = best_ms(copy_of(template), run)
    line = (f"{name:<58} {len(cpus)} CPUs {many:7.1f} ms (cpu/wall {busy:3.1f})   1 CPU {one:7.1f} ms   "
            f"ratio {one / many:4.1f}x   target < {target_ms:g} ms: {'ok' if many < target_ms else 'MISSED'}")
    if speedup_target is not None:
        line += f", >= {speedup_target:g}x: {'ok' if one / many >= speedup_target else 'MISSED'}"
    print(line, file=sys.stdout)


def main():
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors")
    pairs = random_pairs(20, 4000)
    measure("double_qubit_gate_reduction, 4000 random 2q gates, cx/all", pairs,
            lambda qc: double_qubit_gate_reduction(qc, ["cx"], "all"), 60, 5)
    qv = quantum_volume(20, 200)
    measure("double_qubit_gate_reduction, QV 20 qubits 200 unitaries", qv,
            lambda qc: double_qubit_gate_reduction(qc, ["cx"], "all"), 15)
    runs = one_qubit_runs(20, 10_000)
    measure("single_qubit_gate_reduction level 1, 10000 runs", runs,
            lambda qc: single_qubit_gate_reduction(qc, ["rz", "sx"], 1), 50)
    wide = wide_gates(8, 10, 5)
    measure("unitary_reduction, ten random 5-qubit gates", wide, lambda qc: unitary_reduction(qc, ["cx"]), 20)


if __name__ == "__main__":
    main()
