"""Host code that changes what a native module is reading, or hands it objects
that lie about themselves, must meet an ordinary exception (or a result),
never a crash.  Each case runs in a process of its own: on a faulty module it
would take the interpreter down.
"""

import os
import subprocess
import sys
import textwrap

import pytest

PRELUDE = """
import gc, sys, types
import numpy as np
import networkx as nx

def attempt(fn):
    try:
        fn()
    except Exception:
        pass
"""

CASES = {
    # More scores than candidates: the index of the least score is past the list.
    "sabre_min_score_past_candidates": """
        from Velqor.circuit.decompose.routing.sabre import SABRE
        attempt(lambda: SABRE._find_min_score_swap_gate({"a": 5, "b": 3, "c": 0}, []))
    """,
    "sabre_decay_of_gate_without_qubits": """
        from Velqor.circuit.decompose.routing.sabre import SABRE
        class G:
            on_qubits = []
        attempt(lambda: SABRE._update_decay_parameter(G(), [0.0] * 4))
    """,
    # A duration's comparison empties the duration table being walked.
    "schedule_durations_emptied_while_read": """
        from Velqor.circuit.decompose.schedule import layer_planner
        table = {}
        class Duration(float):
            def __ne__(self, other):
                table.clear()
                return True
        table.update({"g%d" % i: Duration(i + 1) for i in range(20)})
        attempt(lambda: layer_planner._qubit_gate_list_to_layer({}, table))
    """,
    # A gate's qubit property empties the instruction list being read.
    "dependency_table_list_emptied_while_read": """
        from Velqor.circuit.decompose.first_mapping import initial_placer
        gates = []
        class G:
            def __init__(self, a, b):
                self.a, self.b = a, b
            @property
            def control_qubit(self):
                gates.clear()
                return self.a
            target_qubit = property(lambda self: self.b)
        gates.extend(G(i, i + 1) for i in range(100))
        attempt(lambda: initial_placer._get_dag_mapping(gates))
    """,
    # An entry of the dependency table empties the table being walked.
    "dependency_graph_table_emptied_while_read": """
        from Velqor.circuit.decompose.first_mapping import initial_placer
        table = {}
        class Key:
            def __getitem__(self, i):
                return i
        class Value:
            def __getitem__(self, i):
                table.clear()
                gc.collect()
                return i
        table.update({Key(): Value() for _ in range(30)})
        attempt(lambda: initial_placer._create_dag(table))
    """,
    # A replaced table builder empties the gate list the module goes on reading.
    "replaced_table_builder_empties_gates": """
        from Velqor.circuit import QuantumCircuit
        from Velqor.circuit.decompose.first_mapping import initial_placer
        qc = QuantumCircuit(3)
        for i in range(40):
            qc.cx(i % 3, (i + 1) % 3)
        initial_placer._get_dag_mapping = lambda gates: gates.clear() or {}
        initial_placer._create_dag = lambda table: nx.DiGraph()
        attempt(lambda: initial_placer._get_circuit_dag(qc))
    """,
    # Hashing a qubit empties the shuffled node list being handed out.
    "initial_mapping_nodes_emptied_while_read": """
        from Velqor.circuit import QuantumCircuit
        from Velqor.circuit.decompose.first_mapping import initial_placer
        from Velqor.gate.bit import Qubit
        shuffled = []
        initial_placer.random = types.SimpleNamespace(shuffle=shuffled.append)
        Qubit.__hash__ = lambda self: (shuffled and shuffled[0].clear()) or hash(self._index)
        attempt(lambda: initial_placer.get_initial_mapping(QuantumCircuit(20), nx.path_graph(20)))
    """,
    # A graph whose adjacency has more rows than the graph has nodes.
    "distance_matrix_of_long_adjacency": """
        from Velqor.circuit.decompose.first_mapping import initial_placer
        class G(nx.Graph):
            def adjacency(self):
                return iter([(0, {})] * 10000)
        g = G()
        g.add_nodes_from(range(3))
        attempt(lambda: initial_placer.get_distance_matrix(g))
    """,
    # The graph's dictionary factories changed after the first graph was built.
    "dependency_graph_with_list_factories": """
        from Velqor.circuit import QuantumCircuit
        from Velqor.circuit.decompose.first_mapping import initial_placer
        qc = QuantumCircuit(3)
        for i in range(6):
            qc.cx(i % 3, (i + 1) % 3)
        initial_placer.preprocess_input_circuit(qc)
        nx.DiGraph.node_dict_factory = list
        attempt(lambda: initial_placer.preprocess_input_circuit(qc))
    """,
    # An array subclass whose shape is not its data's.
    "chip_array_with_false_shape": """
        from Velqor.circuit.decompose.first_mapping import qubit_region_picker
        class Lying(np.ndarray):
            shape = property(lambda self: (3000, 3000))
        chip = np.ones((2, 2), dtype=np.int64).view(Lying)
        attempt(lambda: qubit_region_picker._is_connected_adjacency_matrix(chip))
        attempt(lambda: qubit_region_picker.physical_qubit_selection(chip, 1))
    """,
    # A function kept after its module was dropped from sys.modules.
    "function_outliving_its_module": """
        import importlib
        import Velqor.circuit.decompose.SQG_reduction as package
        name = "Velqor.circuit.decompose.SQG_reduction.single_block_merge"
        module = importlib.import_module(name)
        reduce = module.single_qubit_gate_reduction
        del sys.modules[name]
        for key, value in list(vars(package).items()):
            if value is module:
                delattr(package, key)
        del module, value
        gc.collect()
        filler = [dict(a=1) for _ in range(10000)]
        from Velqor.circuit import QuantumCircuit
        qc = QuantumCircuit(1)
        qc.rx(0.5, 0)
        attempt(lambda: reduce(qc))
    """,
    # Two threads make a module's first gate text at once while the kit's
    # formatting lets the GIL go: neither may wait for the other for ever.
    "first_gate_text_made_by_two_threads": """
        import contextlib, faulthandler, io, threading, time
        faulthandler.dump_traceback_later(60, exit=True)
        from Velqor.gate.instruction import Gate
        from Velqor.circuit.decompose.unitary_decomposition.pair_gate_synth import DQG_decomposition
        shown = Gate.__repr__
        def slow(self):
            time.sleep(0.01)
            return shown(self)
        Gate.__repr__ = slow
        threads = [threading.Thread(target=DQG_decomposition, args=(np.eye(4), ["cx"])) for _ in range(2)]
        with contextlib.redirect_stdout(io.StringIO()):
            for t in threads:
                t.start()
            for t in threads:
                t.join()
    """,
    # A gate that holds itself as a gate on its qubits, copied with the
    # recursion limit set far beyond what the native stack holds.
    "gate_holding_itself_copied": """
        sys.setrecursionlimit(100000)
        from Velqor.gate.bit import Qubit
        from Velqor.gate.instruction import Gate
        class Loop(Gate):
            __slots__ = ("base",)
            _qubit_slots = ("base",)
            name = "loop"
            num_qubits = 1
        g = Loop()
        g.on_qubits = [Qubit(None, 0)]
        g.base = g
        attempt(lambda: g._clone([Qubit(None, 1)]))
    """,
    # The first hash or comparison of a qubit empties every list of qubits,
    # the copier's own and the copy's among them, while a wide gate whose
    # levels name equal copies of their qubits is copied.
    "wide_gate_lists_emptied_while_copied": """
        from Velqor.gate.single_gate import H
        done = []
        class Q:
            def __init__(self, i):
                self.i = i
            def index(self):
                return self.i
            def sabotage(self):
                if not done:
                    done.append(1)
                    for o in gc.get_objects():
                        if isinstance(o, list) and o and isinstance(o[0], Q):
                            o.clear()
            def __hash__(self):
                self.sabotage()
                return hash(self.i)
            def __eq__(self, other):
                self.sabotage()
                return isinstance(other, Q) and self.i == other.i
        q = [Q(i) for i in range(40)]
        g = H(q[0]).control_by(q[1:20]).control_by(q[20:])
        g.ctrl = [Q(x.i) for x in g.ctrl]
        g.base.ctrl = [Q(x.i) for x in g.base.ctrl]
        attempt(lambda: g._clone([Q(i) for i in range(40)]))
        done.clear()
        attempt(lambda: g._clone([Q(i) for i in range(40)]))
    """,
    # SciPy's table of LAPACK routines is a plain dict.
    "lapack_routine_swapped_in_scipy_table": """
        import scipy.linalg.cython_lapack as lapack
        lapack.__pyx_capi__["zuncsd"] = lapack.__pyx_capi__["zlacpy"]
        lapack.__pyx_capi__["dorcsd"] = lapack.__pyx_capi__["dlacpy"]
        from Velqor.circuit.decompose.unitary_decomposition.multiplexor_synth import quantum_shannon_decomposition
        from scipy.stats import unitary_group
        attempt(lambda: quantum_shannon_decomposition(unitary_group.rvs(8, random_state=1)))
    """,
}


@pytest.fixture(scope="module")
def runs():
    """Every case started at once, each in a process of its own."""
    env = dict(os.environ, PYTHONFAULTHANDLER="1")
    started = {}
    for name, body in CASES.items():
        code = PRELUDE + textwrap.dedent(body) + "\nprint('survived')\n"
        started[name] = subprocess.Popen([sys.executable, "-c", code], stdout=subprocess.PIPE,
                                         stderr=subprocess.PIPE, text=True, env=env)
    yield started
    for process in started.values():
        if process.poll() is None:
            process.kill()
            process.communicate()


@pytest.mark.parametrize("case", sorted(CASES))
def test_hostile_host_code_meets_an_exception(runs, case):
    out, err = runs[case].communicate(timeout=300)
    assert runs[case].returncode == 0 and out.strip().endswith("survived"), err[-3000:]
