// transpiler: `transpile`, the compiler's driver.  It checks its arguments and
// runs the passes in their fixed order: multi-qubit resynthesis, two-qubit
// blocks, region selection, first mapping, routing, one-qubit runs.  Every
// step is looked up on this module at call time, so a caller can replace one.
#include "support/common.hpp"

using namespace velqor;
using namespace velqor::py;

namespace {

// Handle to this module, set once in the module init before any `transpile` call; every pass and
// type is read through it by name, so the init must store it first.
nb::handle self;  // this module

// The attribute is looked up on every call rather than cached, so a pass or type reassigned on the
// module from Python takes effect on the next `transpile` call.
nb::object step(const char* name) { return self.attr(name); }

// Prints through Python's `builtins.print`, so the progress lines go wherever Python's
// `sys.stdout` points, not to the C++ stream.
void say(const char* line) { nb::module_::import_("builtins").attr("print")(line); }

// Returns (final circuit, selected physical qubits, first mapping). Each pass's result feeds the
// next, so the order of the calls below is the pipeline order and must not be changed.
nb::tuple transpile(nb::handle circuit, nb::handle basis_single_qubit_gate, nb::handle basis_double_qubit_gate,
                    nb::handle unitary_decomposition_used_double_qubit_gate, nb::handle decomposition_method,
                    nb::handle single_qubit_gate_reduction_level, nb::handle double_qubit_gate_reduction_method,
                    nb::handle backend, nb::handle chip_topology, nb::handle starting_physical_qubit_num,
                    nb::handle physical_qubit_fidelity, nb::kwargs) {
    // All type checks run before any pass, so a wrongly typed argument fails before any work is
    // done; `decomposition_method` and `chip_topology` are not checked here.
    require_exact_list(basis_single_qubit_gate, "basis_single_qubit_gate");
    require_exact_list(basis_double_qubit_gate, "basis_double_qubit_gate");
    require_exact_list(unitary_decomposition_used_double_qubit_gate, "unitary_decomposition_used_double_qubit_gate");
    require_exact_int(single_qubit_gate_reduction_level, "single_qubit_gate_reduction_level");
    require_exact_str(double_qubit_gate_reduction_method, "double_qubit_gate_reduction_method");
    require_str_or_none(backend, "backend");
    require_int_or_none(starting_physical_qubit_num, "starting_physical_qubit_num");
    require_list_or_none(physical_qubit_fidelity, "physical_qubit_fidelity");

    // The class is fetched from the module at call time, so a replacement `QuantumCircuit`
    // attribute also changes what counts as a valid circuit.
    if (!nb::isinstance(circuit, step("QuantumCircuit"))) {
        nb::object error = step("CircuitError")("circuit must be of type QuantumCircuit");
        // Sets the `CircuitError` instance as the pending Python error with its own type; the
        // `python_error` thrown next carries it out, so Python callers see `CircuitError` rather
        // than a generic exception.
        PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
        throw nb::python_error();
    }
    // Only the either-or rule is enforced; one of the two being given is enough to continue.
    if (backend.is_none() && chip_topology.is_none())
        throw nb::value_error("Either backend or chip_topology must be provided");
    // Read from the input circuit before any pass runs; this count is what physical qubit
    // selection is asked to place.
    nb::object qubit_num = circuit.attr("num_qubits");

    // The pass returns three items; only the first, the rewritten circuit, is kept.
    nb::object qc = unpack(step("unitary_reduction")(circuit, unitary_decomposition_used_double_qubit_gate,
                                                     decomposition_method), 3)[0];
    say("After unitary_reduction, circuit:");
    say("finished unirary reduction");
    say("");
    say("start DQG redution");

    // Passed by keyword, so a replacement step must accept exactly these parameter names.
    qc = unpack(step("double_qubit_gate_reduction")(nb::arg("circuit") = qc,
                                                    nb::arg("double_qubit_gate") = basis_double_qubit_gate,
                                                    nb::arg("optimization_method") = double_qubit_gate_reduction_method),
                2)[0];
    say("finished DQG reduction");

    // Three items come back; the first is the subgraph handed to routing, and the second is the
    // list of selected qubits.
    std::vector<nb::object> region = unpack(
        step("physical_qubit_selection")(nb::arg("chip_topology") = chip_topology,
                                         nb::arg("logical_qubit_num") = qubit_num,
                                         nb::arg("starting_physical_qubit_num") = starting_physical_qubit_num,
                                         nb::arg("physical_qubit_fidelity") = physical_qubit_fidelity),
        3);
    nb::object subgraph = region[0], selected = region[1];
    // The first mapping is built from the selected qubits alone; it is passed to routing and
    // returned to the caller unchanged.
    nb::object mapping = step("first_mapping")(selected);

    qc = unpack(step("routing")(nb::arg("circuit") = qc, nb::arg("subgraph") = subgraph,
                                nb::arg("logical_to_physical_first_mapping") = mapping,
                                nb::arg("physical_qubit_fidelity") = physical_qubit_fidelity),
                2)[0];
    say("finished routing");

    // Runs last, after routing, so the one-qubit runs it reduces include any gates routing added.
    qc = unpack(step("single_qubit_gate_reduction")(nb::arg("circuit") = qc,
                                                    nb::arg("basis_single_qubit_gate") = basis_single_qubit_gate,
                                                    nb::arg("optimization_level") = single_qubit_gate_reduction_level),
                2)[0];
    // Marks the final circuit as decomposed before it is returned.
    nb::setattr(qc, "is_decomposed", nb::bool_(true));
    say("finished SQG reduction");
    return nb::make_tuple(qc, selected, mapping);
}

// Builds a new Python list on each call; here it is called only during module init, to make the
// default values for the binding.
nb::list names(std::initializer_list<const char*> items) {
    nb::list l;
    for (const char* s : items) l.append(s);
    return l;
}

}  // namespace

NB_MODULE(transpiler, m) {
    // Must run before any `step` lookup, since `self` is otherwise empty.
    self = keep_module(m);
    put_names(m, "List Union Optional Tuple Dict np QuantumCircuit");
    // Every pass and type is imported once, at module import, and stored as a module attribute
    // that `step` later reads and a caller may overwrite.
    m.attr("CircuitError") = import_attr("Velqor.circuit.quantum_circuit", "CircuitError");
    m.attr("unitary_reduction") = import_attr("Velqor.circuit.decompose.unitary_reduction", "unitary_reduction");
    m.attr("double_qubit_gate_reduction") =
        import_attr("Velqor.circuit.decompose.DQG_reduction.pair_block_merge", "double_qubit_gate_reduction");
    m.attr("single_qubit_gate_reduction") =
        import_attr("Velqor.circuit.decompose.SQG_reduction", "single_qubit_gate_reduction");
    m.attr("physical_qubit_selection") =
        import_attr("Velqor.circuit.decompose.first_mapping", "physical_qubit_selection");
    m.attr("first_mapping") = import_attr("Velqor.circuit.decompose.first_mapping", "first_mapping");
    m.attr("routing") = import_attr("Velqor.circuit.decompose.routing", "routing");
    nb::handle methods = import_attr("Velqor.circuit.decompose.decompositon_methods", "DecompositionMethod");
    m.attr("DecompositionMethod") = methods;
    // Read once at init; the default `decomposition_method` is this object, not a string.
    nb::object shannon = methods.attr("SHANNON");

    // `.none()` on every argument lets None pass the binding layer, so None reaches the checks in
    // `transpile`. For `circuit`, that means a `CircuitError` rather than a binding type error.
    m.def("transpile", &transpile, nb::arg("circuit").none(),
          nb::arg("basis_single_qubit_gate").none() = names({"rz", "sx"}),
          nb::arg("basis_double_qubit_gate").none() = names({"cx"}),
          nb::arg("unitary_decomposition_used_double_qubit_gate").none() = names({"cx"}),
          nb::arg("decomposition_method").none() = shannon,
          nb::arg("single_qubit_gate_reduction_level").none() = 1,
          nb::arg("double_qubit_gate_reduction_method").none() = "all",
          nb::arg("backend").none() = nb::none(), nb::arg("chip_topology").none() = nb::none(),
          nb::arg("starting_physical_qubit_num").none() = nb::none(),
          nb::arg("physical_qubit_fidelity").none() = nb::none(), nb::arg("kwargs"),
          nb::sig("def transpile(circuit: QuantumCircuit, basis_single_qubit_gate: List[str] = ['rz', 'sx'], "
                  "basis_double_qubit_gate: List[str] = ['cx'], "
                  "unitary_decomposition_used_double_qubit_gate: List[str] = ['cx'], "
                  "decomposition_method: str = DecompositionMethod.SHANNON, "
                  "single_qubit_gate_reduction_level: int = 1, double_qubit_gate_reduction_method: str = 'all', "
                  "backend: Optional[str] = None, chip_topology: Union[np.ndarray, List[List[int]]] = None, "
                  "starting_physical_qubit_num: Optional[int] = None, "
                  "physical_qubit_fidelity: Optional[List[float]] = None, **kwargs) "
                  "-> Tuple[QuantumCircuit, List[int], Dict[int, int]]"),
          "Input:\n"
          "circuit: 量子线路\n"
          "basis_single_qubit_gate: 单比特门基本门\n"
          "basis_double_qubit_gate: 双比特门基本门\n"
          "decomposition_method: 任意酉矩阵分解方法\n"
          "single_qubit_gate_reduction_level: 单比特门重整化等级\n"
          "double_qubit_gate_reduction_method: 双比特门重整化方法\n"
          "backend: 后端\n"
          "chip_topology: 后端芯片拓扑\n"
          "starting_physical_qubit_num: 芯片子拓扑选取的初始物理比特的初始化数量\n"
          "physical_qubit_fidelity: 芯片物理比特的保真度");
}
