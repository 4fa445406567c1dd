"""Randomized bad input for the GPU and DCU device bridges."""

from hypothesis import strategies as st

from Velqor.sim.accel_bridge import run_with_dcu_device
from Velqor.sim.cuda_bridge import run_with_gpu_device
from bad_input import entry_test, arg, circuits

SEED = 15_012
EXAMPLES = 40

device_ids = st.lists(st.integers(-2, 3), max_size=3)

ENTRIES = {
    "run_with_gpu_device": (run_with_gpu_device, [arg(circuits()), arg(device_ids)]),
    "run_with_dcu_device": (run_with_dcu_device, [arg(circuits()), arg(device_ids)]),
}


test_entry_survives_any_argument = entry_test(ENTRIES, SEED, EXAMPLES)
