/*
 * Builds, for a list of two-qubit gates, each gate's latest earlier gate on its control and on its
 * target qubit.
 */
#include "placement/dependency.hpp"

namespace velqor::placement {

std::vector<Dependency> dependency_table(const std::vector<int>& control, const std::vector<int>& target,
                                         int num_qubits) {
    std::vector<int> last(std::size_t(num_qubits), -1);
    std::vector<Dependency> out;
    out.reserve(control.size() * 2);
    for (std::size_t g = 0; g < control.size(); ++g) {
        const int c = control[g], t = target[g];
        // last[q] stays -1 until a gate touches q and is updated only after both lookups, so a
        // gate never lists itself.
        if (last[std::size_t(c)] >= 0) out.push_back({int(g), 0, last[std::size_t(c)]});
        if (t != c && last[std::size_t(t)] >= 0) out.push_back({int(g), 1, last[std::size_t(t)]});
        last[std::size_t(c)] = int(g);
        last[std::size_t(t)] = int(g);
    }
    return out;
}

}  // namespace velqor::placement
