#include <algorithm>
#include <cstring>

#include "statevector/statevector.hpp"

namespace velqor::sv {

namespace {

// A qubit list with every entry in [0, n) and no entry twice; `mask` gets
// bit q for each qubit q.
bool read_qubits(const Qubits& list, int n, std::vector<int>& out, std::uint64_t& mask) {
    out.clear();
    mask = 0;
    if (list.length < 0 || list.length > n) return false;
    if (list.length > 0 && list.qubits_list == nullptr) return false;
    out.assign(list.qubits_list, list.qubits_list + list.length);
    for (int q : out) {
        if (q < 0 || q >= n) return false;
        const std::uint64_t bit = std::uint64_t(1) << q;
        if (mask & bit) return false;
        mask |= bit;
    }
    return true;
}

// 4^m when it fits an int32 matrix length, else -1.
long long pow4(std::size_t m) { return m <= 15 ? (1LL << (2 * m)) : -1; }

bool prepare_gate(const GateInfo& info, int n, PreparedGate& g) {
    std::vector<int> on, ctrl, real;
    std::uint64_t on_mask, ctrl_mask, real_mask;
    if (!read_qubits(info.on_qubits, n, on, on_mask) || !read_qubits(info.ctrl_qubits, n, ctrl, ctrl_mask) ||
        !read_qubits(info.real_qubits, n, real, real_mask))
        return false;
    if ((ctrl_mask & ~on_mask) != 0 || real_mask != (on_mask & ~ctrl_mask)) return false;

    // The whole matrix on the on-qubits, or the target matrix under the controls.
    std::vector<int> targets;
    std::vector<int> controls;
    if (info.mat.length == pow4(on.size())) {
        targets = on;
    } else if (info.mat.length == pow4(real.size())) {
        targets = real;
        controls = ctrl;
    } else {
        return false;
    }
    if (info.mat.matrix == nullptr) return false;
    std::sort(targets.begin(), targets.end());

    g.matrix = info.mat.matrix;
    g.target_bits.clear();
    g.involved_bits.clear();
    g.ctrl_mask = 0;
    for (int q : targets) {
        g.target_bits.push_back(n - 1 - q);
        g.involved_bits.push_back(n - 1 - q);
    }
    for (int q : controls) {
        g.ctrl_mask |= std::uint64_t(1) << (n - 1 - q);
        g.involved_bits.push_back(n - 1 - q);
    }
    std::sort(g.involved_bits.begin(), g.involved_bits.end());
    unsigned char flag;  // read as a byte: any non-zero value is true
    std::memcpy(&flag, &info.not_need_norm, 1);
    g.renormalise = flag == 0;
    return true;
}

}  // namespace

bool prepare_circuit(const Double2* state, const GateInfo* gates, int n_gates, int n_qubits, const int* device_ids,
                     std::vector<PreparedGate>& plan) {
    plan.clear();
    if (state == nullptr || device_ids == nullptr) return false;
    if (n_qubits < 0 || n_qubits > kMaxQubits || n_gates < 0) return false;
    if (n_gates > 0 && gates == nullptr) return false;
    plan.resize(std::size_t(n_gates));
    for (int i = 0; i < n_gates; ++i) {
        if (!prepare_gate(gates[i], n_qubits, plan[std::size_t(i)])) {
            plan.clear();
            return false;
        }
    }
    return true;
}

}  // namespace velqor::sv
