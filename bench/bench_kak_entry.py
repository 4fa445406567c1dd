"""Per-call times of the two-qubit synthesis entry `to_circuit_in_KAK`.

Every figure includes building the kit circuit that is returned.  The
orthogonal-input routes are also timed against a compact NumPy version of the
same algorithm (kept here only as the baseline), so those figures are ratios
measured in one run.

    python bench/bench_kak_entry.py
"""

import numpy as np

from harness import per_call_us
from np_reference import np_entry, random_orthogonal, random_unitaries
import Velqor.circuit.decompose.unitary_decomposition.cartan_synth as cs

# Per-call targets for a random U(4), by gate type.
TARGET_US = {"CNOT": 15.0, "CZ": 18.0, "ISWAP": 18.0}


def main():
    rng = np.random.default_rng(2024)
    unitaries = [(U,) for U in random_unitaries(rng, 64)]
    special = [(random_orthogonal(rng, 1),) for _ in range(64)]
    ordinary = [(random_orthogonal(rng, -1),) for _ in range(64)]

    # Every measured call must succeed accurately.
    for (U,) in unitaries + special + ordinary:
        for t in ("CNOT", "CZ", "ISWAP"):
            assert cs.to_circuit_in_KAK(U, t)[0] < 1e-10
    # ... and so must the baseline, or the ratio means nothing.
    for (U,) in special:
        assert np_entry(U, "CNOT")[0] < 1e-10
    for (U,) in ordinary:
        assert np_entry(U, "CNOT-ISWAP")[0] < 1e-10

    print("to_circuit_in_KAK, microseconds per call (kit circuit included)")
    print(f"{'input':<20}{'gate type':<12}{'ours':>9}{'NumPy':>10}{'ratio':>8}")
    rows = [("random U(4)", t, unitaries, None) for t in ("CNOT", "CZ", "ISWAP")]
    rows += [("random SO(4)", "CNOT", special, np_entry)]
    rows += [("random SO(4)", t, special, None) for t in ("CZ", "ISWAP")]
    rows += [("random O(4) det -1", "CNOT-ISWAP", ordinary, np_entry)]
    rows += [("random O(4) det -1", t, ordinary, None) for t in ("CNOT", "CZ", "ISWAP", "CZ-ISWAP")]
    for label, t, inputs, baseline in rows:
        args = [(U, t) for (U,) in inputs]
        ours = per_call_us(cs.to_circuit_in_KAK, args)
        line = f"{label:<20}{t:<12}{ours:9.1f}"
        if baseline is not None:
            base = per_call_us(baseline, args)
            line += f"{base:10.1f}{base / ours:7.1f}x"
        if label == "random U(4)":
            line += f"   target < {TARGET_US[t]:.0f} us: {'met' if ours < TARGET_US[t] else 'MISSED'}"
        print(line)


if __name__ == "__main__":
    main()
