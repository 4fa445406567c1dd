"""Times of the compiler front end on one thread, progress output sent to a
null device:

- transpile of a 20-qubit quantum-volume circuit (200 random two-qubit
  unitaries) on a 5x5 grid;
- transpile of a 100-qubit circuit of 5,000 random cx and 10,000 one-qubit
  gates on a 10x10 grid;
- schedule of a circuit of 100,000 gates on 100 qubits.

    python bench/bench_frontend.py
"""

import contextlib
import os
import random
import sys
from pathlib import Path

import numpy as np

from harness import best_ms, report
from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.compiler import schedular
from Velqor.circuit.decompose.compiler.transpiler import transpile
from Velqor.gate.matrix_gate import MatrixGate

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "tests"))
from compile_checks import grid, haar  # noqa: E402  (the tests' chips and random unitaries)


def quantum_volume(rng, n, blocks):
    qc = QuantumCircuit(n)
    while len(qc) < blocks:
        perm = rng.permutation(n)
        for i in range(0, n - 1, 2):
            if len(qc) < blocks:
                qc.append(MatrixGate([qc.qubits[perm[i]], qc.qubits[perm[i + 1]]], haar(rng, 4), name="unitary"))
    return qc


def random_cx_circuit(rng, n, cx, single):
    qc = QuantumCircuit(n)
    kinds = ["cx"] * cx + ["1q"] * single
    rng.shuffle(kinds)
    for k in kinds:
        if k == "cx":
            a, b = rng.choice(n, 2, replace=False)
            qc.cx(int(a), int(b))
        else:
            q = int(rng.integers(n))
            r = rng.random()
            if r < 0.4:
                qc.rz(float(rng.uniform(-np.pi, np.pi)), q)
            elif r < 0.7:
                qc.sx(q)
            else:
                qc.h(q)
    return qc


def schedule_circuit(rng, n, size):
    qc = QuantumCircuit(n)
    for _ in range(size):
        r = rng.random()
        if r < 0.3:
            a, b = rng.choice(n, 2, replace=False)
            qc.cx(int(a), int(b))
        elif r < 0.65:
            qc.rz(0.1, int(rng.integers(n)))
        else:
            qc.sx(int(rng.integers(n)))
    return qc


def quiet_ms(make, run, repeat=5):
    """best_ms with the progress output sent to a null device."""
    with open(os.devnull, "w") as null, contextlib.redirect_stdout(null):
        return best_ms(make, run, repeat)


def main():
    os.sched_setaffinity(0, {0})
    rng = np.random.default_rng(7)

    np.random.seed(1)
    random.seed(1)
    qv = quantum_volume(rng, 20, 200)
    g5 = grid(5, 5)
    ms = quiet_ms(lambda: _copy(qv), lambda qc: transpile(qc, chip_topology=g5))
    report("transpile QV 20q/200 blocks, 5x5 grid", ms * 1e3, target=50e3)
    big = random_cx_circuit(rng, 100, 5000, 10000)
    g10 = grid(10, 10)
    ms = quiet_ms(lambda: _copy(big), lambda qc: transpile(qc, chip_topology=g10), repeat=3)
    report("transpile 100q, 5000 cx + 10000 1q, 10x10 grid", ms * 1e3, target=1e6)

    qc = schedule_circuit(rng, 100, 100_000)
    ms = quiet_ms(lambda: qc, schedular.schedule, repeat=3)
    report("schedule 100,000 gates on 100 qubits", ms * 1e3, target=1e6)


def _copy(qc):
    out = QuantumCircuit(qc.num_qubits)
    out.extend([g._clone([out.qubits[q.index()] for q in g.on_qubits]) for g in qc])
    return out


if __name__ == "__main__":
    main()
