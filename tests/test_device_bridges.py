"""Device bridges cuda_bridge and accel_bridge: gate records, the run through a
fake library and through the CPU state-vector library, failures, demonstrations."""

import ctypes
import gc
import subprocess
import sys
from types import SimpleNamespace

import numpy as np
import pytest

from Velqor.circuit import QuantumCircuit
from Velqor.gate.bit import QuantumRegister
from Velqor.gate.operation import Operation
from Velqor.gate.single_gate import H, RX, RY, RZ, SQRT_X, U
from Velqor.gate.double_gate import CX, CZ, ISWAP, SWAP
from Velqor.sim import accel_bridge, cuda_bridge
from Velqor.utils import dev_tools
from statevector_reference import random_unitary, reference_state

BRIDGES = [
    pytest.param((cuda_bridge, "run_with_gpu_device", "get_cuda_lib"), id="gpu"),
    pytest.param((accel_bridge, "run_with_dcu_device", "get_dcu_lib"), id="dcu"),
]


@pytest.fixture(params=BRIDGES)
def bridge(request):
    module, runner, getter = request.param
    return SimpleNamespace(module=module, run=getattr(module, runner), getter=getter)


# ---- circuits without the kit ------------------------------------------------------


class Circuit(list):
    """A plain gate list with a qubit count."""

    def __init__(self, num_qubits, gates=()):
        super().__init__(gates)
        self.num_qubits = num_qubits


def gate(on, matrix=None, ctrl=()):
    if matrix is None:
        matrix = np.eye(2 ** len(on), dtype=complex)
    return SimpleNamespace(matrix=np.asarray(matrix), on_qubits=list(on), ctrl_qubits=list(ctrl))


# ---- a fake library: a ctypes callback that copies out what it was given --------------


class FakeLibrary:
    def __init__(self, module, write=None):
        self.module = module
        self.calls = []
        self.write = write
        proto = ctypes.CFUNCTYPE(None, ctypes.POINTER(module.Double2), ctypes.POINTER(module.GateInfo),
                                 ctypes.c_int, ctypes.c_int, ctypes.POINTER(ctypes.c_int))
        self.execute_circuit = proto(self._execute)

    def _execute(self, state, gates, length, n, devices):
        records = []
        for k in range(length):
            g = gates[k]
            records.append(SimpleNamespace(
                matrix=[complex(g.mat.matrix[i].x, g.mat.matrix[i].y) for i in range(g.mat.length)],
                on=[g.on_qubits.qubits_list[i] for i in range(g.on_qubits.length)],
                ctrl=[g.ctrl_qubits.qubits_list[i] for i in range(g.ctrl_qubits.length)],
                real=[g.real_qubits.qubits_list[i] for i in range(g.real_qubits.length)],
                unitary=g.not_need_norm))
        dev, i = [], 0
        while True:
            dev.append(devices[i])
            if devices[i] == -1:
                break
            i += 1
        initial = [complex(state[j].x, state[j].y) for j in range(2**n)]
        self.calls.append(SimpleNamespace(records=records, length=length, n=n, devices=dev, initial=initial,
                                          address=ctypes.addressof(state.contents)))
        if self.write is not None:
            self.write(state, n)


@pytest.fixture
def fake(bridge, monkeypatch):
    """Installs a fake library in the bridge's namespace; counts the getter's calls."""
    lib = FakeLibrary(bridge.module)
    lib.asked = 0

    def getter():
        lib.asked += 1
        return lib

    monkeypatch.setattr(bridge.module, "dev_tools", SimpleNamespace(**{bridge.getter: getter}))
    return lib


# ---- record types -------------------------------------------------------------------


@pytest.mark.parametrize("module", [cuda_bridge, accel_bridge], ids=["gpu", "dcu"])
def test_record_layout(module):
    sizes = {name: ctypes.sizeof(getattr(module, name)) for name in ("Double2", "GateMatrix", "Qubits", "GateInfo")}
    assert sizes == {"Double2": 16, "GateMatrix": 16, "Qubits": 16, "GateInfo": 72}
    assert issubclass(module.GateInfo, ctypes.Structure)
    assert module.GateMatrix.length.offset == module.Qubits.length.offset == 8
    gi = module.GateInfo
    assert [gi.mat.offset, gi.on_qubits.offset, gi.ctrl_qubits.offset, gi.real_qubits.offset,
            gi.not_need_norm.offset] == [0, 16, 32, 48, 64]
    pair = (gi * 2)()
    pair[1].on_qubits.length = 7
    raw = bytes(pair)
    assert len(raw) == 144 and int.from_bytes(raw[96:100], "little") == 7


def test_gpu_and_dcu_types_distinct_with_one_layout():
    def record(m):
        mat = (m.Double2 * 4)()
        q = (ctypes.c_int * 1)(3)
        r = m.GateInfo(m.GateMatrix(mat, 4), m.Qubits(q, 1), m.Qubits(None, 0), m.Qubits(q, 1), True)
        return bytes(r)[8:16] + bytes(r)[24:32] + bytes(r)[40:48] + bytes(r)[56:], mat, q

    assert cuda_bridge.GateInfo is not accel_bridge.GateInfo
    assert cuda_bridge.Double2 is not accel_bridge.Double2
    (a, *_), (b, *_) = record(cuda_bridge), record(accel_bridge)
    assert a == b


# ---- what the run hands to the library ------------------------------------------------

A = np.array([[1 + 2j, 3 - 4j], [5j, -6]])


@pytest.mark.parametrize(
    "n, g, expected",
    [
        (2, gate([1], A), dict(matrix=[1 + 2j, 3 - 4j, 5j, -6], on=[1], ctrl=[], real=[1])),
        (3, gate([2, 0], A, ctrl=[2]), dict(on=[2, 0], ctrl=[2], real=[0])),
        (6, gate([5, 1], np.arange(16).reshape(4, 4) * (1 + 1j)),
         dict(matrix=[k * (1 + 1j) for k in range(16)], on=[5, 1], ctrl=[], real=[1, 5])),
        (3, gate(QuantumRegister(3)[2:0:-1], np.eye(4), ctrl=[QuantumRegister(3)[2]]),
         dict(on=[2, 1], ctrl=[2], real=[1])),
    ],
    ids=["one-qubit", "controls-removed", "targets-ascending", "kit-qubits"],
)
def test_gate_record_contents(bridge, fake, n, g, expected):
    bridge.run(Circuit(n, [g]), [0])
    (call,) = fake.calls
    (rec,) = call.records
    assert call.length == 1 and call.n == n
    for field, value in expected.items():
        assert getattr(rec, field) == value, field


def test_every_gate_in_order_and_unitarity_flag(bridge, fake):
    gates = [gate([0], np.diag([1, 2])), gate([0, 1], np.eye(4)), gate([1], A)]
    bridge.run(Circuit(2, gates), [])
    recs = fake.calls[0].records
    assert [r.unitary for r in recs] == [False, True, False]
    assert [len(r.matrix) for r in recs] == [4, 16, 4]


def test_unitarity_test_is_read_from_the_module_on_each_run(bridge, fake, monkeypatch):
    seen = []
    monkeypatch.setattr(bridge.module, "is_unitary_matrix", lambda m: seen.append(m.shape) or True)
    bridge.run(Circuit(1, [gate([0], np.diag([1, 2]))]), [])
    assert seen == [(2, 2)] and fake.calls[0].records[0].unitary is True


@pytest.mark.parametrize("gpu, sent", [([], [-1]), ([3, 1], [3, 1, -1]), ([np.int64(2)], [2, -1])])
def test_device_list_ends_in_minus_one(bridge, fake, gpu, sent):
    before = list(gpu)
    bridge.run(Circuit(1), gpu)
    assert fake.calls[0].devices == sent
    assert gpu == before


@pytest.mark.parametrize("n", [0, 1, 3])
def test_initial_state_and_returned_buffer(bridge, fake, n):
    def write(state, n):
        state[2**n - 1].y = 0.25

    fake.write = write
    out = bridge.run(Circuit(n), [0])
    call = fake.calls[0]
    assert call.length == 0
    assert call.initial == [1.0] + [0.0] * (2**n - 1)
    assert out.dtype == np.complex128 and out.shape == (2**n,)
    assert out.ctypes.data == call.address  # the library's buffer, not a copy
    gc.collect()
    expected = np.zeros(2**n, complex)
    expected[0] = 1.0
    expected[-1] += 0.25j
    np.testing.assert_array_equal(out, expected)


def test_library_that_leaves_the_buffer_gives_e0(bridge, fake):
    out = bridge.run(Circuit(2, [gate([0], A)]), [0])
    np.testing.assert_array_equal(out, [1, 0, 0, 0])


# ---- failures -----------------------------------------------------------------------


class ListSubclass(list):
    pass


@pytest.mark.parametrize("gpu", [(0,), None, ListSubclass([0]), 0])
def test_gpu_id_must_be_exactly_a_list_before_the_library_is_asked(bridge, fake, gpu):
    with pytest.raises(TypeError):
        bridge.run(Circuit(1), gpu)
    assert fake.asked == 0


def test_argument_count(bridge, fake):
    with pytest.raises(TypeError):
        bridge.run(Circuit(1))
    with pytest.raises(TypeError):
        bridge.run(Circuit(1), [0], [1])
    bridge.run(gpuId=[0], circuit=Circuit(1))
    assert fake.asked == 1


class Unreadable:
    """A circuit whose reading is recorded."""

    read = False

    def __iter__(self):
        Unreadable.read = True
        return iter([])


def test_handle_without_execute_circuit_fails_before_the_circuit_is_read(bridge, monkeypatch):
    monkeypatch.setattr(bridge.module, "dev_tools", SimpleNamespace(**{bridge.getter: lambda: object()}))
    Unreadable.read = False
    with pytest.raises(AttributeError):
        bridge.run(Unreadable(), [0])
    assert not Unreadable.read


def test_getter_failure_reaches_the_caller(bridge, monkeypatch):
    def broken():
        raise OSError("no device")

    monkeypatch.setattr(bridge.module, "dev_tools", SimpleNamespace(**{bridge.getter: broken}))
    with pytest.raises(OSError, match="no device"):
        bridge.run(Circuit(1), [0])


@pytest.mark.parametrize(
    "circuit, gpu, error",
    [
        (Circuit(2, [gate([2**32 + 1])]), [0], OverflowError),
        (Circuit(2, [gate([2])]), [0], ValueError),
        (Circuit(2, [gate([-1])]), [0], ValueError),
        (Circuit(2, [gate([0, 1], np.eye(2), ctrl=[1, 5])]), [0], ValueError),
        (Circuit(2, [gate([1, 1], A)]), [0], ValueError),
        (Circuit(3, [gate([0, 1], np.eye(2), ctrl=[1, 1])]), [0], ValueError),
        (Circuit(2, [gate([0], np.eye(2), ctrl=[1])]), [0], ValueError),
        (Circuit(2, [gate([0], np.eye(2), ctrl=[2**31])]), [0], OverflowError),
        (Circuit(2, [gate([0], np.ones((2, 4)))]), [0], ValueError),
        (Circuit(2, [gate([0], np.eye(8))]), [0], ValueError),
        (Circuit(2, [gate([0, 1], np.eye(2))]), [0], ValueError),
        (Circuit(2, [gate([0], np.ones(4))]), [0], ValueError),
        (Circuit(2, [gate([0], [["a", "b"], ["c", "d"]])]), [0], ValueError),
        (Circuit(-1), [0], ValueError),
        (Circuit(100), [0], OverflowError),
        (Circuit(2**70), [0], OverflowError),
        (Circuit(2.0), [0], TypeError),
        (Circuit(1), [2**32 + 1], OverflowError),
        (Circuit(1), [-(2**31) - 1], OverflowError),
        (Circuit(1), ["0"], TypeError),
        (Circuit(1), [0.0], TypeError),
        (Circuit(1, [SimpleNamespace(matrix=np.eye(2), on_qubits=[0])]), [0], AttributeError),
        (Circuit(1, [SimpleNamespace(matrix=[[1, 0], [0, 1]], on_qubits=[0], ctrl_qubits=[])]), [0], AttributeError),
        (Circuit(1, [gate([0.0])]), [0], TypeError),
        ([gate([0])], [0], AttributeError),
    ],
    ids=["qubit-wraps-32-bits", "qubit-equals-n", "negative-qubit", "control-out-of-range", "repeated-qubit",
         "repeated-control", "control-not-on-the-gate",
         "control-wraps-32-bits", "non-square", "matrix-too-large", "matrix-fits-neither-count", "one-dimensional",
         "text-elements", "negative-n", "huge-n", "n-beyond-64-bits", "float-n", "device-wraps-32-bits",
         "device-below-32-bits", "device-text", "device-float", "no-ctrl-qubits", "matrix-without-flatten",
         "float-qubit", "no-num-qubits"],
)
def test_bad_input_raises_before_the_library_is_called(bridge, fake, circuit, gpu, error):
    with pytest.raises(error):
        bridge.run(circuit, gpu)
    assert fake.calls == []


def test_bad_input_never_reaches_the_cpu_library(bridge):
    # 2**32 + 1 would become qubit 1 in a 32-bit field.
    with pytest.raises(OverflowError):
        bridge.run(Circuit(2, [gate([2**32 + 1], np.array([[0, 1], [1, 0]]))]), [0])


# ---- the CPU state-vector library -------------------------------------------------------


def kit_gates(circuit):
    """The (matrix, on, ctrl) triples the run reads from a kit circuit."""
    return [(g.matrix, [int(q) for q in g.on_qubits], [int(q) for q in g.ctrl_qubits]) for g in circuit]


def rxx(theta):
    c, s = np.cos(theta / 2), np.sin(theta / 2)
    return np.array([[c, 0, 0, -1j * s], [0, c, -1j * s, 0], [0, -1j * s, c, 0], [-1j * s, 0, 0, c]])


def bell():
    qc = QuantumCircuit(2)
    qc.h(0)
    qc.cnot(0, 1)
    return qc, np.array([1, 0, 0, 1]) / np.sqrt(2)


def ghz():
    qc = QuantumCircuit(4)
    qc.h(3)
    qc.cnot(3, 1)
    qc.cnot(1, 0)
    qc.cnot(0, 2)
    out = np.zeros(16)
    out[0] = out[-1] = 1 / np.sqrt(2)
    return qc, out


def controlled_high_to_low():
    # X on qubit 2 then CX(2, 0): |001> -> |101> with qubit 0 the high bit.
    qc = QuantumCircuit(3)
    qc.rx(np.pi, 2)
    qc.cnot(2, 0)
    out = np.zeros(8, complex)
    out[0b101] = -1j
    return qc, out


def controlled_h():
    qc = QuantumCircuit(3)
    qc.rx(np.pi, 1)
    qc.append(H(2).control_by(1))
    qc.append(H(0).control_by(2))
    out = np.zeros(8, complex)
    out[0b010] = -1j / np.sqrt(2)
    out[0b011] = out[0b111] = -0.5j
    return qc, out


def rxx_operation():
    qc = QuantumCircuit(3)
    qc.append(Operation(name="rxx", on_qubits=[0, 2], matrix=lambda theta: rxx(theta), num_qubits=2, theta=0.7))
    out = np.zeros(8, complex)
    out[0], out[0b101] = np.cos(0.35), -1j * np.sin(0.35)
    return qc, out


@pytest.mark.parametrize("make", [bell, ghz, controlled_high_to_low, controlled_h, rxx_operation])
def test_known_states(bridge, make):
    qc, expected = make()
    out = bridge.run(qc, [0])
    np.testing.assert_allclose(out, expected, rtol=0, atol=1e-12)
    np.testing.assert_allclose(out, reference_state(qc.num_qubits, kit_gates(qc)), rtol=0, atol=1e-12)


def random_kit_circuit(rng, n, count):
    qc = QuantumCircuit(n)
    singles = [lambda q: RX(q, rng.uniform(-4, 4)), lambda q: RY(q, rng.uniform(-4, 4)),
               lambda q: RZ(q, rng.uniform(-4, 4)), H, SQRT_X, lambda q: U(q, random_unitary(rng, 2))]
    pairs = [CX, CZ, ISWAP, SWAP, lambda a, b: H(b).control_by(a),
             lambda a, b: Operation(name="u2", on_qubits=[a, b], matrix=random_unitary(rng, 4), num_qubits=2)]
    for _ in range(count):
        if n == 1 or rng.random() < 0.5:
            qc.append(singles[rng.integers(len(singles))](qc.qubits[rng.integers(n)]))
        else:
            a, b = rng.choice(n, 2, replace=False)
            qc.append(pairs[rng.integers(len(pairs))](qc.qubits[a], qc.qubits[b]))
    return qc


@pytest.mark.parametrize("n, count", [(1, 20), (2, 40), (5, 80), (15, 60), (16, 60), (20, 40)])
def test_random_circuits_match_dense_reference(bridge, n, count):
    rng = np.random.default_rng(1000 + n)
    qc = random_kit_circuit(rng, n, count)
    out = bridge.run(qc, [0])
    np.testing.assert_allclose(out, reference_state(n, kit_gates(qc)), rtol=0, atol=1e-12)


@pytest.mark.parametrize(
    "n, gates",
    [
        (4, [(random_unitary(np.random.default_rng(1), 8), [3, 0, 2], [])]),
        (5, [(random_unitary(np.random.default_rng(2), 4), [4, 1, 0], [4])]),
        (5, [(random_unitary(np.random.default_rng(3), 2), [3, 0, 1], [0, 3])]),
        (3, [(np.full((1, 1), np.exp(0.3j)), [], [])]),
        (3, [(np.full((1, 1), -1j), [1], [1])]),
        (2, [(np.array([[1, 1], [1, -1]]), [1], []), (np.diag([1, 3]), [0], []), (np.diag([2, 1]), [1], [])]),
        (16, [(random_unitary(np.random.default_rng(4), 8), [15, 2, 7], [])]),
        (16, [(random_unitary(np.random.default_rng(5), 2), [0, 9, 15], [0, 9])]),
        (16, [(np.diag([1, 3]), [5], []), (np.array([[1, 2], [0, 1]]), [15], [])]),
    ],
    ids=["three-targets", "two-targets-one-control", "two-controls", "scalar", "controls-only", "renormalised",
         "three-targets-threaded", "two-controls-threaded", "renormalised-threaded"],
)
def test_wider_and_controlled_gates_match_dense_reference(bridge, n, gates):
    rng = np.random.default_rng(9)
    spread = [(random_unitary(rng, 2), [q], []) for q in range(n)]  # every amplitude non-zero first
    all_gates = spread + gates
    out = bridge.run(Circuit(n, [gate(on, mat, ctrl) for mat, on, ctrl in all_gates]), [0])
    np.testing.assert_allclose(out, reference_state(n, all_gates), rtol=0, atol=1e-12)


def test_returned_state_survives_collection(bridge):
    qc, expected = ghz()
    out = bridge.run(qc, [0])
    del qc
    gc.collect()
    np.testing.assert_allclose(out, expected, atol=1e-12)
    assert out.base is not None and not out.flags.owndata


# ---- the library on its own: bad records leave the state untouched ---------------------


def library_call(mutate):
    """Calls the CPU library on a three-qubit random state with one good X record changed by mutate."""
    m = cuda_bridge
    lib = dev_tools.get_cuda_lib()
    rng = np.random.default_rng(7)
    start = rng.standard_normal(8) + 1j * rng.standard_normal(8)
    state = (m.Double2 * 8)(*[m.Double2(z.real, z.imag) for z in start])
    mat = (m.Double2 * 4)(m.Double2(0, 0), m.Double2(1, 0), m.Double2(1, 0), m.Double2(0, 0))
    on = (ctypes.c_int * 2)(1, 2)
    ctrl = (ctypes.c_int * 1)(1)
    real = (ctypes.c_int * 1)(2)
    rec = m.GateInfo(m.GateMatrix(mat, 4), m.Qubits(on, 2), m.Qubits(ctrl, 1), m.Qubits(real, 1), True)
    args = SimpleNamespace(state=state, gates=True, count=1, n=3, devices=(ctypes.c_int * 2)(0, -1),
                           rec=rec, on=on, ctrl=ctrl, real=real, mat=mat)
    mutate(args)
    if args.gates:
        args.gates = (m.GateInfo * 1)(args.rec)
    fn = lib.execute_circuit
    fn.argtypes = [ctypes.POINTER(m.Double2), ctypes.POINTER(m.GateInfo), ctypes.c_int, ctypes.c_int,
                   ctypes.POINTER(ctypes.c_int)]
    fn.restype = None
    fn(args.state, args.gates, args.count, args.n, args.devices)
    after = np.ctypeslib.as_array(state).view(np.complex128)
    return start, after


def set_attr(path, value):
    """A change of one field ("rec.mat.length") or array entry ("on.1") of the call's arguments."""
    def mutate(a):
        obj = a
        *head, last = path.split(".")
        for p in head:
            obj = getattr(obj, p)
        if last.isdigit():
            obj[int(last)] = value
        else:
            setattr(obj, last, value)
    return mutate


def test_library_applies_a_good_record():
    start, after = library_call(lambda a: None)
    expected = start.reshape(2, 2, 2).copy()
    expected[:, 1, :] = expected[:, 1, ::-1]  # X on qubit 2 where qubit 1 is 1
    np.testing.assert_allclose(after, expected.reshape(-1), atol=1e-15)


@pytest.mark.parametrize(
    "mutate",
    [
        set_attr("on.1", 3),
        set_attr("on.1", -1),
        set_attr("on.1", 1),  # repeated on-qubit
        set_attr("ctrl.0", 0),  # control not among the on-qubits
        set_attr("real.0", 1),  # target list not on-qubits minus controls
        set_attr("rec.mat.length", 9),
        set_attr("rec.on_qubits.length", 5),
        set_attr("rec.on_qubits.length", -1),
        set_attr("rec.ctrl_qubits.qubits_list", None),
        set_attr("rec.mat.matrix", None),
        set_attr("n", -1),
        set_attr("n", 59),
        set_attr("n", 2),
        set_attr("count", -1),
        set_attr("state", None),
        set_attr("devices", None),
        set_attr("gates", None),
    ],
    ids=["on-out-of-range", "on-negative", "on-repeated", "control-not-on", "targets-inconsistent", "length-9",
         "on-length-beyond-n", "negative-length", "null-controls", "null-matrix", "negative-n",
         "n-too-large", "index-equals-n", "negative-count", "null-state", "null-devices", "null-gates"],
)
def test_library_leaves_the_state_untouched_on_bad_records(mutate):
    start, after = library_call(mutate)
    np.testing.assert_array_equal(after, start)


def test_dev_tools_hand_out_the_installed_library():
    for getter in (dev_tools.get_cuda_lib, dev_tools.get_dcu_lib):
        lib = getter()
        assert isinstance(lib, ctypes.CDLL) and hasattr(lib, "execute_circuit")
    assert dev_tools.get_cuda_lib()._name == dev_tools.get_dcu_lib()._name


# ---- demonstrations ----------------------------------------------------------------------

DEMO_NAMES = ("RxxGate", "num_qubits", "qreg", "circuit", "state")


@pytest.fixture(params=[cuda_bridge, accel_bridge], ids=["gpu", "dcu"])
def demo(request, capsys):
    module = request.param
    module._main()
    out = capsys.readouterr().out
    try:
        yield module, out
    finally:
        for name in DEMO_NAMES:
            if hasattr(module, name):
                delattr(module, name)


def test_demonstration_prints_circuit_and_state(demo):
    module, out = demo
    assert out.startswith(str(module.circuit) + "\n")
    assert ("\nstate: " + str(module.state) + "\n") in out
    assert (module is cuda_bridge) == hasattr(module, "qreg")
    expected = np.zeros(8, complex)
    expected[0], expected[0b110] = np.cos(np.pi / 8), -1j * np.sin(np.pi / 8)
    np.testing.assert_allclose(module.state, expected, atol=1e-12)
    assert module.circuit.measured == [0, 2] and len(module.circuit) == 3


@pytest.mark.parametrize(
    "args, expected",
    [
        ((0,), np.eye(4)),
        ((np.pi,), np.fliplr(np.eye(4)) * -1j),
        ((0.0, 0.5), np.where(np.eye(4) + np.fliplr(np.eye(4)) > 0, np.eye(4), 0.5)),
        ((np.float32(1.0),), rxx(1.0)),
        ((2,), rxx(2.0)),
    ],
    ids=["identity", "pi", "x-off-diagonal", "numpy-scalar", "int"],
)
def test_rxx_gate(demo, args, expected):
    module, _ = demo
    out = module.RxxGate(*args)
    assert out.dtype == np.complex128 and out.shape == (4, 4)
    np.testing.assert_allclose(out, expected, atol=1e-15)
    np.testing.assert_array_equal(module.RxxGate(args[0]), module.RxxGate(theta=args[0], x=0.0))


@pytest.mark.parametrize("args", [(), (1.0, 0.0, 2.0), ("1",), (1.0, 1j)])
def test_rxx_gate_refuses(demo, args):
    module, _ = demo
    with pytest.raises(TypeError):
        module.RxxGate(*args)


@pytest.mark.parametrize("name", ["cuda_bridge", "accel_bridge"])
def test_launcher_and_silent_import(name):
    code = (f"import Velqor.sim.{name} as m\n"
            "print(hasattr(m, 'RxxGate'), sorted(k for k in ('H', 'is_unitary_matrix', 'dev_tools', 'np', 'ctypes',"
            " 'List', 'QuantumCircuit', 'Operation', 'QuantumRegister') if hasattr(m, k)))\n")
    imported = subprocess.run([sys.executable, "-c", code], capture_output=True, text=True, check=True)
    names = ["H", "List", "Operation", "QuantumCircuit"] + (["QuantumRegister"] if name == "cuda_bridge" else [])
    names += ["ctypes", "dev_tools", "is_unitary_matrix", "np"]
    assert imported.stdout == f"False {sorted(names)}\n"
    run = subprocess.run([sys.executable, "-m", f"Velqor.sim.run_{name}"], capture_output=True, text=True, check=True)
    assert run.stdout.startswith("QuantumCircuit(num_qubits=3")
    assert "\nstate: [" in run.stdout and "measure [0, 2]" in run.stdout
