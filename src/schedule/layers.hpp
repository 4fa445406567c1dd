// Layer scheduling of a circuit.
//
// Phase 1 (build_sequences) walks the gates once and gives every qubit a
// time-ordered list of elements: groups of that qubit's gates with a time and
// a depth.  A zero-duration gate joins the qubit's open run; a gate of
// non-zero duration closes a run that already takes time; a two-qubit gate
// closes the runs of both its qubits and gives both its elements the same
// depth.
//
// Phase 2 (plan_layers) cuts the sequences into layers: layer k takes, for
// every qubit, its element whose depth (less the qubit's shift) is k.  When
// the layer's longest element lasts at least twice the shortest non-zero
// duration, qubits with room left also take their following elements in.
// The two elements of one two-qubit gate always land in the same layer: an
// element linked to a partner element is placed only together with it, and
// otherwise waits.
//
// Times follow the host's number rules: a sum of two integers is an integer,
// anything involving a float is a float; a time read straight from the
// duration table keeps the entry it came from.
#pragma once

#include <cstdint>
#include <vector>

namespace velqor::schedule {

struct Time {
    double v = 0.0;
    bool is_int = false;
    int src = -1;  // the duration entry this time is, or -1 for a computed value

    static Time entry(double v, bool is_int, int src) { return Time{v, is_int, src}; }
    static Time real(double v) { return Time{v, false, -1}; }
};

// a + b by the host's rules (int + int stays int).
inline Time add(const Time& a, const Time& b) { return Time{a.v + b.v, a.is_int && b.is_int, -1}; }

// One gate as the walk sees it.
struct WalkGate {
    int kind = 0;      // 1 or 2 qubits; 0: skipped
    int q0 = 0, q1 = 0;
    int duration = 0;  // index into the duration entries
};

struct Element {
    Time time;
    double depth = 0.0;
    std::vector<int> gates;  // gate ids in order
};

using Sequences = std::vector<std::vector<Element>>;

// The per-qubit sequences of `gates` on `num_qubits` qubits.  Qubit indices
// must be below num_qubits and duration indices valid (the caller checks).
Sequences build_sequences(int num_qubits, const std::vector<WalkGate>& gates,
                          const std::vector<Time>& durations);

struct LayerPlan {
    int layers = 0;
    std::vector<std::vector<int>> layer_of;  // per qubit, per element: its layer
};

// Layers of `seq`.  Elements of different qubits that share a gate id are
// partners and are placed in one layer.  Layers in which nothing is placed
// are left out, so layer numbers have no gaps.
LayerPlan plan_layers(const Sequences& seq, double min_nonzero_duration);

}  // namespace velqor::schedule
