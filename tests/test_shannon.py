"""Quantum Shannon decomposition, the Pauli-rotation multiplexor, the matrix
self-check helpers and the matrix holder classes of multiplexor_synth."""

import pickle
import subprocess
import sys
import textwrap
import warnings
from collections import Counter

import numpy as np
import pytest
from scipy.stats import ortho_group, unitary_group

from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.unitary_decomposition import multiplexor_synth as ms
from Velqor.gate.bit import QuantumRegister
from Velqor.gate.double_gate import CX
from Velqor.gate.single_gate import U as UGate
from synth_helpers import apply_gates

RNG = np.random.default_rng(20240611)


# ---- reference arithmetic ------------------------------------------------------


def mux_cx(k):
    """CX count of a multiplexor with k controls."""
    return {1: 2, 2: 4}[k] if k <= 2 else 4 * mux_cx(k - 2) + 4


def shannon_counts(n):
    c = 0
    for m in range(2, n + 1):
        c = 4 * c + 3 * mux_cx(m - 1)
    rot = 4 ** (n - 1) - 2 ** (n - 1)
    return {"u": 4 ** (n - 1), "ry": rot, "rz": 2 * rot, "cx": c}


def haar(dim, rng=RNG):
    return unitary_group.rvs(dim, random_state=rng)


def multiplexed(axis, angles, target, ctrls, n):
    """diag of R_axis(angles[j]) on `target`, j read from `ctrls` (first = MSB)."""
    pauli = {"Y": np.array([[0, -1j], [1j, 0]]), "Z": np.diag([1.0, -1.0])}[axis]
    full = np.zeros((2**n, 2**n), dtype=complex)
    for col in range(2**n):
        bits = [(col >> (n - 1 - q)) & 1 for q in range(n)]
        j = int("".join(str(bits[c]) for c in ctrls), 2)
        t = angles[j]
        r = np.cos(t / 2) * np.eye(2) - 1j * np.sin(t / 2) * pauli
        for out in (0, 1):
            row_bits = list(bits)
            row_bits[target] = out
            full[int("".join(map(str, row_bits)), 2), col] += r[out, bits[target]]
    return full


# ---- structured inputs -----------------------------------------------------------


def controlled_x(n):
    m = np.eye(2**n)
    m[[-2, -1]] = m[[-1, -2]]
    return m


def degenerate_controlled(n):
    """Identity on the upper half, a unitary with a doubly degenerate spectrum below."""
    half = 2 ** (n - 1)
    w = haar(half)
    eigs = np.resize([1, 1, -1, -1], half) if half > 2 else np.array([1, -1])
    m = np.eye(2**n, dtype=complex)
    m[half:, half:] = w @ np.diag(eigs) @ w.conj().T
    return m


MATRICES = {
    "haar": lambda n: haar(2**n),
    "real orthogonal": lambda n: ortho_group.rvs(2**n, random_state=RNG),
    "permutation": lambda n: np.eye(2**n)[RNG.permutation(2**n)],
    "diagonal": lambda n: np.diag(np.exp(1j * RNG.uniform(-np.pi, np.pi, 2**n))),
    "degenerate controlled": degenerate_controlled,
    "multi-controlled X": controlled_x,
    "multi-controlled Z": lambda n: np.diag([1.0] * (2**n - 1) + [-1.0]),
    "identity": lambda n: np.eye(2**n, dtype=complex),
}
CASES = [(kind, n) for n in range(1, 8) for kind in ("haar", "real orthogonal")] + [
    (kind, n) for kind in MATRICES if kind not in ("haar", "real orthogonal") for n in (2, 3, 4, 5)
] + [("permutation", 7), ("multi-controlled Z", 6)]


@pytest.mark.parametrize("kind,n", CASES)
def test_decomposition_reproduces_input_with_its_phase_and_gate_counts(kind, n):
    mat = MATRICES[kind](n)
    qc = ms.quantum_shannon_decomposition(mat)
    assert qc.num_qubits == n
    assert all(q.register is qc.qreg and 0 <= q.index() < n for g in qc for q in g.on_qubits)
    assert Counter(g.name for g in qc) == {k: v for k, v in shannon_counts(n).items() if v}
    if n <= 5:  # an independent product, and the module's own rebuild agrees with it
        assert np.abs(apply_gates(qc, n) - mat).max() < 1e-10
        assert np.abs(ms.reconstruct_unitary(qc, n) - mat).max() < 1e-10
    else:
        assert np.abs(ms.reconstruct_unitary(qc, n) - mat).max() < 1e-9


def test_two_qubit_layout_and_one_qubit_gate():
    mat = haar(4)
    qc = ms.quantum_shannon_decomposition(mat)
    rz_mux = [("rz", [0]), ("cx", [1, 0]), ("rz", [0]), ("cx", [1, 0])]
    ry_mux = [("ry", [0]), ("cx", [1, 0]), ("ry", [0]), ("cx", [1, 0])]
    u1 = [("u", [1])]
    assert [(g.name, [q.index() for q in g.on_qubits]) for g in qc] == (
        u1 + rz_mux + u1 + ry_mux + u1 + rz_mux + u1
    )
    single = haar(2)
    qc1 = ms.quantum_shannon_decomposition(single)
    assert qc1.num_qubits == 1 and len(qc1) == 1 and qc1[0].name == "u"
    assert qc1[0].on_qubits[0].index() == 0 and np.array_equal(qc1[0].params, single)
    # the decomposition's U gate as the kit makes it by keyword
    assert np.array_equal(UGate(matrix=single, target_qubit=qc1.qreg[0]).params, single)


def test_result_survives_pickling():
    mat = haar(8)
    qc = pickle.loads(pickle.dumps(ms.quantum_shannon_decomposition(mat)))
    assert np.abs(apply_gates(qc, 3) - mat).max() < 1e-10


def test_non_unitary_input_is_decomposed_without_complaint():
    mat = RNG.normal(size=(8, 8)) + 1j * RNG.normal(size=(8, 8))
    qc = ms.quantum_shannon_decomposition(mat)
    assert Counter(g.name for g in qc) == shannon_counts(3)


def test_strided_and_read_only_arrays():
    mat = haar(16)
    view = np.asfortranarray(mat)[::-1][::-1]
    view.flags.writeable = False
    assert np.abs(apply_gates(ms.quantum_shannon_decomposition(view), 4) - mat).max() < 1e-10


SEQUENCE_SCRIPT = textwrap.dedent(
    """
    import os, pickle, sys
    import numpy as np
    from scipy.stats import ortho_group, unitary_group
    from Velqor.circuit.decompose.unitary_decomposition import multiplexor_synth as ms
    from Velqor.gate.bit import QuantumRegister

    if sys.argv[1] == "one":
        os.sched_setaffinity(0, {min(os.sched_getaffinity(0))})
    rng = np.random.default_rng(99)
    reg, reg8 = QuantumRegister(5), QuantumRegister(8)
    a, b = unitary_group.rvs(16, random_state=rng), unitary_group.rvs(16, random_state=rng)
    circuits = [
        ms.quantum_shannon_decomposition(unitary_group.rvs(64, random_state=rng)),
        ms.quantum_shannon_decomposition(ortho_group.rvs(32, random_state=rng)),
        ms.quantum_shannon_decomposition(np.linalg.qr(rng.normal(size=(128, 128)) + 1j * rng.normal(size=(128, 128)))[0]),
        ms.demultiplex(a, b, reg[0], list(reg[1:])),
        # blocks of 128: the Hessenberg step runs on several threads
        ms.demultiplex(np.kron(unitary_group.rvs(64, random_state=rng), unitary_group.rvs(2, random_state=rng)),
                       np.kron(unitary_group.rvs(64, random_state=rng), unitary_group.rvs(2, random_state=rng)),
                       reg8[0], list(reg8[1:])),
    ]
    out = [[(g.name, [q.index() for q in g.on_qubits], getattr(g, "theta", None),
             g.mat.tobytes() if g.name == "u" else None) for g in qc] for qc in circuits]
    sys.stdout.write(pickle.dumps(out).hex())
    """
)


def test_gate_sequence_is_the_same_on_one_thread_and_on_all():
    def run(cpus):
        out = subprocess.run([sys.executable, "-c", SEQUENCE_SCRIPT, cpus], capture_output=True, text=True,
                             timeout=300)
        assert out.returncode == 0, out.stderr
        return pickle.loads(bytes.fromhex(out.stdout))

    one, all_cpus = run("one"), run("all")
    assert [len(seq) for seq in one[:3]] == [sum(shannon_counts(n).values()) for n in (6, 5, 7)]
    assert one == all_cpus


@pytest.mark.parametrize(
    "arg,exc",
    [
        (haar(4).tolist(), TypeError),
        (None, TypeError),
        (np.array([["a", "b"], ["c", "d"]]), TypeError),
        (np.ones(4, dtype=complex), ValueError),
        (np.ones((2, 4), dtype=complex), ValueError),
        (np.where(np.eye(4) == 1, np.nan, 0).astype(complex), ValueError),
        (np.diag([np.inf, 1, 1, 1]).astype(complex), ValueError),
        (unitary_group.rvs(5, random_state=1), AssertionError),
        (np.eye(3, dtype=complex), AssertionError),
        (np.eye(6, dtype=complex), AssertionError),
        (np.ones((1, 1), dtype=complex), AssertionError),
    ],
    ids=["nested list", "None", "str dtype", "1-D", "2x4", "NaN", "inf", "5x5", "3x3", "6x6", "1x1"],
)
def test_bad_matrices_are_refused(arg, exc):
    with pytest.raises(exc):
        ms.quantum_shannon_decomposition(arg)


# ---- demultiplexing -----------------------------------------------------------------


@pytest.mark.parametrize("eps", [0.0, 1e-10, 1e-8, 1e-7, 1e-6, 2e-6])
def test_demultiplex_of_nearly_hermitian_products_is_exact(eps):
    """u1 u2^H within allclose of a Hermitian matrix, but not exactly Hermitian."""
    rng = np.random.default_rng(2)
    dim = 4
    u2, w = haar(dim, rng), haar(dim, rng)
    hermitian = w @ np.diag([1, 1, -1, -1]) @ w.conj().T
    k = rng.normal(size=(dim, dim)) + 1j * rng.normal(size=(dim, dim))
    k = (k - k.conj().T) / 2  # anti-Hermitian: exp(eps*k) is unitary and breaks the symmetry
    k /= np.abs(k).max()
    w, v = np.linalg.eig(k)
    skew = (v * np.exp(eps * w)) @ np.linalg.inv(v)
    u1 = skew @ hermitian @ u2
    assert ms.is_hermitian(u1 @ u2.conj().T)
    reg = QuantumRegister(3)
    qc = ms.demultiplex(u1, u2, reg[0], reg[1:])
    expected = np.block([[u1, np.zeros((dim, dim))], [np.zeros((dim, dim)), u2]])
    assert np.abs(apply_gates(qc, 3) - expected).max() < 1e-12


@pytest.mark.parametrize(
    "signs,rz_angles",
    [([1.0, -1.0], [-np.pi / 2, -np.pi / 2]), ([1.0, 1.0], [0.0, 0.0])],
    ids=["u1 = u2 diag(1,-1)", "u1 = u2"],
)
def test_demultiplex_exactly_hermitian_products_keep_eigenvalue_order(signs, rz_angles):
    u2 = haar(2)
    u1 = u2 @ np.diag(signs)
    reg = QuantumRegister(2)
    qc = ms.demultiplex(u1, u2, reg[0], reg[1:])
    assert qc.num_qubits == 1
    assert [g.theta for g in qc if g.name == "rz"] == pytest.approx(rz_angles, abs=1e-12)
    assert np.abs(apply_gates(qc, 2) - np.kron(np.diag([1, 0]), u1) - np.kron(np.diag([0, 1]), u2)).max() < 1e-12


def test_demultiplex_acts_on_the_given_qubits():
    u1, u2 = haar(4), haar(4)
    reg = QuantumRegister(5)
    qc = ms.demultiplex(u1, u2, reg[3], [reg[4], reg[0]])
    assert {q.index() for g in qc for q in g.on_qubits} == {0, 3, 4}
    pos = {3: 0, 4: 1, 0: 2}  # control most significant, then the targets in order
    expected = np.block([[u1, np.zeros((4, 4))], [np.zeros((4, 4)), u2]])
    assert np.abs(apply_gates(qc, 3, position=lambda q: pos[q.index()]) - expected).max() < 1e-12


@pytest.mark.parametrize(
    "u1,u2,ntargets",
    [(np.eye(4), np.eye(2), 1), (np.eye(4), np.eye(4), 1), (np.eye(4), np.eye(4), 3), (np.eye(3), np.eye(3), 1)],
    ids=["shapes differ", "too few targets", "too many targets", "not a power of two"],
)
def test_demultiplex_shape_checks(u1, u2, ntargets):
    reg = QuantumRegister(4)
    with pytest.raises(AssertionError):
        ms.demultiplex(u1.astype(complex), u2.astype(complex), reg[0], reg[1 : 1 + ntargets])


@pytest.mark.parametrize(
    "mat,expected",
    [
        (np.array([[2, 1 - 1j], [1 + 1j, 3]]), True),
        (np.array([[1, 5e-9], [0, 1]], dtype=complex), True),
        (np.array([[1, 1e6 + 1], [1e6, 1]], dtype=complex), True),  # relative tolerance
        (np.array([[1, 2e-8], [0, 1]], dtype=complex), False),
        (np.array([[1, 1j], [1j, 1]]), False),
        (np.array([[np.nan, 0], [0, 1]]), False),
    ],
)
def test_is_hermitian(mat, expected):
    assert ms.is_hermitian(mat) is expected


def test_map_qubits_moves_a_deep_copy():
    src = ms.quantum_shannon_decomposition(haar(4))
    before = [[q.index() for q in g.on_qubits] for g in src]
    reg = QuantumRegister(6)
    moved = ms.map_qubits(src, [reg[5], reg[2]])
    assert [[q.index() for q in g.on_qubits] for g in src] == before
    assert [[q.index() for q in g.on_qubits] for g in moved] == [[[5, 2][i] for i in b] for b in before]
    assert all(a is not b for a, b in zip(src, moved))
    assert all(q.register is reg for g in moved for q in g.on_qubits)
    with pytest.raises(IndexError):
        ms.map_qubits(src, [reg[5]])


# ---- the multiplexor ------------------------------------------------------------------


@pytest.mark.parametrize("axis", ["Y", "Z"])
@pytest.mark.parametrize("k", [1, 2, 3, 4, 5])
def test_multiplexor_realises_the_block_diagonal_rotation(axis, k):
    n = k + 1
    reg = QuantumRegister(n)
    target = min(2, k)
    ctrls = [q for q in range(n) if q != target]
    RNG.shuffle(ctrls)
    angles = RNG.uniform(-4, 4, 2**k)
    qc = ms.demultiplex_pauli_rotation(axis, angles, reg[target], [reg[c] for c in ctrls])
    assert Counter(g.name for g in qc) == {axis.lower() == "y" and "ry" or "rz": 2**k, "cx": mux_cx(k)}
    assert all(g.target_qubit.index() == target for g in qc)
    assert qc.num_qubits == 1 + max(k, max(ctrls))
    err = np.abs(apply_gates(qc, n) - multiplexed(axis, angles, target, ctrls, n)).max()
    assert err < 1e-12


def test_multiplexor_width_follows_the_controls_not_the_target():
    reg = QuantumRegister(9)
    qc = ms.demultiplex_pauli_rotation("Z", [0.1, 0.2], reg[8], [reg[1]])
    assert qc.num_qubits == 2
    qc = ms.demultiplex_pauli_rotation("Z", [0.1, 0.2, 0.3, 0.4], reg[0], [reg[6], reg[2]])
    assert qc.num_qubits == 7


@pytest.mark.parametrize(
    "angles,nctrl,expected",
    [
        ([1, 2], 1, [("r", 1.5), ("cx", 0), ("r", -0.5), ("cx", 0)]),
        ([0.7, 0.7], 1, [("r", 0.7), ("cx", 0), ("r", 0.0), ("cx", 0)]),
        ([1, 2, 3, 4], 2, [("r", 2.5), ("cx", 1), ("r", -0.5), ("cx", 0), ("r", 0.0), ("cx", 1), ("r", -1.0), ("cx", 0)]),
        (
            list(range(8)),
            3,
            [("r", 3.5), ("cx", 2), ("r", -0.5), ("cx", 2), ("cx", 1), ("r", -1.0), ("cx", 2), ("r", 0.0),
             ("cx", 2), ("cx", 0), ("r", 0.0), ("cx", 2), ("r", 0.0), ("cx", 2), ("cx", 1), ("r", -2.0),
             ("cx", 2), ("r", 0.0), ("cx", 2), ("cx", 0)],
        ),
    ],
    ids=["one control", "equal angles", "two controls", "three controls"],
)
def test_multiplexor_gate_sequences(angles, nctrl, expected):
    reg = QuantumRegister(nctrl + 1)
    ctrls = list(reg[1:])
    for form in (angles, np.array(angles, dtype=float)):
        qc = ms.demultiplex_pauli_rotation("Y", form, reg[0], ctrls)
        got = [("r", g.theta) if g.name == "ry" else ("cx", ctrls.index(g.control_qubit)) for g in qc]
        assert got == expected
        assert all(type(g.theta) is float for g in qc if g.name == "ry")


@pytest.mark.parametrize(
    "angles,expected",
    [
        (list(range(8)), (([3, 4], [-1, -1]), ([-2, -2], [0, 0]))),
        (np.array([1.0, 2.0, 3.0, 4.0]), (([2.5], [-0.5]), ([-1.0], [0.0]))),
        ([], (([], []), ([], []))),
    ],
)
def test_angle_split(angles, expected):
    (s0, s1), (t0, t1) = ms.calc_pauli_demultiplex_angles(angles)
    for got, want in zip((s0, s1, t0, t1), (*expected[0], *expected[1])):
        assert got.dtype == np.float64 and got.tolist() == want


@pytest.mark.parametrize(
    "call,exc",
    [
        (lambda r: ms.calc_pauli_demultiplex_angles([1.0, 2.0]), ValueError),
        (lambda r: ms.calc_pauli_demultiplex_angles([1.0] * 6), ValueError),
        (lambda r: ms.demultiplex_pauli_rotation("Z", [1.0], r[0], []), ValueError),
        (lambda r: ms.demultiplex_pauli_rotation("Z", [1.0, 2.0, 3.0], r[0], [r[1]]), AssertionError),
        (lambda r: ms.demultiplex_pauli_rotation("Z", [1.0, np.nan], r[0], [r[1]]), ValueError),
        (lambda r: ms.demultiplex_pauli_rotation("Z", [1.0, 1j], r[0], [r[1]]), TypeError),
        (lambda r: ms.demultiplex_pauli_rotation("Z", ["a", "b"], r[0], [r[1]]), TypeError),
        (lambda r: ms.demultiplex_pauli_rotation("Z", 3.0, r[0], [r[1]]), TypeError),
        (lambda r: ms.demultiplex_pauli_rotation(b"Z", [1.0, 2.0], r[0], [r[1]]), TypeError),
    ],
    ids=["split of 2", "split of 6", "no controls", "one angle too many", "NaN angle", "complex angle",
         "text angles", "angles without length", "axis not str"],
)
def test_multiplexor_bad_input(call, exc):
    with pytest.raises(exc):
        call(QuantumRegister(3))


@pytest.mark.parametrize("axis", ["X", "x", "y", "", "YZ"])
@pytest.mark.parametrize("k", [1, 2, 3])
def test_multiplexor_refuses_axes_other_than_y_and_z(axis, k):
    reg = QuantumRegister(k + 1)
    with pytest.raises(AssertionError):
        ms.demultiplex_pauli_rotation(axis, [0.3] * 2**k, reg[0], list(reg[1:]))


def test_no_warnings_from_one_element_angles():
    reg = QuantumRegister(3)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        ms.demultiplex_pauli_rotation("Z", [np.array([0.1]), np.array([0.2]), 0.3, 0.4], reg[0], list(reg[1:]))
        ms.quantum_shannon_decomposition(haar(8))


def test_checks_hold_under_optimisation_and_import_is_silent():
    script = textwrap.dedent(
        """
        import numpy as np
        np.random.seed(7)
        state = np.random.get_state()[1].copy()
        from Velqor.circuit.decompose.unitary_decomposition import multiplexor_synth as ms
        from Velqor.gate.bit import QuantumRegister
        assert (np.random.get_state()[1] == state).all()
        r = QuantumRegister(3)
        calls = [
            lambda: ms.quantum_shannon_decomposition(np.eye(5, dtype=complex)),
            lambda: ms.quantum_shannon_decomposition(np.eye(6, dtype=complex)),
            lambda: ms.demultiplex(np.eye(4), np.eye(2), r[0], [r[1], r[2]]),
            lambda: ms.demultiplex(np.eye(4), np.eye(4), r[0], [r[1]]),
            lambda: ms.demultiplex_pauli_rotation("Z", [1.0, 2.0, 3.0], r[0], [r[1]]),
            lambda: ms.demultiplex_pauli_rotation("X", [1.0, 2.0], r[0], [r[1]]),
            lambda: ms.BaseGate(np.ones((2, 3)), "g"),
        ]
        for i, call in enumerate(calls):
            try:
                call()
            except AssertionError:
                continue
            raise SystemExit(f"check {i} skipped")
        """
    )
    out = subprocess.run([sys.executable, "-O", "-c", script], capture_output=True, text=True, timeout=120)
    assert out.returncode == 0, out.stderr + out.stdout
    assert out.stdout == ""


# ---- self-check helpers ------------------------------------------------------------

X = np.array([[0, 1], [1, 0]], dtype=complex)
A = np.array([[1, 2], [3, 4]], dtype=complex)


@pytest.mark.parametrize(
    "gate,target,n,expected",
    [
        (X, 0, 2, np.kron(X, np.eye(2))),
        (X, 1, 2, np.kron(np.eye(2), X)),
        (X, 0, 1, X),
        (A, 1, 3, np.kron(np.kron(np.eye(2), A), np.eye(2))),
        (A.real, 0, 2, np.kron(A.real, np.eye(2))),
    ],
)
def test_embed_gate(gate, target, n, expected):
    got = ms.embed_gate(gate, QuantumRegister(n)[target], n)
    assert got.dtype == expected.dtype and np.array_equal(got, expected)


@pytest.mark.parametrize(
    "ctrl,target,n,ones",
    [
        (0, 1, 2, [(0, 0), (1, 1), (3, 2), (2, 3)]),
        (1, 0, 2, [(0, 0), (3, 1), (2, 2), (1, 3)]),
        (0, 0, 1, [(0, 0), (0, 1)]),
        (2, 0, 3, [(0, 0), (5, 1), (2, 2), (7, 3), (4, 4), (1, 5), (6, 6), (3, 7)]),
    ],
)
def test_build_cnot(ctrl, target, n, ones):
    reg = QuantumRegister(n)
    got = ms.build_cnot(reg[ctrl], reg[target], n)
    expected = np.zeros((2**n, 2**n), dtype=complex)
    for r, c in ones:
        expected[r, c] = 1
    assert got.dtype == np.complex128 and np.array_equal(got, expected)


def test_reconstruct_unitary():
    qc = QuantumCircuit(2)
    assert np.array_equal(ms.reconstruct_unitary(qc, 2), np.eye(4))
    qc.append(UGate(qc.qubits[0], A))
    qc.append(CX(qc.qubits[0], qc.qubits[1]))
    cnot = np.eye(4)[[0, 1, 3, 2]]
    assert np.allclose(ms.reconstruct_unitary(qc, 2), cnot @ np.kron(A, np.eye(2)))

    class Named(CX):
        name = "CNOT"

    bad = QuantumCircuit(2)
    bad.append(Named(bad.qubits[0], bad.qubits[1]))
    with pytest.raises(ValueError):
        ms.reconstruct_unitary(bad, 2)


@pytest.mark.parametrize("bad", [True, np.int64(2), 2.0, None])
def test_helpers_take_an_exact_int_qubit_count(bad):
    reg = QuantumRegister(2)
    for call in (
        lambda: ms.embed_gate(X, reg[0], bad),
        lambda: ms.build_cnot(reg[0], reg[1], bad),
        lambda: ms.reconstruct_unitary(QuantumCircuit(2), bad),
    ):
        with pytest.raises(TypeError):
            call()


def test_helpers_out_of_range_qubits():
    reg = QuantumRegister(3)
    with pytest.raises(ValueError):
        ms.build_cnot(reg[2], reg[0], 2)
    with pytest.raises(IndexError):
        ms.embed_gate(X, reg[2], 2)


@pytest.mark.parametrize("alpha", [0.0, 0.4, -2.9, np.pi])
def test_phase_compensate(alpha):
    u = haar(8)
    assert np.abs(ms.phase_compensate(u, np.exp(1j * alpha) * u) - u).max() < 1e-13
    # equal magnitudes: the first entry in row-major order wins
    tie = np.array([[1j, 0], [0, -1]])
    assert np.allclose(ms.phase_compensate(np.eye(2), tie), tie * np.exp(-1j * np.pi / 2))


def test_self_test_prints_five_lines(capsys):
    ms.test_quantum_shannon_multiqubit()
    lines = capsys.readouterr().out.splitlines()
    assert len(lines) == 5
    assert lines[0] == "维度验证: 4x4" and lines[4] == "2量子比特系统验证通过"
    for line, head in zip(lines[1:4], ("最大绝对误差: ", "平均绝对误差: ", "酉性验证误差: ")):
        assert line.startswith(head)
        float(line[len(head):])


def test_self_test_program():
    out = subprocess.run(
        [sys.executable, "-m", "Velqor.circuit.decompose.unitary_decomposition.run_multiplexor_synth"],
        capture_output=True, text=True, timeout=120,
    )
    assert out.returncode == 0, out.stderr
    lines = out.stdout.splitlines()
    assert lines[0] == "维度验证: 4x4" and lines[-3:] == ["2量子比特系统验证通过", "", "=== 所有量子比特系统验证通过 ==="]


# ---- matrix holder classes ------------------------------------------------------------


@pytest.mark.parametrize("cls", ["BaseGate", "Unitary"])
def test_matrix_holders(cls):
    klass = getattr(ms, cls)
    eye = np.eye(4, dtype=complex)
    g = klass(eye, "U")
    assert g.mat is eye and str(g) == "U" and g.dim == 4 and g.size == 2 and g.args == []
    g.args.append(1)
    assert g.args == []
    assert klass(np.eye(3), "").size == 1 and str(klass(np.eye(3), "")) == ""
    assert isinstance(g, ms.BaseGate)
    assert pickle.loads(pickle.dumps(g)).ident == "U"
    with pytest.raises(AssertionError):
        klass(np.ones((2, 3)), "g")

    class Text(str):
        pass

    for bad in (Text("U"), None, 3):
        with pytest.raises(TypeError):
            klass(eye, bad)
    g.ident = 5
    with pytest.raises(TypeError, match="Expected str, got int"):
        str(g)
    g.mat = type("M", (), {"shape": (np.int64(2), np.int64(2))})()
    with pytest.raises(TypeError, match="Expected int, got "):
        g.dim
