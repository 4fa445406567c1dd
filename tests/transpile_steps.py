"""Loading the transpiler while some of the passes it binds are not built.

A missing pass is replaced, only while the module loads, by a stand-in that
refuses to run; the tests that drive transpile replace every step anyway.
The end-to-end tests skip unless every pass is present.
"""

import importlib
import sys
import types

STEP_MODULES = {
    "Velqor.circuit.decompose.unitary_reduction": ["unitary_reduction"],
    "Velqor.circuit.decompose.DQG_reduction.pair_block_merge": ["double_qubit_gate_reduction"],
    "Velqor.circuit.decompose.SQG_reduction": ["single_qubit_gate_reduction"],
    "Velqor.circuit.decompose.first_mapping": ["physical_qubit_selection", "first_mapping"],
    "Velqor.circuit.decompose.routing": ["routing"],
}


def missing_steps():
    missing = []
    for module, names in STEP_MODULES.items():
        try:
            m = importlib.import_module(module)
        except ImportError:
            missing += names
            continue
        missing += [n for n in names if not hasattr(m, n)]
    return missing


def _absent(name):
    def step(*args, **kwargs):
        raise NotImplementedError(f"{name} is not built")
    return step


def import_transpiler():
    if "Velqor.circuit.decompose.compiler.transpiler" in sys.modules:
        return sys.modules["Velqor.circuit.decompose.compiler.transpiler"]
    missing = set(missing_steps())
    saved = {}
    for module, names in STEP_MODULES.items():
        if not missing.intersection(names):
            continue
        saved[module] = sys.modules.get(module)
        stand_in = types.ModuleType(module)
        for name in names:
            setattr(stand_in, name, _absent(name))
        sys.modules[module] = stand_in
    try:
        from Velqor.circuit.decompose.compiler import transpiler
    finally:
        for module, previous in saved.items():
            if previous is None:
                sys.modules.pop(module, None)
            else:
                sys.modules[module] = previous
    return transpiler
