"""Input that users get wrong is refused with a message that names the problem."""

import numpy as np
import pytest

from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.compiler.schedular import schedule
from Velqor.circuit.decompose.first_mapping.qubit_region_picker import physical_qubit_selection
from Velqor.circuit.decompose.routing import routing
from Velqor.gate.double_gate import CX
from Velqor.gate.single_gate import RZ
from Velqor.sim import accel_bridge, cuda_bridge


def on_text_qubits(gate):
    qc = QuantumCircuit(2)
    qc.append(gate)
    return qc


def route(qc, subgraph):
    return routing(qc, np.asarray(subgraph), {0: 0, 1: 1}, None)


def two_qubit_cx():
    return QuantumCircuit(2).cx(0, 1)


@pytest.mark.parametrize("call, error, message", [
    (lambda: route(on_text_qubits(CX("a", "b")), [[0, 1], [1, 0]]), TypeError,
     r"gate 0 \(cx\) acts on 'a', which is not a qubit: a qubit is an integer or has an index\(\) method"),
    (lambda: schedule(on_text_qubits(CX("a", "b"))), TypeError,
     r"gate 0 \(cx\) acts on 'a', which is not a qubit: a qubit has an index\(\) method"),
    (lambda: schedule(on_text_qubits(RZ("q1", 0.5))), TypeError, r"gate 0 \(rz\) acts on 'q1', which is not a qubit"),
    (lambda: route(two_qubit_cx(), [[0, np.nan], [np.nan, 0]]), ValueError,
     r"subgraph must hold only 0 and 1, got nan at \[0, 1\]"),
    (lambda: route(two_qubit_cx(), [[0, 0.5], [0.5, 0]]), ValueError,
     r"subgraph must hold only 0 and 1, got 0.5 at \[0, 1\]"),
    (lambda: route(two_qubit_cx(), [[0, 1], [1, 2]]), ValueError, r"got 2 at \[1, 1\]"),
    (lambda: physical_qubit_selection(np.zeros((0, 0), dtype=np.int64), 1), ValueError,
     r"^chip_topology must have at least one qubit\.$"),
    (lambda: physical_qubit_selection([], 1), ValueError, r"^chip_topology must have at least one qubit\.$"),
    (lambda: physical_qubit_selection(np.array([[0, 1], [1, 0]]), 1, 0), ValueError,
     r"^no starting physical qubit to grow a region from\.$"),
    (lambda: cuda_bridge.run_with_gpu_device(QuantumCircuit(40), [0]), MemoryError,
     r"^a state of 40 qubits needs 16 TiB \(2\*\*40 amplitudes of 16 bytes\)"),
    (lambda: accel_bridge.run_with_dcu_device(QuantumCircuit(45), [0]), MemoryError,
     r"^a state of 45 qubits needs 512 TiB"),
], ids=["routing-text-qubit", "schedule-text-qubits", "schedule-text-qubit", "subgraph-nan", "subgraph-half",
        "subgraph-two", "chip-0x0", "chip-no-edges", "no-start", "gpu-40-qubits", "dcu-45-qubits"])
def test_refusals_name_the_problem(call, error, message):
    with pytest.raises(error, match=message):
        call()
