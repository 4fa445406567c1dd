// cuda_bridge: runs a kit circuit on the GPU state-vector library.
#include "support/device_bridge.hpp"

using namespace velqor::bridge;

namespace {
Bridge bridge{nb::handle(), RecordTypes{}, "get_cuda_lib", "run_with_gpu_device", true};
}  // namespace

NB_MODULE(cuda_bridge, m) {
    bridge.module = m;
    bind_common_names(m, true);
    bridge.types = define_records(m);
    // The GPU runner's documentation is its signature line alone.
    define_entries(m, bridge, "def run_with_gpu_device(circuit: QuantumCircuit, gpuId: List[int])", "");
}
