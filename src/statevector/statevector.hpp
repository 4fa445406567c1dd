// CPU state-vector simulation behind execute_circuit: the records are checked
// and turned into a plan first, and only a plan that passed every check is
// applied to the state.
#pragma once

#include <cstdint>
#include <vector>

#include "statevector/records.hpp"

namespace velqor::sv {

// One checked gate.  The matrix acts on the target qubits, the first target
// being the most significant bit of its row and column index; it applies to
// the amplitudes whose control bits are all 1.
struct PreparedGate {
    const Double2* matrix = nullptr;  // the record's matrix, dim x dim with dim = 2^targets
    std::vector<int> target_bits;     // state-index bit of each target, in matrix order
    std::vector<int> involved_bits;   // bits of targets and controls, ascending
    std::uint64_t ctrl_mask = 0;      // state-index bits of the controls
    bool renormalise = false;
};

// Checks the call's arguments and every record (qubit count, pointers, every
// index in [0, n), distinct on-qubits, controls among the on-qubits, target
// list = on-qubits without controls, matrix size) and fills plan.  Returns
// false, with plan empty, on the first failed check.
bool prepare_circuit(const Double2* state, const GateInfo* gates, int n_gates, int n_qubits, const int* device_ids,
                     std::vector<PreparedGate>& plan);

class Team;

// Applies the plan in order to the 2^n amplitudes at state, each gate's sweep
// shared among the team's members.
void run_circuit(Double2* state, int n_qubits, const std::vector<PreparedGate>& plan, Team& team);

}  // namespace velqor::sv
