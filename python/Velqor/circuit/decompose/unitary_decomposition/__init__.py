# `unitary_decomposition` (from synth_dispatch) is loaded on first use, so that
# importing one synthesis module does not load the multi-qubit synthesis.
def __getattr__(name):
    if name == "unitary_decomposition":
        from .synth_dispatch import unitary_decomposition

        globals()[name] = unitary_decomposition
        return unitary_decomposition
    raise AttributeError(f"module {__name__!r} has no attribute {name!r}")
