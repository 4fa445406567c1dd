// The plan's gates applied with the widest kernels the processor runs.
#include "statevector/kernels.hpp"

namespace velqor::sv {

#if defined(VELQOR_SV_AVX2)
// apply_avx2.cpp: the same kernels built for AVX2 and FMA.
void run_circuit_avx2(Double2* state, int n_qubits, const std::vector<PreparedGate>& plan, Team& team);
#endif

void run_circuit(Double2* state, int n_qubits, const std::vector<PreparedGate>& plan, Team& team) {
#if defined(VELQOR_SV_AVX2)
    static const bool avx2 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
    if (avx2) {
        run_circuit_avx2(state, n_qubits, plan, team);
        return;
    }
#endif
    run_plan(state, n_qubits, plan, team);
}

}  // namespace velqor::sv
