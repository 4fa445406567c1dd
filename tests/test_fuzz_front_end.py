"""Randomized bad input for transpile, schedule and the layer scheduler."""

from unittest import mock

import numpy as np
from hypothesis import strategies as st

from Velqor.circuit.decompose.compiler import schedular, transpiler
from Velqor.circuit.decompose.schedule import layer_planner
from bad_input import entry_test, arg, arrays, circuits, gates

SEED = 15_011
EXAMPLES = 30

DURATION = {"rz": 0.0, "sx": 20.0, "cz": 60.0, "cx": 60.0, "iswap": 60.0, "h": 10.0, "u": 5.0, "swap": 1.0,
            "mat": 3.0, "u3": 9.0, "ry": 1.0, "rx": 1.0}
duration = st.one_of(st.just(DURATION), st.dictionaries(st.sampled_from(list(DURATION)),
                                                        st.one_of(st.floats(), st.integers(-5, 5)), max_size=6))
names = st.lists(st.sampled_from(["rz", "sx", "cx", "cz", "iswap", "h"]), max_size=3)
topology = st.one_of(st.just([[0, 1], [1, 2], [2, 3]]), st.just(np.ones((3, 3), dtype=int) - np.eye(3, dtype=int)),
                     arrays(shapes=[(3, 3), (4, 4)], dtypes=["i8", "f8"], fills=["identity", "zeros"]))


def transpile(circuit, b1, b2, ud, method, level, dqg, backend, chip, start, fidelity):
    return transpiler.transpile(circuit, b1, b2, ud, method, level, dqg, backend, chip, start, fidelity)


ENTRIES = {
    "transpile": (transpile, [arg(circuits()), arg(names), arg(names), arg(names),
                              arg(st.sampled_from(["shannon"])), arg(st.sampled_from([-1, 0, 1])),
                              arg(st.sampled_from(["all"])), arg(st.sampled_from(["chip", None])), arg(topology),
                              arg(st.none(), st.integers(0, 4)), arg(st.none(), st.lists(st.floats(0, 1), max_size=4))]),
    "schedule": (schedular.schedule, [arg(circuits(), st.lists(gates(), max_size=4)), arg(duration),
                                      arg(st.sampled_from(["schedule_with_layer"]))]),
    "schedule_with_layer": (layer_planner.schedule_with_layer, [arg(circuits()), arg(duration)]),
}


def no_sleep():
    """schedule pauses ten seconds on bad input; the checks need not wait."""
    return mock.patch.object(schedular, "sleep", lambda seconds: None)


test_entry_survives_any_argument = entry_test(ENTRIES, SEED, EXAMPLES, transforming={"transpile"},
                                              around=no_sleep)
