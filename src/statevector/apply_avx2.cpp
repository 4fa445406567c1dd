// The kernels built for AVX2 and FMA; apply.cpp calls them only where the
// processor has both.  Every header is included before the target switch, so
// only the kernels below (all of internal linkage) use the wider instruction
// set, and no inline function shared with the rest of the library does.
#include <immintrin.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <functional>
#include <vector>

#include "statevector/statevector.hpp"
#include "statevector/team.hpp"

#pragma GCC push_options
#pragma GCC target("avx2,fma")
#define VELQOR_SV_WIDE_AVX2 1
#include "statevector/kernels.hpp"

namespace velqor::sv {

void run_circuit_avx2(Double2* state, int n_qubits, const std::vector<PreparedGate>& plan, Team& team) {
    run_plan(state, n_qubits, plan, team);
}

}  // namespace velqor::sv

#pragma GCC pop_options
