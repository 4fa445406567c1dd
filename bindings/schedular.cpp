// schedular: the scheduling entry.  Screens the input and the method name and
// hands the circuit to the layer scheduler.  `sleep`, `warnings`, `METHODS`
// and `schedule_with_layer` are read from this module at every call, so a
// caller can replace them.
#include "support/common.hpp"
#include "support/duration_table.hpp"

using namespace velqor;
using namespace velqor::py;

namespace {

// Kept alive for the process by keep_module, so each call can look up this module's `sleep`,
// `warnings`, `METHODS` and `schedule_with_layer` as they are at that moment.
nb::handle self;                // this module
// Set once at module init from kit().QuantumCircuit. The module also publishes it as
// `QuantumCircuit`, but schedule checks against this saved handle.
nb::handle quantum_circuit_type;

// Looks up the `warnings` attribute on every call, so a replaced module is honoured. The warning
// category is always UserWarning.
void warn(const nb::object& message) {
    nb::object(self.attr("warnings")).attr("warn")(message, nb::handle(PyExc_UserWarning));
}

// The order of checks matters. duration must be exactly a dict and method exactly a str before
// anything else. A falsy circuit then returns an empty dict before its type or the method name is
// checked, so ([], {}, "nope") gives {}.
nb::object schedule(nb::handle circuit, nb::handle duration, nb::handle method) {
    if (!PyDict_CheckExact(duration.ptr())) type_fail("duration", "dict", duration);
    require_exact_str(method, "method");

    if (!truth(circuit)) return nb::dict();

    // A list subclass passes PyList_Check. A rejected circuit is warned about and printed with its
    // type, the module's `sleep` is called with 10, and then a TypeError is raised.
    if (!nb::isinstance(circuit, quantum_circuit_type) && !PyList_Check(circuit.ptr())) {
        warn(nb::str("circuit must be of type QuantumCircuit or List[Instruction]"));
        nb::module_::import_("builtins").attr("print")(nb::handle(reinterpret_cast<PyObject*>(Py_TYPE(circuit.ptr()))),
                                                      circuit);
        self.attr("sleep")(10);
        throw nb::type_error(("schedule needs a QuantumCircuit or a list of instructions, not " +
                              py_type_name(circuit)).c_str());
    }

    nb::object methods = self.attr("METHODS");
    // PySequence_Contains returns -1 when the membership test itself raises, 0 when absent and 1
    // when present.
    const int known = PySequence_Contains(methods.ptr(), method.ptr());
    if (known < 0) throw nb::python_error();
    if (!known) {
        // METHODS is wrapped in a one-element tuple so that the whole sequence fills the single %s
        // instead of being spread as format arguments.
        PyObject* text = PyUnicode_Format(nb::str("method must be one of %s").ptr(), nb::make_tuple(methods).ptr());
        if (!text) throw nb::python_error();
        warn(nb::steal(text));
        throw nb::type_error(("unknown scheduling method " + nb::cast<std::string>(nb::repr(method))).c_str());
    }
    // Only circuit and duration are passed on; method has served purely as a check.
    return self.attr("schedule_with_layer")(circuit, duration);
}

}  // namespace

NB_MODULE(schedular, m) {
    self = keep_module(m);
    m.attr("sleep") = import_attr("time", "sleep");
    put_names(m, "List Union Dict Instruction");
    m.attr("warnings") = nb::module_::import_("warnings");
    quantum_circuit_type = kit().QuantumCircuit;
    m.attr("QuantumCircuit") = quantum_circuit_type;
    m.attr("schedule_with_layer") = import_attr("schedule", "schedule_with_layer");

    nb::list methods;
    methods.append("schedule_with_layer");
    m.attr("METHODS") = methods;

    // This one dict object becomes both DEFAULT_DURATION and the default value of `duration`, so a
    // change to either is seen by both.
    nb::dict table = default_duration_table();
    m.attr("DEFAULT_DURATION") = table;

    m.def("schedule", &schedule, nb::arg("circuit").none(), nb::arg("duration").none() = table,
          nb::arg("method").none() = "schedule_with_layer",
          nb::sig("def schedule(circuit: Union[QuantumCircuit, List[Instruction]], "
                  "duration: Dict[str, float] = {'rz': 0.0, 'sx': 20.0, 'cz': 60.0, 'cx': 60.0, 'iswap': 60.0}, "
                  "method: str = 'schedule_with_layer') -> Dict[int, List[List[Instruction]]]"),
          "Args:\n"
          "    circuit (Union[QuantumCircuit, List[Instruction]]): 量子线路图\n"
          "    duration (_type_, optional): 各个基础门的运行时间. Defaults to {'rz': 0.0, 'sx': 20.0, 'cz': 60.0, "
          "'cx': 60.0, 'iswap': 60.0}.\n"
          "    method (str, optional): 调度方法. Defaults to 'schedule_with_layer'.\n"
          "\n"
          "Returns:\n"
          "    Dict[int, List[List[Instruction]]]: 映射后量子线路图");
}
