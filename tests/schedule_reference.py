"""Circuits written as text, and a plain-Python reading of the layer scheduler
(per-qubit sequences, then layers without the pairing rule) to compare with."""

import numpy as np

from Velqor.circuit import QuantumCircuit
from Velqor.gate.matrix_gate import MatrixGate

DEFAULT = {"rz": 0.0, "sx": 20.0, "cz": 60.0, "cx": 60.0, "iswap": 60.0}


def build(n, text):
    """'sx0 cx01 rz0 ccx012' -> a circuit on n qubits; any name of the form
    name + qubit digits that is not a circuit method becomes a MatrixGate of that name."""
    qc = QuantumCircuit(n)
    for tok in text.split():
        name = tok.rstrip("0123456789")
        qubits = [int(c) for c in tok[len(name):]]
        if name in ("rz", "rx", "ry"):
            getattr(qc, name)(0.5, qubits[0])
        elif name in ("sx", "h") or (name in ("cx", "cz", "iswap", "swap") and len(qubits) == 2):
            getattr(qc, name)(*qubits)
        else:
            dim = 1 << len(qubits)
            qc.append(MatrixGate([qc.qubits[q] for q in qubits], np.eye(dim), name=name))
    return qc


def token(g):
    return g.name + "".join(str(q.index()) for q in g.on_qubits)


def show_sequences(table):
    return {q: [[e[0], e[1], " ".join(token(g) for g in e[2:])] for e in s] for q, s in table.items()}


def show_layers(table):
    return [[" ".join(token(g) for g in entry) for entry in layer] for layer in table.values()]


def _norm(g, k):
    if k == 1:
        return "sx" if g.name == "SQRT_X" else g.name.lower()
    return "cx" if g.name == "CNOT" else g.name.lower()


def sequences(circuit, n, duration):
    seq = {i: [] for i in range(n)}
    run, run_t = {}, {i: 0.0 for i in range(n)}

    def write(q):
        s = seq[q.index()]
        s.append([run_t[q.index()], s[-1][1] + 1 if s else 0, *run[q]])

    for g in circuit:
        if g.num_qubits == 1:
            q = g.on_qubits[0]
            d = duration[_norm(g, 1)]
            if q not in run:
                run[q] = [g]
                run_t[q.index()] += d
            elif d == 0:
                run[q].append(g)
            elif run_t[q.index()] > 0:
                write(q)
                run[q] = [g]
                run_t[q.index()] = d
            else:
                run[q].append(g)
                run_t[q.index()] += d
        elif g.num_qubits == 2:
            d = duration[_norm(g, 2)]
            for q in g.on_qubits[:2]:
                s = seq[q.index()]
                if q in run and run_t[q.index()] > 0:
                    write(q)
                    s.append([d, s[-1][1] + 1, g])
                elif q in run:
                    run[q].append(g)
                    run_t[q.index()] += d
                    write(q)
                else:
                    s.append([d, s[-1][1] + 1 if s else 0, g])
                if q in run:
                    del run[q]
                    run_t[q.index()] = 0.0
            deepest = max(seq[q.index()][-1][1] for q in g.on_qubits)
            for q in g.on_qubits:
                seq[q.index()][-1][1] = deepest
    for q, gates in run.items():
        s = seq[q.index()]
        if run_t[q.index()] > 0:
            write(q)
        elif s:
            s[-1].extend(gates)
        else:
            s.append([0.0, 0, *gates])
    return seq


def layers(seq, duration):
    """Layers cut from the sequences exactly by depth and the wide-layer rule."""
    n = len(seq)
    total = [len(seq[i]) for i in range(n)]
    ptr, comp = [0] * n, [0] * n
    live = [total[i] > 0 for i in range(n)]
    shortest = min(v for v in duration.values() if v != 0)
    out, k = {}, 0
    while any(live):
        layer, used, width = [], [], 0.0
        for i in range(n):
            e = seq[i][ptr[i]] if live[i] else None
            if e is not None and e[1] - comp[i] == k:
                layer.append(list(e[2:]))
                used.append(e[0])
                width = max(width, e[0])
                ptr[i] += 1
                live[i] = ptr[i] < total[i]
            else:
                layer.append([])
                used.append(0.0)
        if width >= 2 * shortest:
            for i in range(n):
                while live[i]:
                    e = seq[i][ptr[i]]
                    if not (e[1] - comp[i] == k + 1 and e[0] + used[i] <= width):
                        break
                    layer[i].extend(e[2:])
                    ptr[i] += 1
                    comp[i] += 1
                    used[i] += e[0]
                    live[i] = ptr[i] < total[i]
        out[k] = layer
        k += 1
    return out


def splits_a_gate(table):
    """True if some two-qubit gate has its halves in different layers."""
    where = {}
    for k, layer in table.items():
        for entry in layer:
            for g in entry:
                where.setdefault(id(g), set()).add(k)
    return any(len(v) > 1 for v in where.values())
