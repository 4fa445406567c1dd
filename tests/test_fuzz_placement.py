"""Randomized bad input for the qubit placement: region selection, first mapping and the router's inputs."""

import networkx as nx
from hypothesis import strategies as st

from Velqor.circuit.decompose.first_mapping import initial_placer as ip
from Velqor.circuit.decompose.first_mapping import qubit_region_picker as qrp
from bad_input import entry_test, arg, arrays, circuits

SEED = 15_004
EXAMPLES = 30

RING = [[i, (i + 1) % 6] for i in range(6)]
edge_lists = st.one_of(st.just(RING), st.just([[0, 1], [1, 2], [0, 2]]),
                       st.lists(st.lists(st.integers(-1, 7), min_size=1, max_size=3), max_size=6))
adjacency = st.one_of(st.just(nx.to_numpy_array(nx.cycle_graph(6), dtype=int)),
                      arrays(shapes=[(4, 4), (3, 3), (0, 0), (3, 4)], dtypes=["i8", "f8", "?", "i4", "c16"],
                             fills=["identity", "zeros", "random"]))
graphs = st.sampled_from([nx.path_graph(4), nx.cycle_graph(5), nx.Graph(), nx.DiGraph([(0, 1)]),
                          nx.MultiGraph([(0, 1), (0, 1)]), nx.Graph([(0, 1, {"weight": -2.0}), (2, 3)]),
                          nx.Graph([("a", "b")])])
count = st.integers(-1, 8)
fidelity = st.lists(st.floats(0, 1), max_size=7)



def union_find(size, parent, x, y):
    uf = qrp.UnionFind(size)
    if parent is not None:
        uf.parent = parent  # perhaps with a cycle
    uf.union(x, y)
    return uf.find(x)


ENTRIES = {
    "physical_qubit_selection": (qrp.physical_qubit_selection,
                                 [arg(edge_lists, adjacency), arg(count), arg(st.none(), count),
                                  arg(st.none(), fidelity)]),
    "UnionFind": (union_find, [arg(count), arg(st.none(), st.lists(st.integers(-1, 4), max_size=5))] + [arg(count)] * 2),
    "first_mapping": (ip.first_mapping, [arg(st.lists(st.integers(-2, 9), max_size=5))]),
    "preprocess_input_circuit": (ip.preprocess_input_circuit, [arg(circuits())]),
    "get_distance_matrix": (ip.get_distance_matrix, [arg(graphs)]),
    "get_initial_mapping": (ip.get_initial_mapping, [arg(circuits()), arg(graphs)]),
}


test_entry_survives_any_argument = entry_test(ENTRIES, SEED, EXAMPLES)
