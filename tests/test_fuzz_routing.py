"""Randomized bad input for the router, its cost function and the kit's routing step."""

import networkx as nx
from hypothesis import strategies as st

from Velqor.circuit.decompose.first_mapping.initial_placer import get_distance_matrix, preprocess_input_circuit
from Velqor.circuit.decompose.routing import heuristic as hm
from Velqor.circuit.decompose.routing import routing
from Velqor.circuit.decompose.routing.sabre import SABRE
from Velqor.gate.double_gate import CX, SWAP
from bad_input import entry_test, _REG, arg, arrays, circuits

SEED = 15_005
EXAMPLES = 30

LINE = nx.path_graph(3)
DIST = get_distance_matrix(LINE)
mapping = st.one_of(st.just({q: i for i, q in enumerate(_REG)}), st.just({q: 2 - i for i, q in enumerate(_REG)}),
                    st.dictionaries(st.sampled_from(list(_REG)), st.integers(-1, 4), max_size=3))
two_qubit_circuit = circuits(clean=True).map(lambda qc: qc.reset_qc([g for g in qc if len(g.on_qubits) == 2]))
front_and_dag = two_qubit_circuit.map(preprocess_input_circuit)
distance = st.one_of(st.just(DIST), arrays(shapes=[(3, 3), (2, 2), (0, 0)], dtypes=["f8", "i8", "c16"]))
swap = st.sampled_from([SWAP(_REG[0], _REG[1]), SWAP(_REG[1], _REG[2]), CX(_REG[0], _REG[2])])
decay = st.lists(st.floats(0, 1), max_size=4)
subgraph = st.one_of(st.just(nx.to_numpy_array(LINE, dtype=int)), st.just([[0, 1], [1, 2]]),
                     arrays(shapes=[(3, 3), (2, 2)], dtypes=["i8", "f8"], fills=["identity", "zeros", "random"]))


def cost(fd, dag, m, d, s, dec):
    front = fd[0] if isinstance(fd, tuple) else fd
    return hm.heuristic_function(front, dag, m, d, s, dec)


def route(dist, graph, n, fd, m, dag):
    front = fd[0] if isinstance(fd, tuple) else fd
    return SABRE(dist, graph, n).execute_sabre_algorithm(front, m, dag)


ENTRIES = {
    "heuristic_function": (cost, [arg(front_and_dag), arg(front_and_dag.map(lambda fd: fd[1])), arg(mapping),
                                  arg(distance), arg(swap), arg(decay)]),
    "simulate_swap": (hm.simulate_swap, [arg(mapping), arg(swap)]),
    "SABRE": (route, [arg(distance), arg(st.sampled_from([LINE, nx.complete_graph(3), nx.Graph()])),
                      arg(st.integers(0, 4)), arg(front_and_dag), arg(mapping),
                      arg(front_and_dag.map(lambda fd: fd[1]))]),
    "routing": (routing, [arg(circuits()), arg(subgraph),
                          arg(st.just({0: 0, 1: 1, 2: 2}), st.dictionaries(st.integers(-1, 3), st.integers(-1, 3))),
                          arg(st.none(), decay)]),
}


test_entry_survives_any_argument = entry_test(ENTRIES, SEED, EXAMPLES, transforming=ENTRIES)
