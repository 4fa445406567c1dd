import warnings

import pytest

from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.compiler import schedular
from Velqor.circuit.decompose.schedule import layer_planner
from schedule_reference import DEFAULT, build, show_layers


@pytest.fixture
def sleeps(monkeypatch):
    calls = []
    monkeypatch.setattr(schedular, "sleep", lambda s: calls.append(s))
    return calls


def test_module_constants():
    assert schedular.METHODS == ["schedule_with_layer"]
    assert schedular.DEFAULT_DURATION == DEFAULT and list(schedular.DEFAULT_DURATION) == list(DEFAULT)
    assert schedular.schedule_with_layer is layer_planner.schedule_with_layer
    doc = schedular.schedule.__doc__
    assert doc.startswith("schedule(") and "\n\nArgs:\n    circuit (Union[QuantumCircuit, List[Instruction]]): 量子线路图\n" in doc
    assert doc.endswith("\n\nReturns:\n    Dict[int, List[List[Instruction]]]: 映射后量子线路图")


def test_circuit_is_scheduled_by_layers(capsys):
    qc = build(3, "cx12 sx0 cx01")
    table = schedular.schedule(qc)
    assert show_layers(table) == [["sx0", "cx12", "cx12"], ["cx01", "cx01", ""]]
    assert capsys.readouterr().out.startswith("{0: [[20.0, 0, ")
    assert schedular.DEFAULT_DURATION == DEFAULT


@pytest.mark.parametrize("circuit", [None, [], QuantumCircuit(2), 0, "", {}])
def test_empty_input_gives_new_empty_table(capsys, sleeps, circuit):
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        first = schedular.schedule(circuit, method="no such method")
        assert first == {} and first is not schedular.schedule(circuit)
    assert capsys.readouterr().out == "" and sleeps == []


@pytest.mark.parametrize("kwargs", [dict(duration=None), dict(duration=type("D", (dict,), {})()),
                                    dict(method=None), dict(durations={})])
def test_argument_types(kwargs):
    with pytest.raises(TypeError):
        schedular.schedule(None, **kwargs)


@pytest.mark.parametrize("method", ["schedule_with_layer", "other"])
def test_input_of_another_type_warns_prints_pauses_then_raises(capsys, sleeps, method):
    gates = tuple(build(2, "cx01"))
    with pytest.warns(UserWarning) as record, pytest.raises(TypeError, match="tuple"):
        schedular.schedule(gates, method=method)
    assert [str(w.message) for w in record] == ["circuit must be of type QuantumCircuit or List[Instruction]"]
    assert capsys.readouterr().out == f"{type(gates)} {gates}\n"
    assert sleeps == [10]


def test_unknown_method_warns_then_raises(capsys, sleeps):
    with pytest.warns(UserWarning) as record, pytest.raises(TypeError, match="fast"):
        schedular.schedule(build(2, "cx01"), DEFAULT, "fast")
    assert [str(w.message) for w in record] == ["method must be one of ['schedule_with_layer']"]
    assert capsys.readouterr().out == "" and sleeps == []


def test_list_of_gates_reaches_the_layer_scheduler():
    with pytest.raises(TypeError, match="circuit must be of type QuantumCircuit"):
        schedular.schedule(list(build(2, "cx01")))
