"""Per-call times of the multi-qubit synthesis: the quantum Shannon
decomposition with its kit circuit built, the multiplexor, the dispatch and
the two-qubit block synthesis.

The baseline is a compact NumPy/SciPy version of the same algorithm (SciPy's
cossin, eigh and schur, a deep-copied and remapped sub-circuit at every
level), kept here only for comparison, so every speed-up is measured in one
run.

    python bench/bench_shannon.py
"""

import contextlib
import os
import time

import numpy as np
from scipy.stats import unitary_group

from harness import one_cpu, per_call_us, report
from np_reference import np_mux, np_qsd
from Velqor.circuit.decompose.unitary_decomposition import multiplexor_synth as ms
from Velqor.circuit.decompose.unitary_decomposition import pair_gate_synth as pg
from Velqor.circuit.decompose.unitary_decomposition import unitary_decomposition
from Velqor.gate.bit import QuantumRegister
from Velqor.gate.double_gate import CX
from Velqor.gate.single_gate import RY, RZ, SQRT_X


class WideGate:
    def __init__(self, qubits, params):
        self.on_qubits = list(qubits)
        self.params = params


def main():
    rng = np.random.default_rng(3)
    # The baseline is the same algorithm: check that it reproduces its input.
    u = unitary_group.rvs(16, random_state=rng)
    assert np.abs(ms.reconstruct_unitary(np_qsd(u), 4) - u).max() < 1e-10

    targets = {7: 30e3, 8: 150e3}
    # Every input is drawn first and the baselines run last: NumPy's BLAS threads keep
    # spinning for a while after a threaded call and would take CPUs from the timed calls.
    mats = {n: [(unitary_group.rvs(2**n, random_state=rng),) for _ in range(2 if n >= 7 else 4)]
            for n in range(3, 9)}
    time.sleep(0.5)
    fast = {n: per_call_us(ms.quantum_shannon_decomposition, m, repeat=3, min_time=0.05) for n, m in mats.items()}
    # The same 7-qubit calls on one CPU (the decomposition uses the CPUs of the affinity mask).
    one = None
    if hasattr(os, "sched_setaffinity"):
        with one_cpu():
            one = per_call_us(ms.quantum_shannon_decomposition, mats[7], repeat=3, min_time=0.05)
    # SciPy's cossin of 256 x 256 takes seconds where BLAS threads outnumber cores
    base = {n: per_call_us(np_qsd, m, repeat=2, min_time=0.05) for n, m in mats.items() if n <= 7}
    time.sleep(0.5)
    for n in mats:
        report(f"quantum_shannon_decomposition n={n} (kit circuit)", fast[n], target=targets.get(n),
               baseline=base.get(n))
    if one is not None:
        report("quantum_shannon_decomposition n=7, one CPU", one)

    reg = QuantumRegister(10)
    gate = WideGate([reg[7], reg[2], reg[4], reg[9], reg[0]], unitary_group.rvs(32, random_state=rng))
    report("unitary_decomposition of a 5-qubit gate",
           per_call_us(unitary_decomposition, [([gate], ["cx"], "shannon")], repeat=3, min_time=0.1))

    angles = [(rng.uniform(-3, 3, 2**k), k) for k in (3, 6)]
    for a, k in angles:
        r = QuantumRegister(k + 1)
        report(f"demultiplex_pauli_rotation k={k}",
               per_call_us(ms.demultiplex_pauli_rotation, [("Z", a, r[0], list(r[1:]))]),
               baseline=per_call_us(np_mux, [("Z", a, r[0], list(r[1:]))]))

    # A five-gate block, its "gate: " lines going to the null device.
    block = [RZ(reg[5], 0.3), CX(reg[5], reg[3]), SQRT_X(reg[3]), CX(reg[3], reg[5]), RY(reg[3], -0.4)]
    with open(os.devnull, "w") as sink, contextlib.redirect_stdout(sink):
        dqg = per_call_us(pg.DQG_decomposition, [(block, ["cx"])])
    report("DQG_decomposition of a 5-gate block (cx)", dqg, target=150)


if __name__ == "__main__":
    main()
