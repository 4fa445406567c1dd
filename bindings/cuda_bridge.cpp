// cuda_bridge: runs a kit circuit on the GPU state-vector library.
#include "device_bridge.hpp"

using namespace velqor::bridge;

namespace {
Bridge bridge{nb::handle(), RecordTypes{}, "get_cuda_lib", "run_with_gpu_device", true};
}  // namespace

NB_MODULE(cuda_bridge, m) {
    bridge.module = m;
    m.attr("QuantumCircuit") = import_attr("Velqor.circuit", "QuantumCircuit");
    m.attr("QuantumRegister") = import_attr("Velqor.gate.bit", "QuantumRegister");
    m.attr("Operation") = import_attr("Velqor.gate.operation", "Operation");
    import_all(m, "Velqor.gate.single_gate");
    import_all(m, "Velqor.gate.double_gate");
    import_all(m, "Velqor.utils.unitary");
    m.attr("dev_tools") = nb::module_::import_("Velqor.utils.dev_tools");
    m.attr("ctypes") = nb::module_::import_("ctypes");
    m.attr("np") = nb::module_::import_("numpy");
    m.attr("List") = import_attr("typing", "List");
    bridge.types = define_records(m);
    // The GPU runner's documentation is its signature line alone.
    define_entries(m, bridge, "def run_with_gpu_device(circuit: QuantumCircuit, gpuId: List[int])", "");
}
