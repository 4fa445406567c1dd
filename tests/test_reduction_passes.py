"""The three gate-block reduction passes: unitary_reduction, double_qubit_gate_reduction
and single_qubit_gate_reduction, with their finders, pool stages and splice."""

import re
import threading

import numpy as np
import pytest

from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.compiler.transpiler import transpile
from Velqor.circuit.decompose.DQG_reduction import pair_block_merge as pbm
from Velqor.circuit.decompose.SQG_reduction import single_block_merge as sbm
from Velqor.circuit.decompose.SQG_reduction import single_qubit_gate_reduction
from Velqor.circuit.decompose.unitary_decomposition.SQGdecomposition import SQG_decomposition
from Velqor.circuit.decompose.unitary_reduction import block_resynth as br
from Velqor.circuit.decompose.unitary_reduction import unitary_reduction
from Velqor.gate.instruction import Gate
from Velqor.gate.matrix_gate import MatrixGate
from Velqor.gate.single_gate import RX, H, RZ, SQRT_X, U
from synth_helpers import ROUNDED, phase_distance, roughly_unitary

double_qubit_gate_reduction = pbm.double_qubit_gate_reduction


# ---- references -------------------------------------------------------------------------


def unitary(qc, n):
    """G_last ... G_first over n qubits; params of a k-qubit gate in ascending qubit order."""
    psi = np.eye(2**n, dtype=complex).reshape((2,) * n + (2**n,))
    for g in qc:
        axes = sorted(q.index() for q in g.on_qubits)
        k = len(axes)
        m = np.asarray(g.params).reshape((2,) * (2 * k))
        psi = np.moveaxis(np.tensordot(m, psi, axes=(list(range(k, 2 * k)), axes)), list(range(k)), axes)
    return psi.reshape(2**n, 2**n)


def same_up_to_phase(a, b, tol=1e-9):
    k = np.unravel_index(np.argmax(np.abs(b)), b.shape)
    phase = a[k] / b[k]
    return abs(abs(phase) - 1) < tol and np.max(np.abs(a - phase * b)) < tol


def haar(rng, d):
    z = rng.normal(size=(d, d)) + 1j * rng.normal(size=(d, d))
    q, r = np.linalg.qr(z)
    return q * (np.diag(r) / abs(np.diag(r)))


def random_circuit(seed, n, wide=True):
    """One- and two-qubit gates of every kind, generic gates included, and (with
    `wide`) gates on three or more qubits; two-qubit gates often straddle open blocks."""
    rng = np.random.default_rng(seed)
    qc = QuantumCircuit(n)
    q = qc.qubits
    for _ in range(40):
        r = rng.random()
        a, b = (int(x) for x in rng.choice(n, 2, replace=False))
        if r < 0.35:
            kind = rng.integers(7)
            if kind == 0:
                qc.rz(rng.uniform(-4, 4), a)
            elif kind == 1:
                qc.sx(a)
            elif kind == 2:
                qc.h(a)
            elif kind == 3:
                qc.u(haar(rng, 2), a)
            elif kind == 4:
                qc.rx(rng.uniform(-4, 4), a)
            elif kind == 5:
                qc.ry(rng.uniform(-4, 4), a)
            else:
                qc.append(MatrixGate([q[a]], haar(rng, 2), name="G1"))
        elif r < 0.9:
            kind = rng.integers(5)
            if kind == 0:
                qc.cx(a, b)
            elif kind == 1:
                qc.cz(a, b)
            elif kind == 2:
                qc.iswap(a, b)
            elif kind == 3:
                qc.swap(a, b)
            else:
                qc.append(MatrixGate([q[a], q[b]], haar(rng, 4), name="G2"))
        elif wide:
            k = int(rng.integers(3, min(n, 4) + 1))
            qs = [q[int(i)] for i in rng.choice(n, k, replace=False)]
            qc.append(MatrixGate(qs, haar(rng, 2**k), name="G3"))
    return qc


def staircase():
    qc = QuantumCircuit(4)
    for a, b in [(0, 1), (2, 3), (1, 2), (0, 1), (2, 3)]:
        qc.cx(a, b)
    return qc


CASES = [(seed, n) for n in (3, 4, 5, 6) for seed in range(3)]


def ids(qc):
    return [id(g) for g in qc]


# ---- meaning kept --------------------------------------------------------------------------


@pytest.mark.parametrize("seed,n", CASES)
def test_every_pass_keeps_the_unitary(seed, n, capsys):
    qc = random_circuit(seed, n)
    before = unitary(qc, n)
    out, _, _ = unitary_reduction(qc, ["cx"])
    assert out is qc and all(g.num_qubits <= 2 for g in qc)
    assert same_up_to_phase(unitary(qc, n), before)
    reduced = list(qc)
    for basis in (["cx"], ["cz"], ["iswap"]):
        for method in ("all", "fast"):
            work = QuantumCircuit(n)
            work.extend(reduced)
            out, _ = double_qubit_gate_reduction(work, basis, method)
            assert out is work
            assert same_up_to_phase(unitary(work, n), before), (basis, method)
            if method == "all":
                assert all(g.name == basis[0] for g in work if g.num_qubits == 2 and id(g) not in set(map(id, reduced)))
    for level in (-1, 0, 1):
        work = QuantumCircuit(n)
        work.extend(reduced)
        out, _ = single_qubit_gate_reduction(work, ["rz", "sx"], level)
        assert out is work
        assert same_up_to_phase(unitary(work, n), before), level
        # every level leaves only basis gates: lone gates, runs holding one, every run
        assert all(g.name in ("rz", "sx") for g in work if g.num_qubits == 1), level


def test_all_leaves_only_basis_gates_when_every_block_is_resynthesised(capsys):
    qc = random_circuit(7, 5, wide=False)
    before = unitary(qc, 5)
    double_qubit_gate_reduction(qc, ["cz"], "all")
    # a block of one gate named "cz" stays; every other two-qubit gate is new
    assert {g.name for g in qc if g.num_qubits == 2} == {"cz"}
    assert same_up_to_phase(unitary(qc, 5), before)


@pytest.mark.parametrize("basis", [["cx"], ["cz"], ["iswap"]])
def test_staircase_keeps_its_meaning(basis, capsys):
    qc = staircase()
    before = unitary(qc, 4)
    double_qubit_gate_reduction(qc, basis, "all")
    assert same_up_to_phase(unitary(qc, 4), before)


def test_replacement_gates_share_nothing_with_the_callers_gates(capsys):
    qc = random_circuit(3, 4, wide=False)
    old = list(qc)
    old_ids = {id(g) for g in old}
    old_lists = {id(g.on_qubits) for g in old}
    double_qubit_gate_reduction(qc, ["iswap"], "all")
    new = [g for g in qc if id(g) not in old_ids]
    assert new
    assert not {id(g.on_qubits) for g in new} & old_lists


# ---- two-qubit finder ------------------------------------------------------------------------


def build(n, gates):
    """gates: (name, qubits) pairs; names cx/cz/rz/sx, or other names as generic gates."""
    qc = QuantumCircuit(n)
    q = qc.qubits
    for name, on in gates:
        if name == "cx":
            qc.cx(*on)
        elif name == "cz":
            qc.cz(*on)
        elif name == "rz":
            qc.rz(0.3, *on)
        elif name == "sx":
            qc.sx(*on)
        else:
            qc.append(MatrixGate([q[i] for i in on], np.eye(2 ** len(on)), name=name))
    return qc


PAIR_EXAMPLE = [("cx", (0, 1)), ("rz", (1,)), ("cx", (1, 0)), ("sx", (2,)), ("cx", (1, 2)), ("sx", (0,)),
                ("cz", (2, 3)), ("rz", (3,))]


@pytest.mark.parametrize("gates,targets,min_dqg,blocks,count", [
    (PAIR_EXAMPLE, ["cx"], 2, [[0, 1, 2], [6]], 3),
    ([("cx", (0, 1)), ("rz", (0,)), ("cx", (0, 1)), ("sx", (1,)), ("rz", (0,))], ["cx"], 2, [[0, 1, 2]], 2),
    ([("cx", (0, 1)), ("rz", (0,)), ("cx", (0, 1)), ("sx", (1,)), ("rz", (0,))], ["cx"], 3, [], 0),
    ([("cx", (0, 1)), ("rz", (2,)), ("cx", (1, 0)), ("sx", (1,)), ("cx", (0, 1)), ("rz", (0,))], ["cx"], 3,
     [[0, 2, 3, 4]], 3),
    ([("cx", (0, 1))], ["cx"], 2, [], 0),
    ([("CNOT", (0, 1))], ["cx"], 2, [[0]], 1),
    ([("cx", (0, 1)), ("cx", (2, 3)), ("cx", (2, 4)), ("cx", (0, 1))], ["cz"], 2, [[1], [0, 3], [2]], 4),
    ([("cx", (0, 1)), ("cx", (1, 2)), ("rz", (0,))], [], 2, [[0], [1]], 2),
    ([("rz", (0,)), ("cx", (0, 1))], [], 2, [[1]], 1),
    ([("cx", (0, 1))], ["cz", "cx"], 2, [], 0),
    # a gate on two open blocks finishes both and opens its own
    ([("cx", (0, 1)), ("cx", (2, 3)), ("cx", (1, 2)), ("cx", (0, 1)), ("cx", (2, 3))], ["cz"], 2,
     [[0], [1], [2], [3], [4]], 5),
    # a gate on three qubits finishes every open block it touches
    ([("cx", (0, 1)), ("G3", (1, 2, 3)), ("cx", (0, 1))], ["cz"], 2, [[0], [2]], 2),
])
def test_pair_finder(gates, targets, min_dqg, blocks, count):
    qc = build(5, gates)
    assert pbm._abstract_double_qubit_gate_part(qc, targets, min_dqg) == (blocks, count)


def test_fast_without_blocks_returns_the_circuit_untouched(monkeypatch):
    qc = build(2, [("cx", (0, 1)), ("rz", (0,)), ("cx", (0, 1)), ("sx", (1,)), ("rz", (0,))])
    before = ids(qc)
    monkeypatch.setattr(QuantumCircuit, "reset_qc", lambda *a: pytest.fail("reset_qc called"))
    assert double_qubit_gate_reduction(qc, ["cx"], "fast") == (qc, 0)
    assert ids(qc) == before


def test_pair_splice_keeps_trailing_one_qubit_gates_behind_the_block(capsys):
    qc = build(2, [("cx", (0, 1)), ("rz", (0,)), ("cx", (0, 1)), ("sx", (1,)), ("rz", (0,))])
    g3, g4 = qc[3], qc[4]
    double_qubit_gate_reduction(qc, ["cz"], "all")
    assert qc[-2] is g3 and qc[-1] is g4
    assert all(g.name == "cz" for g in list(qc)[:-2] if g.num_qubits == 2)


def test_pair_count_is_pre_minus_sum_of_block_reductions(capsys):
    # a block of four cx (resynthesised with three) and a generic gate locally
    # equivalent to one cx (resynthesised with one): 5 - ((4 - 3) + (1 - 1)) = 4
    rng = np.random.default_rng(4)
    qc = QuantumCircuit(4)
    for k in range(4):
        qc.cx(k % 2, 1 - k % 2)
        qc.u(haar(rng, 2), 0)
        qc.rz(0.3 + k, 1)
    local = np.kron(haar(rng, 2), haar(rng, 2))
    cnot = np.array([[1, 0, 0, 0], [0, 1, 0, 0], [0, 0, 0, 1], [0, 0, 1, 0]])
    qc.append(MatrixGate(qc.qubits[2:4], local @ cnot @ np.kron(haar(rng, 2), haar(rng, 2)), name="G2"))
    assert pbm._abstract_double_qubit_gate_part(qc, ["cx"], 2)[1] == 5
    out, count = double_qubit_gate_reduction(qc, ["cx"], "all")
    assert count == 4 == sum(g.num_qubits == 2 for g in qc)


def test_pair_pool_stage_reports_blocks_in_order(capsys):
    qc = build(5, [("cx", (0, 1)), ("cx", (2, 3)), ("cx", (2, 4)), ("cx", (0, 1))])
    blocks, _ = pbm._abstract_double_qubit_gate_part(qc, ["cz"], 2)
    table, firsts, after = pbm._parallel_DQN_block_reduction(qc, blocks, ["cz"])
    assert firsts == {0, 1, 2} and set(table) == firsts
    new_two = {k: sum(g.num_qubits == 2 for g in table[k]) for k in firsts}
    assert all(g.name == "cz" for k in firsts for g in table[k] if g.num_qubits == 2)
    assert after == (1 - new_two[1]) + (2 - new_two[0]) + (1 - new_two[2])
    assert {q.index() for g in table[2] for q in g.on_qubits} == {2, 4}


# ---- the "gate: " lines ---------------------------------------------------------------------------


def test_gate_lines_one_per_new_gate_in_block_order(capsys):
    qc = build(5, [("cx", (0, 1)), ("cx", (2, 3)), ("cx", (2, 4)), ("cx", (0, 1))])
    blocks, _ = pbm._abstract_double_qubit_gate_part(qc, ["cz"], 2)
    table, _, _ = pbm._parallel_DQN_block_reduction(qc, blocks, ["cz"])
    lines = capsys.readouterr().out.splitlines()
    expected = []
    for b in blocks:
        low = min(q.index() for g in table[b[0]] for q in g.on_qubits)
        for g in table[b[0]]:
            # printed before the move, on the synthesis's own qubits 0 (lower) and 1
            local = [0 if q.index() == low else 1 for q in g.on_qubits]
            text = repr(g).replace(f"on_qubits={[q.index() for q in g.on_qubits]}", f"on_qubits={local}")
            expected.append("gate: " + text)
    assert lines == expected


# ---- failures -------------------------------------------------------------------------------------


def test_pair_failures_keep_type_and_leave_the_circuit(capsys):
    qc = build(2, [("cx", (0, 1)), ("cx", (0, 1))])
    before = ids(qc)
    with pytest.raises(KeyError) as e:
        double_qubit_gate_reduction(qc, ["swap"], "all")
    assert e.value.args == ("swap",) and ids(qc) == before
    assert capsys.readouterr().out == ""


def test_kak_error_keeps_its_four_arguments_from_the_lowest_failing_block(capsys):
    # unitary within the 1e-4 class test, but no CNOT circuit meets 1e-5
    bad = haar(np.random.default_rng(0), 4)
    bad[0, 0] += 2e-5
    qc = QuantumCircuit(4)
    qc.append(MatrixGate(qc.qubits[2:4], np.eye(4), name="G2"))
    qc.append(MatrixGate(qc.qubits[0:2], bad, name="G2"))
    qc.append(MatrixGate(qc.qubits[2:4], bad + 1e-5, name="G2"))
    before = ids(qc)
    with pytest.raises(ValueError) as e:
        double_qubit_gate_reduction(qc, ["cx"], "all")
    assert len(e.value.args) == 4 and e.value.args[0] == "kak error:" and e.value.args[2] == "U:"
    assert e.value.args[1] > 1e-5
    # blocks in order: [0, 2] (opened first) then [1]; both fail, the first is raised
    np.testing.assert_allclose(e.value.args[3], bad + 1e-5)
    assert ids(qc) == before and capsys.readouterr().out == ""


class _Unreadable(MatrixGate):
    """A two-qubit gate whose matrix cannot be read."""

    __slots__ = ()

    @property
    def params(self):
        raise RuntimeError("params unreadable")


@pytest.mark.parametrize("first, second, raised", [
    ("bad", "unreadable", ValueError),  # the lower block's synthesis fails first
    ("fine", "unreadable", RuntimeError),
    ("unreadable", "bad", RuntimeError),
])
def test_the_lowest_failing_block_is_raised_whether_read_or_synthesised(first, second, raised, capsys):
    bad = haar(np.random.default_rng(0), 4)
    bad[0, 0] += 2e-5  # no CNOT circuit meets the bound
    kinds = {"bad": lambda qs: MatrixGate(qs, bad, name="G2"),
             "fine": lambda qs: MatrixGate(qs, haar(np.random.default_rng(1), 4), name="G2"),
             "unreadable": lambda qs: _Unreadable(qs, np.eye(4), name="G2")}
    qc = QuantumCircuit(4)
    qc.append(kinds[first](qc.qubits[0:2]))
    qc.append(kinds[second](qc.qubits[2:4]))
    before = ids(qc)
    with pytest.raises(raised) as e:
        double_qubit_gate_reduction(qc, ["cx"], "all")
    assert e.value.args[0] == ("kak error:" if raised is ValueError else "params unreadable")
    assert ids(qc) == before and capsys.readouterr().out == ""


def narrowed(qc):
    """qc with its gate G3 (position 2) still of width 3 but listing two qubits."""
    qc[2].on_qubits = qc[2].on_qubits[:2]
    return qc


def widened(qc):
    """qc with its gate G3 (position 2) holding a four-qubit matrix."""
    qc[2].mat = np.eye(16)
    return qc


@pytest.mark.parametrize("call,exc,message", [
    (lambda qc: double_qubit_gate_reduction(qc, ("cx",)), TypeError, None),
    (lambda qc: double_qubit_gate_reduction(qc, ["cx"], 3), TypeError, None),
    (lambda qc: double_qubit_gate_reduction(qc, ["cx"], None), ValueError, "optimization_method must be 'all' or 'fast'"),
    (lambda qc: double_qubit_gate_reduction(qc, ["cx"], "ALL"), ValueError, "optimization_method must be 'all' or 'fast'"),
    (lambda qc: double_qubit_gate_reduction(list(qc)), TypeError, "circuit must be of type QuantumCircuit"),
    (lambda qc: pbm._abstract_double_qubit_gate_part(qc, ["cx"], 2.0), TypeError, None),
    (lambda qc: pbm._parallel_DQN_block_reduction(qc, ((0,),)), TypeError, None),
    (lambda qc: pbm._parallel_DQN_block_reduction(qc, [[0]], ("cx",)), TypeError, None),
    (lambda qc: pbm._process_singe_DQG_block((qc[0],)), TypeError, None),
    (lambda qc: pbm._renew_circuit(qc, [[0]], {}, [0]), TypeError, None),
    (lambda qc: unitary_reduction(qc, None), TypeError, None),
    (lambda qc: unitary_reduction([]), ValueError, "QuantumCircuit is empty"),
    (lambda qc: unitary_reduction(list(qc)), TypeError, "unitary reduction circuit must be of type QuantumCircuit"),
    (lambda qc: unitary_reduction(qc, ["cx"], "qsd"), ValueError, "unitary reduction decomposition_method must be 'shannon'"),
    (lambda qc: unitary_reduction(qc, ["cz"]), NotImplementedError, "不支持的分解方法: shannon"),
    (lambda qc: unitary_reduction(narrowed(qc)), IndexError, None),  # the gate's own params fail
    (lambda qc: unitary_reduction(widened(qc)), IndexError,
     "gate 'G3' has a 16x16 params matrix, but its on_qubits lists only 3 qubit(s)"),
    (lambda qc: br._renew_circuit(qc, [[0]], [], {0}), TypeError, None),
    (lambda qc: br._parallel_unitary_reduction(qc, [[2]], ["cx"], 5), TypeError, None),
    (lambda qc: single_qubit_gate_reduction(qc, ("rz",)), TypeError, None),
    (lambda qc: single_qubit_gate_reduction(qc, ["rz", "sx"], True), TypeError, None),
    (lambda qc: single_qubit_gate_reduction(qc, ["rz", "sx"], 2), ValueError, "SQG reduction optimization_level must be -1, 0 or 1"),
    (lambda qc: single_qubit_gate_reduction(QuantumCircuit(2)), ValueError, "QuantumCircuit is empty"),
    (lambda qc: single_qubit_gate_reduction(list(qc)), TypeError, "SQG reduction circuit must be of type QuantumCircuit"),
    (lambda qc: single_qubit_gate_reduction(qc), ValueError,
     "SQG reduction error: circuit contains gate with non-single and non-double qubit gate."),
    (lambda qc: sbm._renew_circuit(qc, [[0]], [], set()), TypeError, None),
])
def test_bad_input_is_refused_and_the_circuit_kept(call, exc, message, capsys):
    qc = QuantumCircuit(3)
    qc.h(0)
    qc.cx(0, 1)
    qc.append(MatrixGate(qc.qubits, np.eye(8), name="G3"))
    qc.rz(0.2, 2)
    before = ids(qc)
    with pytest.raises(exc) as e:
        call(qc)
    if message is not None:
        assert e.value.args == (message,)
    assert ids(qc) == before


@pytest.mark.parametrize("falsy", [None, [], QuantumCircuit(2)])
def test_pair_pass_gives_an_empty_list_for_a_falsy_circuit(falsy):
    out, count = double_qubit_gate_reduction(falsy)
    assert out == [] and count == 0 and out is not falsy


def test_unitary_reduction_without_wide_gates_touches_nothing(monkeypatch):
    qc = build(3, [("cx", (0, 1)), ("rz", (2,))])
    before = ids(qc)
    monkeypatch.setattr(QuantumCircuit, "reset_qc", lambda *a: pytest.fail("reset_qc called"))
    assert unitary_reduction(qc, ["cz"]) == (qc, 0, 0)
    assert ids(qc) == before


def test_unitary_reduction_replaces_in_place_on_the_gates_qubits():
    rng = np.random.default_rng(5)
    qc = QuantumCircuit(6)
    qc.h(0)
    g = MatrixGate([qc.qubits[5], qc.qubits[2], qc.qubits[4]], haar(rng, 8), name="G3")
    qc.append(g)
    qc.sx(1)
    first, last = qc[0], qc[2]
    before = unitary(qc, 6)
    out, dqg, sqg = unitary_reduction(qc)
    assert out is qc and qc[0] is first and qc[-1] is last
    middle = list(qc)[1:-1]
    assert {q.index() for x in middle for q in x.on_qubits} <= {2, 4, 5}
    assert dqg == sum(x.num_qubits == 2 for x in middle) and sqg == sum(x.num_qubits == 1 for x in middle)
    assert dqg + sqg == len(middle)
    assert same_up_to_phase(unitary(qc, 6), before)


class _Overclaiming(Gate):
    """A gate whose num_qubits says more than it acts on; its matrix fits its
    qubits (listed in ascending order)."""

    __slots__ = ("mat",)
    name = "G3"
    num_qubits = 4

    def __init__(self, qubits, mat):
        self.on_qubits = list(qubits)
        self.mat = mat

    @property
    def params(self):
        return self.mat


def test_unitary_reduction_goes_by_the_matrix_not_num_qubits():
    qc = QuantumCircuit(4)
    qc.h(3)
    qc.append(_Overclaiming([qc.qubits[0], qc.qubits[2], qc.qubits[3]], haar(np.random.default_rng(9), 8)))
    before = unitary(qc, 4)
    out, dqg, sqg = unitary_reduction(qc)
    assert out is qc and (dqg, sqg) == (36, 52)
    assert same_up_to_phase(unitary(qc, 4), before)


def test_unitary_reduction_two_wide_gates_are_replaced_in_place_and_counted():
    rng = np.random.default_rng(8)
    qc = QuantumCircuit(5)
    qc.append(MatrixGate(qc.qubits[0:3], haar(rng, 8), name="G3"))
    qc.cx(3, 4)
    qc.append(MatrixGate(qc.qubits[1:5], haar(rng, 16), name="G4"))
    middle = qc[1]
    before = unitary(qc, 5)
    out, dqg, sqg = unitary_reduction(qc)
    assert middle in list(qc) and dqg + sqg == len(qc) - 1
    assert dqg == sum(g.num_qubits == 2 for g in qc) - 1
    assert same_up_to_phase(unitary(qc, 5), before)


def test_unitary_reduction_failure_is_the_lowest_tasks(monkeypatch):
    qc = QuantumCircuit(4)
    qc.append(MatrixGate(qc.qubits[:3], np.eye(8), name="G3"))
    qc.append(MatrixGate(qc.qubits[:3], np.full((8, 8), np.nan), name="G3"))
    before = ids(qc)
    with pytest.raises(ValueError, match="infs or NaNs"):
        unitary_reduction(qc)
    assert ids(qc) == before


# ---- single-qubit pass ------------------------------------------------------------------------------


def seq(n, gates):
    qc = QuantumCircuit(n)
    for name, on in gates:
        if name == "rz":
            qc.rz(0.4, *on)
        elif name in ("h", "sx", "cx"):
            getattr(qc, name)(*on)
        else:
            qc.append(MatrixGate([qc.qubits[i] for i in on], np.eye(2 ** len(on)), name=name))
    return qc


LEVEL1 = [("rz", (0,)), ("sx", (0,)), ("h", (1,)), ("cx", (0, 1)), ("h", (0,)), ("rz", (1,))]


@pytest.mark.parametrize("gates,basis,level,blocks,count", [
    (LEVEL1, ["rz", "sx"], 1, [[0, 1], [2], [4], [5]], 5),
    ([("rz", (0,)), ("h", (0,)), ("sx", (0,)), ("h", (0,))], ["rz", "sx"], -1, [[1], [3]], 4),
    ([("rz", (0,)), ("sx", (0,)), ("rz", (1,)), ("h", (1,))], ["rz", "sx"], 0, [[2, 3]], 4),
    ([("RZ", (0,)), ("h", (1,))], ["rz", "sx", "h"], 0, [], 2),
    ([("RZ", (0,))], ["rz", "sx"], -1, [[0]], 1),
    ([("SQRT_X", (0,))], ["rz", "sx"], 0, [[0]], 1),
])
def test_single_finders(gates, basis, level, blocks, count):
    qc = seq(2, gates)
    assert sbm._abstract_single_qubit_gate_part(qc, basis, level) == (blocks, count)


def test_level_one_splice_and_count(monkeypatch):
    qc = seq(2, LEVEL1)
    g3 = qc[3]
    calls = []

    def fake(gates, basis):
        calls.append([id(g) for g in gates])
        return [RZ(gates[0].on_qubits[0], 1.0)], 1

    monkeypatch.setattr(sbm, "SQG_decomposition", fake)
    out, count = single_qubit_gate_reduction(qc)
    assert out is qc and len(calls) == 4
    assert [g.name for g in qc] == ["rz", "rz", "cx", "rz", "rz"] and qc[2] is g3
    assert count == 5 - 4


def test_single_pass_failure_leaves_the_circuit(monkeypatch):
    qc = seq(2, LEVEL1)
    before = ids(qc)

    def fail(gates, basis):
        raise RuntimeError("nope", 7)

    monkeypatch.setattr(sbm, "SQG_decomposition", fail)
    with pytest.raises(RuntimeError) as e:
        single_qubit_gate_reduction(qc)
    assert e.value.args == ("nope", 7) and ids(qc) == before


@pytest.mark.parametrize("level", [-1, 0, 1])
def test_no_block_is_refused_untouched(level, monkeypatch):
    qc = seq(2, [("cx", (0, 1))]) if level == 1 else seq(2, [("rz", (0,)), ("cx", (0, 1)), ("sx", (1,))])
    before = ids(qc)
    monkeypatch.setattr(sbm, "SQG_decomposition", lambda *a: pytest.fail("decomposition called"))
    with pytest.raises(ValueError) as e:
        single_qubit_gate_reduction(qc, [], level)
    assert e.value.args == ("SQG reduction error: circuit contains no single qubit gate.",)
    assert ids(qc) == before


def run_matrix(gates):
    """The 2x2 matrix of a run of one-qubit gates, first gate applied first."""
    m = np.eye(2)
    for g in gates:
        m = g.params @ m
    return m


def test_sqg_decomposition_contract():
    qc = QuantumCircuit(3)
    q = qc.qubits[2]
    rng = np.random.default_rng(2)
    gates = [RZ(q, 0.3), SQRT_X(q), MatrixGate([q], haar(rng, 2), name="G1")]
    new, n = SQG_decomposition(gates, ["rz", "sx"])
    assert n == len(new) and all(g.name in ("rz", "sx") and g.on_qubits == [q] for g in new)
    assert same_up_to_phase(run_matrix(new), run_matrix(gates))
    assert SQG_decomposition([RZ(q, 0.5), RZ(q, -0.5)], ["rz", "sx"]) == ([], 0)
    # a quarter turn about Y needs one sx, a diagonal one rz
    for run, names in [([H(q)], ["rz", "sx", "rz"]), ([H(q), RX(q, 0.7), H(q)], ["rz"])]:
        new, n = SQG_decomposition(run, ["rz", "sx"])
        assert [g.name for g in new] == names and n == len(names)
        assert same_up_to_phase(run_matrix(new), run_matrix(run), 1e-12)
    with pytest.raises(ValueError):
        SQG_decomposition([RZ(q, 0.5), RZ(qc.qubits[0], 0.5)], ["rz", "sx"])


def _roughly_unitary_through(path, M, q):
    """The gates that `path` makes of a u(M) gate on qubit q of a two-qubit circuit."""
    qc = QuantumCircuit(2)
    qc.u(M, q)
    if path == "SQG_decomposition":
        return SQG_decomposition(list(qc), ["rz", "sx"])[0]
    if path == "single-qubit pass":
        return list(single_qubit_gate_reduction(qc, ["rz", "sx"], 1)[0])
    compiled, selected, first = transpile(qc, ["rz", "sx"], ["cx"], chip_topology=[[0, 1]])
    return [g for g in compiled if g.on_qubits[0].index() == first[q]]


@pytest.mark.parametrize("path, count", [("SQG_decomposition", 2000), ("single-qubit pass", 2000), ("transpile", 1000)])
def test_roughly_unitary_gates_keep_their_meaning(path, count, capsys):
    # Matrices unitary only to about 1e-5 (rounded input) come out as nearly
    # themselves, never as another gate, whether or not the self-check passed.
    rng = np.random.default_rng(8)
    for k, M in enumerate([ROUNDED] + roughly_unitary(rng, count)):
        assert phase_distance(run_matrix(_roughly_unitary_through(path, M, k % 2)), M) < 1e-3, M
    capsys.readouterr()


BAD_ONE_QUBIT_GATES = {
    "zero u": lambda q: U(q, np.zeros((2, 2))),
    "rz(nan)": lambda q: RZ(q, float("nan")),
    "rx(inf)": lambda q: RX(q, float("inf")),
    "u [[1, 2], [3, 4]]": lambda q: U(q, np.array([[1, 2], [3, 4]])),
    "generic, scaled": lambda q: MatrixGate([q], 1.001 * np.eye(2), name="G1"),
}


@pytest.mark.parametrize("bad", list(BAD_ONE_QUBIT_GATES))
def test_sqg_decomposition_refuses_a_gate_without_a_unitary_matrix(bad, capsys):
    qc = QuantumCircuit(2)
    q = qc.qubits[1]
    gate = BAD_ONE_QUBIT_GATES[bad](q)
    with pytest.raises(ValueError, match=re.escape(f"gate '{gate.name}' on {q}")):
        SQG_decomposition([H(q), gate, RZ(q, 0.2)], ["rz", "sx"])
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("level", [0, 1])
@pytest.mark.parametrize("bad", list(BAD_ONE_QUBIT_GATES))
def test_single_pass_refuses_a_gate_without_a_unitary_matrix(bad, level, capsys):
    # the bad gate stands in a run with h, so both levels resynthesise it
    qc = seq(2, [("h", (0,)), ("cx", (0, 1)), ("sx", (1,)), ("h", (1,))])
    gate = BAD_ONE_QUBIT_GATES[bad](qc.qubits[1])
    qc.append(gate)
    before = ids(qc)
    with pytest.raises(ValueError, match=re.escape(f"gate '{gate.name}' on {qc.qubits[1]}")):
        single_qubit_gate_reduction(qc, ["rz", "sx"], level)
    assert ids(qc) == before and capsys.readouterr().out == ""


# ---- one circuit, two callers -----------------------------------------------------------------------


CHANGED = "the circuit's gates changed while this reduction ran"


def cx_rz_circuit(seed, wide):
    """60 cx and rz gates on 4 qubits; with `wide`, every 12th gate acts on three."""
    rng = np.random.default_rng(seed)
    qc = QuantumCircuit(4)
    for k in range(60):
        if wide and k % 12 == 5:
            qc.append(MatrixGate([qc.qubits[int(i)] for i in sorted(rng.choice(4, 3, replace=False))], haar(rng, 8)))
        elif rng.random() < 0.5:
            a, b = (int(x) for x in rng.choice(4, 2, replace=False))
            qc.cx(a, b)
        else:
            qc.rz(rng.uniform(-3, 3), int(rng.integers(4)))
    return qc


CONCURRENT = {
    "double_qubit_gate_reduction": (lambda qc: double_qubit_gate_reduction(qc, ["cx"], "all"), False),
    "unitary_reduction": (lambda qc: unitary_reduction(qc, ["cx"]), True),
    "transpile": (lambda qc: transpile(qc, chip_topology=[[0, 1], [1, 2], [2, 3]]), True),
}


@pytest.mark.parametrize("name", list(CONCURRENT))
def test_two_threads_reducing_one_circuit_keep_its_meaning(name, capsys):
    reduce, wide = CONCURRENT[name]
    for seed in range(4):
        qc = cx_rz_circuit(seed, wide)
        before = unitary(qc, 4)
        start = threading.Barrier(2)
        failures = []

        def run():
            start.wait()
            try:
                reduce(qc)
            except Exception as e:  # noqa: BLE001 - every failure is looked at below
                failures.append(e)

        threads = [threading.Thread(target=run) for _ in range(2)]
        for t in threads:
            t.start()
        for t in threads:
            t.join()
        assert all(type(e) is RuntimeError and str(e).startswith(CHANGED) for e in failures), failures
        assert same_up_to_phase(unitary(qc, 4), before, 1e-8), seed


class _Meddling(MatrixGate):
    """A generic gate that, when a pass first reads its matrix, runs `meddle`."""

    __slots__ = ("meddle",)

    @property
    def params(self):
        meddle, self.meddle = getattr(self, "meddle", None), None
        if meddle:
            meddle()
        return MatrixGate.params.fget(self)


BY_WIDTH = {
    1: single_qubit_gate_reduction,
    2: lambda qc: double_qubit_gate_reduction(qc, ["cx"], "all"),
    3: lambda qc: unitary_reduction(qc, ["cx"]),
}


@pytest.mark.parametrize("width", list(BY_WIDTH))
def test_a_pass_splices_nothing_into_gates_changed_while_it_ran(width, capsys):
    # The pass reads the circuit, then (reading the gate's matrix) the same pass
    # runs to its end on the same circuit; the first one must not splice its
    # blocks into the list the second one installed.
    reduce = BY_WIDTH[width]
    rng = np.random.default_rng(width)
    qc = QuantumCircuit(3)
    qc.rz(0.3, 0)
    qc.cx(0, 1)
    qc.rz(0.7, 1)
    gate = _Meddling(qc.qubits[:width], haar(rng, 2**width), name=f"G{width}")
    qc.append(gate)
    qc.cx(0, 1)
    qc.rz(-0.4, 2)
    qc.cx(1, 2)
    qc.rz(1.1, 0)
    qc.cx(0, 1)
    before = unitary(qc, 3)
    after_meddling = []

    def meddle():
        reduce(qc)
        after_meddling.append(ids(qc))

    gate.meddle = meddle
    with pytest.raises(RuntimeError, match=f"^{CHANGED}"):
        reduce(qc)
    assert after_meddling == [ids(qc)]
    assert same_up_to_phase(unitary(qc, 3), before)


# ---- the splice ---------------------------------------------------------------------------------------


@pytest.mark.parametrize("blocks,table,expect", [
    ([], {}, ["g0", "g1", "g2", "g3", "g4", "g5", "g6"]),
    ([[2, 3], [5]], {2: ["a", "b"], 5: ["c"]}, ["g0", "g1", "a", "b", "g4", "c", "g6"]),
    ([[1, 4]], {1: ["x"]}, ["g0", "x", "g2", "g3", "g5", "g6"]),
    ([[1, 4]], {1: []}, ["g0", "g2", "g3", "g5", "g6"]),
])
@pytest.mark.parametrize("module", [pbm, sbm, br])
def test_splice(module, blocks, table, expect):
    qc = QuantumCircuit(1)
    gates = {f"g{i}": RZ(qc.qubits[0], i) for i in range(7)}
    extra = {k: RZ(qc.qubits[0], 10) for k in "abcx"}
    qc.extend(gates.values())
    objs = {**gates, **extra}
    tab = {k: [objs[n] for n in v] for k, v in table.items()}
    assert module._renew_circuit(qc, blocks, tab, set(tab)) is qc
    assert [id(g) for g in qc] == [id(objs[n]) for n in expect]


def test_splice_missing_replacement_is_a_key_error():
    qc = QuantumCircuit(1)
    qc.extend([RZ(qc.qubits[0], i) for i in range(3)])
    before = ids(qc)
    with pytest.raises(KeyError) as e:
        pbm._renew_circuit(qc, [[1]], {}, {1})
    assert e.value.args == (1,) and ids(qc) == before


def test_gate_lines_follow_the_kits_own_text_form_when_it_changes():
    # In a fresh process whose gates print differently, the lines are the host's
    # formatting of each gate on the synthesis's qubits.
    import subprocess
    import sys

    code = """
import contextlib, io
from Velqor.gate.instruction import Gate
Gate.__repr__ = lambda self: "<%s on %s>" % (self.name, [q.index() for q in self.on_qubits])
from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.DQG_reduction.pair_block_merge import double_qubit_gate_reduction
qc = QuantumCircuit(3)
qc.cz(2, 1)
out = io.StringIO()
with contextlib.redirect_stdout(out):
    double_qubit_gate_reduction(qc, ["cx"])
lines = out.getvalue().splitlines()
assert len(lines) == len(qc) > 0, lines
for line, g in zip(lines, qc):
    assert line == "gate: <%s on %s>" % (g.name, [q.index() - 1 for q in g.on_qubits]), (line, g)
print("ok")
"""
    done = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True)
    assert done.stdout.strip() == "ok", done.stderr


def test_generic_gate_params_are_written_over_ascending_qubits():
    rng = np.random.default_rng(9)
    qc = QuantumCircuit(3)
    a, b = haar(rng, 2), haar(rng, 4)
    # given with on_qubits order (2, 0, 1): a on qubit 2, b on qubits (0, 1)
    g = MatrixGate([qc.qubits[2], qc.qubits[0], qc.qubits[1]], np.kron(a, b), name="G3")
    np.testing.assert_allclose(g.params, np.kron(b, a), atol=1e-15)


TYPED = [
    (br.unitary_reduction, lambda qc: (qc, ("cx",))),
    (br._parallel_unitary_reduction, lambda qc: (qc, ((2,),))),
    (br._parallel_unitary_reduction, lambda qc: (qc, [[2]], ("cx",))),
    (br._parallel_unitary_reduction, lambda qc: (qc, [[2]], None, b"shannon")),
    (br._process_unitary, lambda qc: ((qc[2],),)),
    (br._process_unitary, lambda qc: ([qc[2]], ("cx",))),
    (br._renew_circuit, lambda qc: (qc, ((0,),), {}, set())),
    (br._renew_circuit, lambda qc: (qc, [], {}, frozenset())),
    (pbm.double_qubit_gate_reduction, lambda qc: (qc, None)),
    (pbm.double_qubit_gate_reduction, lambda qc: (qc, ["cx"], b"all")),
    (pbm._abstract_double_qubit_gate_part, lambda qc: (qc, ("cx",))),
    (pbm._abstract_double_qubit_gate_part, lambda qc: (qc, ["cx"], True)),
    (pbm._parallel_DQN_block_reduction, lambda qc: (qc, None)),
    (pbm._parallel_DQN_block_reduction, lambda qc: (qc, [[1]], "cx")),
    (pbm._process_singe_DQG_block, lambda qc: ([qc[1]], "cx")),
    (pbm._renew_circuit, lambda qc: (qc, ((0,),), {}, set())),
    (pbm._renew_circuit, lambda qc: (qc, [], {}, {0: 1})),
    (sbm.single_qubit_gate_reduction, lambda qc: (qc, ["rz"], 1.0)),
    (sbm._abstract_single_qubit_gate_part, lambda qc: (qc, ("rz",))),
    (sbm._abstract_single_qubit_gate_part, lambda qc: (qc, ["rz"], False)),
    (sbm._abstract_single_qubit_gate_part_with_optimization_level_minus_one, lambda qc: (qc, ("rz",))),
    (sbm._abstract_single_qubit_gate_part_with_optimization_level_zero, lambda qc: (qc, None)),
    (sbm._parallel_SQN_block_reduction, lambda qc: (qc, ((0,),))),
    (sbm._parallel_SQN_block_reduction, lambda qc: (qc, [[0]], ("rz",))),
    (sbm._process_singe_SQG_block, lambda qc: ((qc[0],), ["rz"])),
    (sbm._process_singe_SQG_block, lambda qc: ([qc[0]], None)),
    (sbm._renew_circuit, lambda qc: (qc, [], {}, [0])),
]


@pytest.mark.parametrize("fn,args", TYPED, ids=lambda x: getattr(x, "__name__", ""))
def test_every_typed_parameter_refuses_other_types(fn, args):
    qc = QuantumCircuit(3)
    qc.h(0)
    qc.cx(0, 1)
    qc.append(MatrixGate(qc.qubits, np.eye(8), name="G3"))
    before = ids(qc)
    with pytest.raises(TypeError, match="^argument '"):
        fn(*args(qc))
    assert ids(qc) == before
