"""Randomized bad input for the three gate-block reduction passes."""

from hypothesis import strategies as st

from Velqor.circuit.decompose.DQG_reduction.pair_block_merge import double_qubit_gate_reduction
from Velqor.circuit.decompose.SQG_reduction import single_qubit_gate_reduction
from Velqor.circuit.decompose.unitary_reduction import unitary_reduction
from bad_input import entry_test, arg, circuits

SEED = 15_008
EXAMPLES = 30

two_qubit_basis = st.lists(st.sampled_from(["cx", "cz", "iswap", "CX", "swap"]), max_size=2)

ENTRIES = {
    "unitary_reduction": (unitary_reduction, [arg(circuits()), arg(two_qubit_basis),
                                              arg(st.sampled_from(["shannon", "SHANNON", "qr"]))]),
    "double_qubit_gate_reduction": (double_qubit_gate_reduction,
                                    [arg(circuits()), arg(two_qubit_basis), arg(st.sampled_from(["all", None, "x"]))]),
    "single_qubit_gate_reduction": (single_qubit_gate_reduction,
                                    [arg(circuits()), arg(st.lists(st.sampled_from(["rz", "sx", "h"]), max_size=3)),
                                     arg(st.sampled_from([-1, 0, 1, 2]))]),
}


test_entry_survives_any_argument = entry_test(ENTRIES, SEED, EXAMPLES, transforming=ENTRIES)
