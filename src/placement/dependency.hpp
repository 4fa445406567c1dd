// Gate dependencies of a circuit of two-qubit gates: for every gate and each
// of its two qubits, the latest earlier gate on that qubit.
#pragma once

#include <cstddef>
#include <vector>

namespace velqor::placement {

struct Dependency {
    int gate;  // the later gate
    int slot;  // 0: through its control qubit, 1: through its target qubit
    int pred;  // the latest earlier gate on that qubit
};

// control[g], target[g]: dense qubit ids (0 .. num_qubits-1) of gate g.
// Entries come in gate order, the control's before the target's; a gate
// whose two qubits are the same qubit gets one entry for it.  Linear time:
// one last-gate-per-qubit array, updated after each gate.
std::vector<Dependency> dependency_table(const std::vector<int>& control, const std::vector<int>& target,
                                         int num_qubits);

}  // namespace velqor::placement
