"""Randomized bad input for the two-qubit synthesis: KAK core, CNOT, CZ and iSWAP families, orthogonal inputs."""

from hypothesis import strategies as st

import Velqor.circuit.decompose.unitary_decomposition.cartan_synth as cs
from bad_input import entry_test, arg, arrays, unitaries

SEED = 15_002
EXAMPLES = 30

angle = st.floats(-4, 4)
orthogonal = arrays(shapes=[(4, 4)], dtypes=["f8", "f4", "c16"], fills=["orthogonal", "identity"])
four = st.one_of(unitaries(4), orthogonal)
factors = [arg(unitaries(2))] * 4 + [arg(angle)] * 3

MATRIX_ENTRIES = [
    "SO4toSU2", "matrix_decomposition", "to_circuit", "to_circuit_with_cnot", "to_circuit_with_cnot_three_types",
    "to_circuit_with_cz_three_types", "to_circuit_with_iswap", "to_circuit_with_iswap_2",
    "to_circuit_with_iswap_three_types", "special_orthogonal_circuit_with_cnot", "special_orthogonal_circuit_with_cz",
    "special_orthogonal_circuit_with_iswap", "ordinary_orthogonal_circuit_with_cnot",
    "ordinary_orthogonal_circuit_with_cz", "ordinary_orthogonal_circuit_with_iswap",
    "ordinary_orthogonal_circuit_with_cnot_and_iswap", "ordinary_orthogonal_circuit_with_cz_and_iswap"]
BUILDERS = ["one_cnot_circuit", "two_cnot_circuit", "three_cnot_circuit", "one_cz_circuit", "two_cz_circuit",
            "three_cz_circuit", "one_cnot_circuit_with_iswap", "two_cnot_circuit_with_iswap",
            "three_cnot_circuit_with_iswap"]

ARGS = {name: [arg(four)] for name in MATRIX_ENTRIES}
ARGS.update({name: factors for name in BUILDERS})
ARGS.update({
    "to_circuit_in_KAK": [arg(four), arg(st.sampled_from(["CNOT", "CZ", "ISWAP", "CNOT-ISWAP", "CZ-ISWAP", "cx"]))],
    "triple_cnot_circuit": [arg(angle)] * 4,
    "alpha_beta_gamma_all_same_matrix": [arg(angle)],
})
ENTRIES = {name: (getattr(cs, name), args) for name, args in ARGS.items()}

test_entry_survives_any_argument = entry_test(ENTRIES, SEED, EXAMPLES)
