// The C entry of the CPU state-vector library, loaded with ctypes by the
// device tools.  It has the signature of the device libraries' function.

#include "core/parallel.hpp"
#include "statevector/statevector.hpp"
#include "statevector/team.hpp"

namespace {

// States below this size are simulated on the calling thread alone.
constexpr int kParallelQubits = 16;

}  // namespace

// Applies the n_gates records in order to the 2^n_qubits amplitudes at state.
// The device list is not read (the CPU runs every call).  When any argument
// or record fails a check the state is left as it was.  Nothing is kept after
// the call returns.
extern "C" __attribute__((visibility("default"))) void execute_circuit(velqor::sv::Double2* state,
                                                                       velqor::sv::GateInfo* gates, int n_gates,
                                                                       int n_qubits, int* gpuId) {
    try {
        std::vector<velqor::sv::PreparedGate> plan;
        if (!velqor::sv::prepare_circuit(state, gates, n_gates, n_qubits, gpuId, plan)) return;
        if (plan.empty()) return;
        velqor::sv::Team team(n_qubits >= kParallelQubits ? velqor::available_threads() : 1);
        velqor::sv::run_circuit(state, n_qubits, plan, team);
    } catch (...) {
        // No exception may cross the C boundary; an allocation failure ends the run.
    }
}
