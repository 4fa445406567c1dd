"""Arguments for the randomized bad-input checks, and the check itself.

Every public entry must answer any argument by returning or by raising an
ordinary Python exception: the process never dies, nothing hangs, and a
circuit passed in is either left as it was or holds valid gates afterwards.
Each subsystem's test module lists its entries with a strategy per argument;
`arg(valid)` mixes the valid values with everything in `bad()`.
"""

import contextlib
import faulthandler
import math
import sys
import warnings

import numpy as np
import pytest
from hypothesis import HealthCheck, given, seed, settings
from hypothesis import strategies as st

from Velqor.circuit.quantum_circuit import QuantumCircuit
from Velqor.gate.bit import QuantumRegister, Qubit
from Velqor.gate.double_gate import CX, CZ, ISWAP, SWAP
from Velqor.gate.instruction import Gate
from Velqor.gate.matrix_gate import MatrixGate
from Velqor.gate.single_gate import H, RX, RY, RZ, SQRT_X, U


def fuzz_settings(max_examples):
    """Repeatable runs: no example database, no deadline (nothing is timed)."""
    return settings(max_examples=max_examples, database=None, deadline=None, derandomize=False,
                    suppress_health_check=list(HealthCheck))


# A call that has not returned after this long is taken as hung: the
# process prints every thread's stack and exits, failing the run.
HANG_SECONDS = 60


# ---- foreign objects --------------------------------------------------------

class ListSub(list):
    pass


class DictSub(dict):
    pass


class IntSub(int):
    pass


class FloatSub(float):
    pass


class StrSub(str):
    pass


class Hostile:
    """Raises from every protocol a caller might use on it."""

    def _boom(self, *a, **k):
        raise RuntimeError("hostile object")

    __len__ = __iter__ = __bool__ = __index__ = __int__ = __float__ = __complex__ = _boom
    __getitem__ = __lt__ = __call__ = __array__ = _boom

    def __getattr__(self, name):
        if name.startswith("_"):
            raise AttributeError(name)
        raise RuntimeError("hostile attribute " + name)

    def __repr__(self):
        return "Hostile()"


class LyingList(list):
    """A list whose len() and iteration disagree with its contents."""

    def __len__(self):
        return 1 << 40

    def __iter__(self):
        return iter(())


# ---- arrays -------------------------------------------------------------------

DTYPES = [np.bool_, np.int8, np.uint8, np.int16, np.uint16, np.int32, np.uint32, np.int64, np.uint64,
          np.float16, np.float32, np.float64, np.longdouble, np.complex64, np.complex128, np.clongdouble,
          np.dtype(">f8"), np.dtype(">c16"), object, "U3", "S3", "M8[s]", "m8[s]",
          np.dtype([("re", "f8"), ("im", "f8")])]
SHAPES = [(), (0,), (2,), (4,), (0, 0), (0, 4), (1, 1), (2, 2), (3, 3), (2, 4), (4, 2), (4, 4), (8, 8),
          (16, 16), (2, 2, 2), (1, 4, 4), (4, 4, 1)]
FILLS = ["unitary", "orthogonal", "identity", "random", "zeros", "nan", "inf", "huge"]
LAYOUTS = ["C", "F", "strided", "reversed", "readonly", "broadcast", "unaligned", "matrix"]


def _filled(shape, fill, rng):
    if len(shape) >= 2 and shape[-1] == shape[-2] and shape[-1] > 0 and fill in ("unitary", "orthogonal"):
        n = shape[-1]
        z = rng.standard_normal((n, n)) + (1j * rng.standard_normal((n, n)) if fill == "unitary" else 0)
        q, _ = np.linalg.qr(z)
        return np.broadcast_to(q, shape).copy()
    if len(shape) >= 2 and fill == "identity":
        return np.broadcast_to(np.eye(shape[-2], shape[-1]), shape).copy()
    a = np.asarray(rng.standard_normal(shape) + 1j * rng.standard_normal(shape))
    if fill == "zeros":
        a[...] = 0
    elif fill in ("nan", "inf", "huge") and a.size:
        a.flat[rng.integers(a.size)] = {"nan": complex(np.nan, 0), "inf": complex(np.inf, -np.inf),
                                        "huge": 1e308 + 1e308j}[fill]
    return a


def _cast(a, dtype):
    dt = np.dtype(dtype)
    if dt.kind in "biu":
        return np.nan_to_num(a.real, posinf=3, neginf=-3).round().clip(-3, 3).astype(dt)
    if dt.kind == "f":
        return a.real.astype(dt)
    if dt.kind == "c":
        return a.astype(dt)
    if dt.kind == "O":
        out = np.empty(a.shape, dtype=object)
        for i, x in enumerate(a.flat):
            out.flat[i] = (complex(x), "x", None, Hostile())[i % 4] if i % 5 == 4 else complex(x)
        return out
    if dt.kind == "V":
        out = np.zeros(a.shape, dtype=dt)
        out["re"], out["im"] = a.real, a.imag
        return out
    return np.zeros(a.shape, dtype=dt)


def _laid_out(a, layout):
    if layout == "F":
        return np.asfortranarray(a)
    if layout == "strided" and a.ndim:
        big = np.zeros(tuple(2 * s for s in a.shape), dtype=a.dtype)
        view = big[tuple(slice(None, None, 2) for _ in a.shape)]
        view[...] = a
        return view
    if layout == "reversed" and a.ndim:
        return a[::-1]
    if layout == "readonly":
        a = a.copy()
        a.flags.writeable = False
        return a
    if layout == "broadcast" and a.size:
        return np.broadcast_to(a.flat[0], a.shape)
    if layout == "unaligned" and a.dtype != object and a.size:
        raw = np.frombuffer(bytearray(a.nbytes + 1), dtype=np.uint8)[1:]
        out = raw.view(a.dtype).reshape(a.shape)
        out[...] = a
        return out
    if layout == "matrix" and a.ndim == 2 and a.dtype != object:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", PendingDeprecationWarning)
            return np.asmatrix(a)
    return a


@st.composite
def arrays(draw, shapes=SHAPES, dtypes=DTYPES, fills=FILLS):
    shape = draw(st.sampled_from(shapes))
    rng = np.random.default_rng(draw(st.integers(0, 2 ** 32 - 1)))
    a = np.asarray(_cast(_filled(shape, draw(st.sampled_from(fills)), rng), draw(st.sampled_from(dtypes))))
    return _laid_out(a, draw(st.sampled_from(LAYOUTS)))


def huge_arrays():
    """Matrices far larger than memory (zero-stride views): an entry must refuse them, not work through them."""
    shapes = [(1 << 28, 1 << 28), (1 << 16, 1 << 16), (4, 1 << 31), (1 << 31, 4), (1 << 20, 1 << 20)]
    return st.builds(lambda s, v: np.broadcast_to(np.complex128(v), s),
                     st.sampled_from(shapes), st.sampled_from([1.0, 0.5j, np.nan]))


def unitaries(n):
    """n x n unitaries, mostly exact, in every layout; now and then a huge view in their place."""
    exact = arrays(shapes=[(n, n)], dtypes=[np.complex128, np.complex128, np.complex64, np.clongdouble],
                   fills=["unitary", "unitary", "unitary", "orthogonal", "identity", "nan"])
    return st.one_of(exact, exact, exact, huge_arrays())


# ---- scalars and containers ---------------------------------------------------

SCALARS = [None, True, False, 0, 1, -1, 3, 2 ** 31, 2 ** 40, 2 ** 63, -2 ** 63 - 1, 10 ** 30, 0.0, -0.0, 0.5, 1e308,
           math.nan, math.inf, -math.inf, 1j, complex(math.nan, 1), "", "cx", "CNOT", "\x00", "ü" * 3, b"cx",
           np.int64(2), np.uint64(2 ** 64 - 1), np.float32(math.nan), np.float64(-1.5), np.complex128(1j),
           np.bool_(True), IntSub(2), FloatSub(0.5), StrSub("cx"), Hostile(), object(), print, Ellipsis,
           slice(None)]


def _containers(inner):
    return st.one_of(
        st.lists(inner, max_size=4), st.tuples(inner, inner), st.sets(st.integers(-3, 40), max_size=4),
        st.lists(inner, max_size=4).map(ListSub), st.dictionaries(st.integers(-2, 5), inner, max_size=3),
        st.dictionaries(st.integers(-2, 5), inner, max_size=3).map(DictSub),
        st.builds(LyingList, st.just([1, 2])), st.builds(lambda: iter([1, 2])), st.just(range(-1, 3)))


def bad():
    """Anything: wrong types, odd numbers, arrays of every kind, foreign circuits and gates."""
    base = st.one_of(st.sampled_from(SCALARS), st.integers(-300, 300), st.floats(), st.text(max_size=4))
    return st.one_of(base, _containers(base), arrays(), circuits(), gates(), qubits())


def arg(*valid):
    """An argument drawn from the valid values given or from bad()."""
    return st.one_of(*valid, bad())


# ---- circuits, gates and qubits ---------------------------------------------

_REG = QuantumRegister(3, "fuzz")
_OTHER = QuantumRegister(50, "other")


def qubits(width=3):
    return st.one_of(st.sampled_from(list(_REG)[:width]), st.integers(-2, width + 1),
                     st.sampled_from([_OTHER[40], Qubit(None, -1), Qubit(None, 2 ** 40), Hostile(), 1.0, None]))


def _raw_gate(cls, on_qubits, **slots):
    """A gate object whose attributes were set directly, bypassing its checks."""
    g = object.__new__(cls)
    g.on_qubits = on_qubits
    for k, v in slots.items():
        setattr(g, k, v)
    return g


@st.composite
def gates(draw, width=3):
    q = list(_REG)[:width]
    a, b = draw(st.sampled_from(q)), draw(st.sampled_from(q))
    theta = draw(st.one_of(st.floats(-7, 7), st.sampled_from([math.nan, math.inf, "x", None, 1j, Hostile()])))
    good = [RZ(a, theta), RY(a, theta), RX(a, 0.3), SQRT_X(a), H(a), U(a, np.eye(2))]
    if a is not b:
        good += [CX(a, b), CZ(a, b), ISWAP(a, b), SWAP(a, b),
                 MatrixGate([a, b], np.kron(np.eye(2), [[0, 1], [1, 0]]), name="mat")]
    if width >= 3:
        good.append(MatrixGate(q[:3], np.eye(8)[::-1], name="u3"))
    odd = [
        CX(a, a), RZ(draw(qubits(width)), 0.1), CX(q[0], draw(qubits(width))), _raw_gate(U, [a], mat=draw(arrays())),
        _raw_gate(MatrixGate, [a, b], mat=draw(arrays()), name=draw(st.sampled_from(["mat", None, 5, "CX"])),
                  num_qubits=draw(st.sampled_from([2, 0, -1, 2 ** 40, "2"]))),
        _raw_gate(MatrixGate, draw(st.sampled_from([[], None, (0, 1), {0}, [None], [a] * 5, Hostile()])),
                  mat=np.eye(4), name="mat", num_qubits=2),
        _raw_gate(RZ, [a], theta=0.1) if draw(st.booleans()) else _raw_gate(RZ, Hostile(), theta=0.1),
        Gate(), Hostile(), None, 3, "cx", (a, b),
    ]
    return draw(st.sampled_from(good + odd) if draw(st.booleans()) else st.sampled_from(good))


@st.composite
def circuits(draw, width=3, clean=False):
    """Kit circuits on `width` qubits; unless clean, also ones holding foreign objects or lying about themselves."""
    qc = QuantumCircuit(width, QuantumRegister(width, "c"))
    qc.qubits = qc.qreg = list(_REG)[:width]
    good = gates(width).filter(lambda g: isinstance(g, Gate) and _valid_gate(g, width))
    qc.data = draw(st.lists(good if clean else gates(width), min_size=draw(st.integers(0, 3)), max_size=8))
    if clean:
        return qc
    twist = draw(st.sampled_from(["none", "tuple", "num_qubits", "subclass", "lying"]))
    if twist == "tuple":
        qc.data = tuple(qc.data)
    elif twist == "num_qubits":
        qc.num_qubits = draw(st.sampled_from([0, -1, 1, 2 ** 40, 2.5, None, "3", Hostile()]))
    elif twist == "subclass":
        qc.data = ListSub(qc.data)
    elif twist == "lying":
        qc.data = LyingList(qc.data)
    return qc


def _index(q):
    if isinstance(q, Qubit):
        return q.index()
    return q if isinstance(q, int) and not isinstance(q, bool) else None


def _valid_gate(g, width):
    try:
        idx = [_index(q) for q in g.on_qubits]
    except Exception:
        return False
    return (bool(idx) and all(i is not None and 0 <= i < width for i in idx) and len(set(idx)) == len(idx)
            and isinstance(g.name, str))


# ---- the check ------------------------------------------------------------------

def _items(data):
    """The gates a circuit's list holds, read past any list subclass's own methods."""
    return list.__getitem__(data, slice(None))


def _snapshot(values):
    return [(v, _items(v.data)) for v in values if isinstance(v, QuantumCircuit) and isinstance(v.data, list)]


def survives(fn, *args, may_transform=False, **kwargs):
    """Call fn; it may return or raise an Exception, nothing else.

    Circuits among the arguments must come back unchanged, or, with
    may_transform, holding valid gates on their own qubits.
    """
    before = _snapshot(list(args) + list(kwargs.values()))
    faulthandler.dump_traceback_later(HANG_SECONDS, exit=True, file=sys.__stderr__)
    try:
        result = fn(*args, **kwargs)
    except Exception as e:
        result = e
    finally:
        faulthandler.cancel_dump_traceback_later()
    for qc, gates_before in before:
        after = _items(qc.data) if isinstance(qc.data, list) else qc.data
        if isinstance(after, list) and len(after) == len(gates_before) and all(
                x is y for x, y in zip(after, gates_before)):
            continue
        assert may_transform, f"{fn.__name__} changed its circuit argument"
        width = qc.num_qubits if isinstance(qc.num_qubits, int) else len(qc.qubits)
        old = {id(g) for g in gates_before}
        assert isinstance(after, list) and all(
            id(g) in old or (isinstance(g, Gate) and _valid_gate(g, width)) for g in after), \
            f"{fn.__name__} left invalid gates in its circuit argument"
    return result


def entry_test(entries, seed_value, examples, transforming=(), around=contextlib.nullcontext):
    """The test of a subsystem: each entry {name: (function, [argument strategies])}
    called `examples` times with arguments drawn from seed `seed_value`.  Entries
    named in `transforming` may change the circuits they are given; `around`
    is the context each call runs in."""

    @pytest.mark.parametrize("name", sorted(entries))
    @seed(seed_value)
    @fuzz_settings(examples)
    @given(data=st.data())
    def test_entry_survives_any_argument(name, data):
        fn, args = entries[name]
        values = [data.draw(a, label=f"arg{i}") for i, a in enumerate(args)]
        with around():
            survives(fn, *values, may_transform=name in transforming)

    return test_entry_survives_any_argument
