import random
import sys

import pytest

import schedule
import Velqor.circuit.decompose.schedule as schedule_package
from Velqor.circuit import QuantumCircuit
from Velqor.circuit.decompose.schedule import layer_planner as lp
from schedule_reference import DEFAULT, build, layers, sequences, show_layers, show_sequences, splits_a_gate


def run(capsys, qc, duration=DEFAULT):
    table = lp.schedule_with_layer(qc, duration)
    return show_layers(table), capsys.readouterr().out


def test_top_level_package_is_the_same_module():
    import schedule.layer_planner

    assert schedule is schedule_package
    assert schedule.layer_planner is lp
    assert schedule.schedule_with_layer is lp.schedule_with_layer
    assert sys.modules["schedule"] is schedule_package


@pytest.mark.parametrize("n, text, expected", [
    (2, "rz0", {0: [[0.0, 0, "rz0"]], 1: []}),
    (2, "sx0 cx01", {0: [[20.0, 0, "sx0"], [60.0, 1, "cx01"]], 1: [[60.0, 1, "cx01"]]}),
    (2, "rz0 sx0 rz0 cx01", {0: [[20.0, 0, "rz0 sx0 rz0"], [60.0, 1, "cx01"]], 1: [[60.0, 1, "cx01"]]}),
    (2, "rz0 cx01", {0: [[60.0, 0, "rz0 cx01"]], 1: [[60.0, 0, "cx01"]]}),
    (2, "cx01 rz0", {0: [[60.0, 0, "cx01 rz0"]], 1: [[60.0, 0, "cx01"]]}),
    (1, "sx0 sx0 rz0 sx0", {0: [[20.0, 0, "sx0"], [20.0, 1, "sx0 rz0"], [20.0, 2, "sx0"]]}),
    (2, "sx0 rz0 cx10 sx1", {0: [[20.0, 0, "sx0 rz0"], [60.0, 1, "cx10"]], 1: [[60.0, 1, "cx10"], [20.0, 2, "sx1"]]}),
    (3, "sx0 ccx012 sx0 rz1 ccx012", {0: [[20.0, 0, "sx0"], [20.0, 1, "sx0"]], 1: [[0.0, 0, "rz1"]], 2: []}),
    # the scheduler's own names: SQRT_X is sx, CNOT is cx (exact spelling only)
    (2, "SQRT_X0 CNOT01", {0: [[20.0, 0, "SQRT_X0"], [60.0, 1, "CNOT01"]], 1: [[60.0, 1, "CNOT01"]]}),
])
def test_per_qubit_sequences(n, text, expected):
    assert show_sequences(lp._gate_list_to_qubit_gate_dict(build(n, text), n, DEFAULT)) == expected


def test_integer_durations_stay_integers():
    # a run opened on 0.0 becomes a float; a run restarted by a gate takes the table's own value
    seq = lp._gate_list_to_qubit_gate_dict(build(2, "sx0 sx0 cx01"), 2, {"sx": 20, "cx": 60})
    assert [[type(e[0]), e[0], e[1]] for e in seq[0]] == [[float, 20.0, 0], [int, 20, 1], [int, 60, 2]]


@pytest.mark.parametrize("text, missing", [("h0", "h"), ("Sqrt_X0", "sqrt_x"), ("SQRT_X01", "sqrt_x"),
                                           ("CNOT0", "cnot"), ("sx0 swap01", "swap")])
def test_gate_without_duration_is_a_key_error(capsys, text, missing):
    with pytest.raises(KeyError) as e:
        lp.schedule_with_layer(build(2, text))
    assert e.value.args == (missing,)
    assert capsys.readouterr().out == ""


@pytest.mark.parametrize("n, text, expected", [
    (2, "sx0 cx01", [["sx0", ""], ["cx01", "cx01"]]),
    (2, "sx0 sx1", [["sx0", "sx1"]]),
    (3, "cx01 sx2 sx2", [["cx01", "cx01", "sx2 sx2"]]),
    (3, "iswap01 rz2 sx2 rz2 sx2 sx2", [["iswap01", "iswap01", "rz2 sx2 rz2 sx2 sx2"]]),
    (2, "cx01 sx0 sx0 sx0 cx01", [["cx01", "cx01"], ["sx0", ""], ["sx0", ""], ["sx0", ""], ["cx01", "cx01"]]),
    (3, "iswap12 sx0 sx0 cx01", [["sx0 sx0", "iswap12", "iswap12"], ["cx01", "cx01", ""]]),
    # a wide layer never takes in one half of a two-qubit gate without the other
    (3, "cx12 cx01", [["", "cx12", "cx12"], ["cx01", "cx01", ""]]),
    (3, "cx01 cx20", [["cx01", "cx01", ""], ["cx20", "", "cx20"]]),
    (4, "cx03 cx20", [["cx03", "", "", "cx03"], ["cx20", "", "cx20", ""]]),
])
def test_layers(capsys, n, text, expected):
    qc = build(n, text)
    got, out = run(capsys, qc)
    assert got == expected
    assert out == str(lp._gate_list_to_qubit_gate_dict(qc, n, DEFAULT)) + "\n"


def test_printed_table_line(capsys):
    qc = build(2, "rz0")
    assert run(capsys, qc) == ([["rz0", ""]], f"{{0: [[0.0, 0, {qc[0]!r}]], 1: []}}\n")


@pytest.mark.parametrize("circuit", [QuantumCircuit(2), [], None])
def test_empty_input_gives_empty_table_silently(capsys, circuit):
    assert lp.schedule_with_layer(circuit) == {}
    assert capsys.readouterr().out == ""


def test_gates_on_three_qubits_only(capsys):
    assert run(capsys, build(3, "ccx012")) == ([], "{0: [], 1: [], 2: []}\n")


def test_table_without_nonzero_duration_fails_after_printing(capsys):
    with pytest.raises(ValueError):
        lp.schedule_with_layer(build(1, "rz0 rz0"), {"rz": 0.0})
    assert capsys.readouterr().out.startswith("{0: [[0.0, 0, ")


def test_bad_input():
    qc = build(2, "cx01")
    with pytest.raises(TypeError, match="duration"):
        lp.schedule_with_layer(qc, None)
    with pytest.raises(TypeError, match="circuit must be of type QuantumCircuit"):
        lp.schedule_with_layer(list(qc))
    qc.num_qubits = 2.0
    with pytest.raises(TypeError, match="qubit_num"):
        lp.schedule_with_layer(qc)
    qc = build(2, "cx01")
    qc[0].on_qubits = tuple(qc[0].on_qubits)
    with pytest.raises(TypeError, match="double_qubit"):
        lp.schedule_with_layer(qc)
    with pytest.raises(KeyError) as e:
        lp._gate_list_to_qubit_gate_dict(build(3, "cx12"), 2, DEFAULT)
    assert e.value.args == (2,)


def test_hand_made_table_is_cut_by_depth_and_unreachable_depths_are_refused():
    a, b, c = build(2, "sx0 sx1 sx1")
    assert lp._qubit_gate_list_to_layer({0: [[20.0, 0, a]], 1: [[20.0, 1, b], [20.0, 2, c]]}, DEFAULT) == {
        0: [[a], []], 1: [[], [b]], 2: [[], [c]]}
    for depths in ([0, 0], [1.5], [-1]):
        with pytest.raises(ValueError, match="depths"):
            lp._qubit_gate_list_to_layer({0: [[20.0, d, a] for d in depths]}, DEFAULT)


def test_walk_steps_on_plain_tables():
    q0, q1 = build(2, "").qubits
    g, = build(2, "cx01")
    table = {0: [[20.0, 3, "x"]], 1: []}
    assert lp._add_gate_to_qubit_gate_dict(table, {q0: ["a", "b"]}, {0: 20.0}, q0) is table
    lp._add_double_gate_to_qubit_gate_dict(table, DEFAULT, g, q1)
    assert table == {0: [[20.0, 3, "x"], [20.0, 4, "a", "b"]], 1: [[60.0, 0, g]]}
    lp._adapt_double_qubit_gate_depth(table, [q0, q1])
    assert table[0][-1][1] == table[1][-1][1] == 4
    with pytest.raises(TypeError, match="double_qubit"):
        lp._adapt_double_qubit_gate_depth(table, (q0, q1))
    assert lp.schedule_partitioned_by_DQG_with_layer() is None


def random_circuit(rng, n, size):
    toks = []
    for _ in range(size):
        r = rng.random()
        if r < 0.45:
            a, b = rng.sample(range(n), 2)
            toks.append(rng.choice(["cx", "cz", "iswap", "swap"]) + f"{a}{b}")
        elif r < 0.5 and n >= 3:
            toks.append("ccx" + "".join(map(str, rng.sample(range(n), 3))))
        else:
            toks.append(rng.choice(["sx", "rz", "rz"]) + str(rng.randrange(n)))
    return build(n, " ".join(toks))


TABLES = [dict(DEFAULT, swap=60.0), {"rz": 0, "sx": 20, "cx": 60, "cz": 60, "iswap": 60, "swap": 60}]


@pytest.mark.parametrize("seed", range(4))
def test_random_circuits(capsys, seed):
    rng = random.Random(seed)
    for trial in range(150):
        n = rng.randint(2, 7)
        qc = random_circuit(rng, n, rng.randint(1, 25))
        duration = TABLES[trial % 2]
        seq = lp._gate_list_to_qubit_gate_dict(qc, n, duration)
        assert str(seq) == str(sequences(qc, n, duration))  # times, their types and depths included
        table = lp.schedule_with_layer(qc, duration)
        assert capsys.readouterr().out == str(seq) + "\n"
        assert list(table) == list(range(len(table)))
        reference = layers(sequences(qc, n, duration), duration)
        if not splits_a_gate(reference):
            assert show_layers(table) == show_layers(reference)

        # every gate sits in one layer, in the entries of exactly its qubits, in circuit order per qubit
        where = {}
        for k, layer in table.items():
            assert len(layer) == n and any(layer)
            for q, entry in enumerate(layer):
                busy = False
                for g in entry:
                    assert q in [p.index() for p in g.on_qubits]
                    where.setdefault(id(g), []).append((k, q))
                    if g.num_qubits == 2:
                        assert not busy  # one two-qubit gate per qubit and layer, nothing timed before it
                    busy = busy or duration[g.name] != 0
        for g in qc:
            if g.num_qubits <= 2:
                spots = where[id(g)]
                assert sorted(q for _, q in spots) == sorted(p.index() for p in g.on_qubits)
                assert len({k for k, _ in spots}) == 1
        for q in range(n):
            mine = [g for layer in table.values() for g in layer[q]]
            assert mine == [g for g in qc if g.num_qubits <= 2 and q in [p.index() for p in g.on_qubits]]
