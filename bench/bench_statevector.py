"""Speed of the CPU state-vector library behind the device bridges.

1. One-qubit gates on a 24-qubit state (256 MiB), one gate on every qubit,
   through the library's execute_circuit on a buffer made once.  A gate reads
   and writes the whole state, so its effective bandwidth is 2 x 256 MiB per
   gate time; it is set against the machine's memory bandwidth measured in
   the same run (a NumPy copy of the state: 256 MiB read, 256 MiB written)
   and against the same gates applied with NumPy (tensordot on the reshaped
   state).  Targets: at least half the copy bandwidth, at least 10x NumPy.
2. A 20-qubit random circuit of 200 one- and two-qubit kit gates through
   run_with_gpu_device, the whole run (records, buffer, library).  Target:
   under 0.5 s.  Also shown on one processor.

    python bench/bench_statevector.py
"""

import ctypes
import os
import time

import numpy as np

from harness import one_cpu

from Velqor.circuit import QuantumCircuit
from Velqor.gate.double_gate import CX, CZ, ISWAP, SWAP
from Velqor.gate.single_gate import RX, RY, RZ, H, SQRT_X
from Velqor.sim import cuda_bridge as cb
from Velqor.utils import dev_tools


def best(fn, repeat=5):
    times = []
    for _ in range(repeat):
        t0 = time.perf_counter()
        fn()
        times.append(time.perf_counter() - t0)
    return min(times)


def one_qubit_records(n, rng):
    """One random one-qubit unitary record per qubit, with the arrays they point to."""
    keep, recs = [], []
    for q in range(n):
        u = np.linalg.qr(rng.standard_normal((2, 2)) + 1j * rng.standard_normal((2, 2)))[0]
        mat = (cb.Double2 * 4)(*[cb.Double2(z.real, z.imag) for z in u.flatten()])
        on = (ctypes.c_int * 1)(q)
        keep += [mat, on, u]
        recs.append(cb.GateInfo(cb.GateMatrix(mat, 4), cb.Qubits(on, 1), cb.Qubits(None, 0), cb.Qubits(on, 1), True))
    return (cb.GateInfo * n)(*recs), keep


def bench_one_qubit_gates(n=24):
    rng = np.random.default_rng(1)
    size = 1 << n
    state = np.zeros(size, dtype=complex)
    state[0] = 1.0
    other = np.empty_like(state)
    copy_s = best(lambda: np.copyto(other, state))
    bandwidth = 2 * state.nbytes / copy_s

    lib = dev_tools.get_cuda_lib()
    fn = lib.execute_circuit
    fn.argtypes = [ctypes.POINTER(cb.Double2), ctypes.POINTER(cb.GateInfo), ctypes.c_int, ctypes.c_int,
                   ctypes.POINTER(ctypes.c_int)]
    fn.restype = None
    records, keep = one_qubit_records(n, rng)
    devices = (ctypes.c_int * 2)(0, -1)
    buf = (cb.Double2 * size).from_buffer(state)
    lib_s = best(lambda: fn(buf, records, n, n, devices), repeat=3) / n

    mats = [m for m in keep if isinstance(m, np.ndarray)]

    def numpy_gates():
        psi = state
        for q, u in enumerate(mats):
            psi = np.tensordot(u, psi.reshape(1 << q, 2, -1), axes=([1], [1])).transpose(1, 0, 2).reshape(-1)
        return psi

    numpy_s = best(numpy_gates, repeat=2) / n
    lib_bw = 2 * state.nbytes / lib_s
    print(f"memory bandwidth (NumPy copy of 2**{n} amplitudes)   {bandwidth / 1e9:8.2f} GB/s   ({copy_s * 1e3:.1f} ms per copy)")
    print(f"one-qubit gate, library, {os.cpu_count()} processors      {lib_s * 1e3:8.2f} ms per gate = "
          f"{lib_bw / 1e9:.2f} GB/s = {lib_bw / bandwidth:.2f} x copy bandwidth   "
          f"target >= 0.5: {'ok' if lib_bw >= 0.5 * bandwidth else 'MISSED'}")
    print(f"one-qubit gate, NumPy tensordot                  {numpy_s * 1e3:8.2f} ms per gate   speed-up "
          f"{numpy_s / lib_s:6.1f}x   target >= 10x: {'ok' if numpy_s >= 10 * lib_s else 'MISSED'}")
    del buf


def random_circuit(n, count, rng):
    qc = QuantumCircuit(n)
    singles = [lambda q: RX(q, rng.uniform(-3, 3)), lambda q: RY(q, rng.uniform(-3, 3)),
               lambda q: RZ(q, rng.uniform(-3, 3)), H, SQRT_X]
    pairs = [CX, CZ, ISWAP, SWAP, lambda a, b: H(b).control_by(a)]
    for _ in range(count):
        if rng.random() < 0.5:
            qc.append(singles[rng.integers(len(singles))](qc.qubits[rng.integers(n)]))
        else:
            a, b = rng.choice(n, 2, replace=False)
            qc.append(pairs[rng.integers(len(pairs))](qc.qubits[a], qc.qubits[b]))
    return qc


def bench_random_circuit(n=20, count=200):
    qc = random_circuit(n, count, np.random.default_rng(2))
    run = lambda: cb.run_with_gpu_device(qc, [0])
    t = best(run)
    print(f"random circuit, {count} gates on {n} qubits, run_with_gpu_device {t:8.3f} s   "
          f"target < 0.5 s: {'ok' if t < 0.5 else 'MISSED'}")
    with one_cpu():
        t1 = best(run, repeat=3)
    print(f"  the same on one processor                      {t1:8.3f} s")


if __name__ == "__main__":
    bench_one_qubit_gates()
    bench_random_circuit()
