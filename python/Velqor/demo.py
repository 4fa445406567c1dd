"""Compile a built-in 6-qubit circuit for a 3x3 grid chip, schedule the
result, and print a short summary.

    python -m Velqor.demo
"""

import contextlib
import io
from collections import Counter

import numpy as np

from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.compiler import schedular, transpiler
from Velqor.gate.matrix_gate import MatrixGate

# 0 - 1 - 2
# |   |   |
# 3 - 4 - 5
# |   |   |
# 6 - 7 - 8
CHIP = [[0, 1], [1, 2], [3, 4], [4, 5], [6, 7], [7, 8], [0, 3], [3, 6], [1, 4], [4, 7], [2, 5], [5, 8]]


def example_circuit():
    """A Toffoli, runs of gates on one pair, a generic two-qubit gate and one-qubit gates."""
    rng = np.random.default_rng(2024)
    z = rng.standard_normal((4, 4)) + 1j * rng.standard_normal((4, 4))
    generic, _ = np.linalg.qr(z)
    toffoli = np.eye(8)
    toffoli[6:, 6:] = [[0, 1], [1, 0]]

    qc = QuantumCircuit(6)
    qc.h(0).h(1).rx(0.7, 2)
    qc.append(MatrixGate([qc.qubits[0], qc.qubits[1], qc.qubits[2]], toffoli, name="ccx"))
    qc.cx(2, 3).rz(0.4, 3).cx(2, 3).cz(2, 3)       # a block on the pair (2, 3)
    qc.iswap(3, 4).sx(4).iswap(3, 4)               # a block on the pair (3, 4)
    qc.append(MatrixGate([qc.qubits[4], qc.qubits[5]], generic, name="unitary"))
    qc.cx(5, 0).h(5).rz(-1.1, 0).sx(0)
    return qc


def copy_of(qc):
    out = QuantumCircuit(qc.num_qubits)
    out.extend([g._clone([out.qubits[q.index()] for q in g.on_qubits]) for g in qc])
    return out


def compile_circuit(qc, **options):
    """transpile, also keeping the final mapping that the routing step reports."""
    routing = transpiler.routing
    seen = {}

    def keep_final_mapping(**kwargs):
        routed, final = routing(**kwargs)
        seen["final"] = final
        return routed, final

    transpiler.routing = keep_final_mapping
    try:
        compiled, selected, first = transpiler.transpile(qc, **options)
    finally:
        transpiler.routing = routing
    return compiled, selected, first, seen["final"]


def run(qc, state, wire_of):
    """The state after the circuit; gate qubit q acts on wire wire_of[q].  A
    gate's matrix lists its qubits in ascending index order."""
    k = state.ndim
    for g in qc:
        qs = sorted(q.index() for q in g.on_qubits)
        wires = [wire_of[q] for q in qs]
        m = np.asarray(g.params).reshape([2] * (2 * len(wires)))
        letters = "abcdefghijklmnopqrstuvwxyz"
        src = list(letters[:k])
        out = list(src)
        new = letters[k:k + len(wires)]
        for w, c in zip(wires, new):
            out[w] = c
        subscripts = f"{new}{''.join(src[w] for w in wires)},{''.join(src)}->{''.join(out)}"
        state = np.einsum(subscripts, m, state)
    return state


def deviation(source, compiled, selected, first, final, trials=3):
    """1 - |<compiled psi | source placed and permuted psi>| over random states psi."""
    position = {int(q): i for i, q in enumerate(selected)}
    k = len(position)
    start = {l: position[int(p)] for l, p in first.items()}
    end = {l: position[int(p)] for l, p in final.items()}
    rng = np.random.default_rng(5)
    worst = 0.0
    for _ in range(trials):
        psi = rng.standard_normal([2] * k) + 1j * rng.standard_normal([2] * k)
        psi /= np.linalg.norm(psi)
        ideal = run(source, psi, start)
        # the wire that held logical l at the start holds it at end[l] now
        axes = list(range(k))
        for l in start:
            axes[end[l]] = start[l]
        ideal = np.transpose(ideal, axes)
        got = run(compiled, psi, {i: i for i in range(k)})
        worst = max(worst, 1 - abs(np.vdot(ideal, got)))
    return worst


def counts(qc):
    return ", ".join(f"{c} {n}" for n, c in sorted(Counter(g.name for g in qc).items()))


def main():
    source = example_circuit()
    print("Velqor demo: compile a 6-qubit circuit for a 3x3 grid chip, then schedule it\n")
    print(f"input:     {len(source):3d} gates ({counts(source)})")

    log = io.StringIO()
    with contextlib.redirect_stdout(log):
        compiled, selected, first, final = compile_circuit(copy_of(source), chip_topology=CHIP)
        layers = schedular.schedule(compiled)
    print(f"compiled:  {len(compiled):3d} gates ({counts(compiled)})")
    print(f"physical qubits selected: {[int(q) for q in selected]}")
    print(f"first mapping (logical -> physical): {({l: int(p) for l, p in first.items()})}")
    print(f"final mapping (logical -> physical): {({l: int(p) for l, p in final.items()})}")

    durations = schedular.DEFAULT_DURATION
    total = sum(max(sum(durations[g.name] for g in entry) for entry in layer) for layer in layers.values())
    print(f"schedule:  {len(layers)} layers, total duration {total:g} (durations {durations})")

    error = deviation(source, compiled, selected, first, final)
    verdict = "ok" if error < 1e-8 else "MISMATCH"
    print(f"check: the compiled circuit equals the input up to placement "
          f"(1 - state overlap = {error:.1e}): {verdict}")

    lines = log.getvalue().splitlines()
    shown = [l for l in lines if not l.startswith(("gate:", "{"))]
    print(f"\nthe passes wrote {len(lines)} lines; without the per-gate and per-qubit tables:")
    for line in shown:
        print(f"  | {line}")


if __name__ == "__main__":
    main()
