// cuda_bridge: runs a kit circuit on the GPU state-vector library.
#include "support/device_bridge.hpp"

NB_MODULE(cuda_bridge, m) {
    // The GPU runner's documentation is its signature line alone.
    velqor::bridge::define_bridge(m, {nb::handle(), {}, "get_cuda_lib", "run_with_gpu_device", true},
                                  "def run_with_gpu_device(circuit: QuantumCircuit, gpuId: List[int])", "");
}
