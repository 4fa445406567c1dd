"""Per-call times of the CZ and iSWAP two-qubit families, and a sweep over
random unitaries.

Every figure includes building the kit circuit that is returned.  The
selectors are also timed against a compact NumPy version of the same
algorithm (KAK split through the magic basis, class rule, templates built
with the kit's circuit methods), kept here only as the baseline, so the
speed-ups are measured in one run.

    python bench/bench_cz_iswap.py              # timings
    python bench/bench_cz_iswap.py --sweep 100000  # accuracy and gate kinds
"""

import argparse
import time

import numpy as np

from harness import per_call_us, report
from np_reference import np_selector, random_unitaries
from Velqor.circuit.decompose.unitary_decomposition import cartan_synth as cs
from Velqor.circuit.decompose.unitary_decomposition import euler_synth as es

TARGET_US = 100.0
PI = np.pi


# ---- figures -------------------------------------------------------------------------

def timings():
    rng = np.random.default_rng(1)
    us = [(U,) for U in random_unitaries(rng, 64)]
    for U, in us[:4]:
        assert np_selector(U, "cz")[0] < 1e-10 and np_selector(U, "iswap")[0] < 1e-10

    for name, family in (("to_circuit_with_cz_three_types", "cz"), ("to_circuit_with_iswap_three_types", "iswap")):
        t = per_call_us(getattr(cs, name), us)
        report(name, t, target=TARGET_US, baseline=per_call_us(lambda U: np_selector(U, family), us))
    for name in ("to_circuit_with_iswap_2", "to_circuit_with_iswap"):
        report(name, per_call_us(getattr(cs, name), us))

    facs = [np.asarray(cs.matrix_decomposition(U)[:4]) for U, in us]
    cases = {
        "one_cz_circuit": (0, 0, PI / 4), "two_cz_circuit": (0.3, 0, 0.2), "three_cz_circuit": (0.3, 0.2, 0.1),
        "one_cnot_circuit_with_iswap": (0, 0, PI / 4), "two_cnot_circuit_with_iswap": (0.3, 0, 0.2),
        "three_cnot_circuit_with_iswap": (0.3, 0.2, 0.1),
    }
    for name, coefs in cases.items():
        report(name, per_call_us(getattr(cs, name), [(*f, *coefs) for f in facs]))
    report("random_one_iswap_circuit", per_call_us(cs.random_one_iswap_circuit, [()]))
    report("  for scale: matrix_decomposition", per_call_us(cs.matrix_decomposition, us))
    report("  for scale: es.zyz2sx_rz_circ", per_call_us(es.zyz2sx_rz_circ, [(0.1, 0.2, 0.3)]))


def sweep(n, seed):
    """Random unitaries fall in the three-gate class unless a coefficient happens
    to lie below 1e-5 (about one in 20,000); those take the smaller template of
    their class, whose error is then of the order of that coefficient."""
    rng = np.random.default_rng(seed)
    for name, gate in (("to_circuit_with_cz_three_types", "cz"), ("to_circuit_with_iswap_three_types", "iswap")):
        fn = getattr(cs, name)
        worst, bad, small, worst_small, t0 = 0.0, 0, 0, 0.0, time.perf_counter()
        for start in range(0, n, 10000):
            for U in random_unitaries(rng, min(10000, n - start)):
                err, qc = fn(U)
                names = [g.name for g in qc]
                if any(abs(x) < 1e-5 for x in cs.matrix_decomposition(U)[4:]):
                    small += 1
                    worst_small = max(worst_small, err)
                    bad += not err <= 1e-5
                    continue
                if not (err < 1e-10 and names.count(gate) == 3 and len(qc) == 33
                        and names.count("rz") + names.count("sx") == 30):
                    bad += 1
                worst = max(worst, err)
        print(f"{name:<36} {n} random U(4), {time.perf_counter() - t0:.1f} s: three-gate class worst error "
              f"{worst:.2e}; {small} with a coefficient below 1e-5, worst error {worst_small:.2e}; "
              f"{bad} failing")


if __name__ == "__main__":
    ap = argparse.ArgumentParser()
    ap.add_argument("--sweep", type=int, default=0, help="number of random unitaries per selector")
    ap.add_argument("--seed", type=int, default=2024)
    args = ap.parse_args()
    if args.sweep:
        sweep(args.sweep, args.seed)
    else:
        timings()
