// accel_bridge: runs a kit circuit on the DCU state-vector library.
#include "support/device_bridge.hpp"

// Registers run_with_dcu_device through the shared bridge definer, passing the library lookup name
// get_dcu_lib and the entry name, plus a Python signature and a Chinese docstring. The docstring
// says the function runs the circuit on the listed device numbers and returns the resulting state.
NB_MODULE(accel_bridge, m) {
    velqor::bridge::define_bridge(m, {nb::handle(), {}, "get_dcu_lib", "run_with_dcu_device", false},
                                  "def run_with_dcu_device(circuit: QuantumCircuit, gpuId: List[int]) -> np.ndarray",
                                  "在DCU设备上运行量子线路模拟器。\n\n"
                                  "参数:\n"
                                  "    circuit: 要模拟的量子线路\n"
                                  "    gpuId: 运行该线路的设备编号列表\n\n"
                                  "返回:\n"
                                  "    运行后的量子态");
}
