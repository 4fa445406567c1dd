// SWAP-insertion router.
//
// One engine routes a dependency graph of two-qubit gates over a coupling
// graph of physical qubits: it keeps the logical-to-physical mapping as two
// integer arrays, admits a gate to the front layer once every predecessor has
// executed, executes every front gate whose qubits are coupled, and otherwise
// asks a scoring policy for SWAPs.  After too many SWAP rounds without
// progress it moves the first front gate's qubits together along a shortest
// path, so every routable input ends.
//
// Two policies use it:
//  - ModulePolicy: the router of the `sabre` module.  One SWAP per front gate
//    per round, candidates in the module's order, scored by heuristic_score (the
//    `heuristic` module's cost function, operation for operation) and chosen
//    by the first minimum.
//  - SabrePolicy: the kit's routing step.  One SWAP per round among all
//    coupling edges at the front layer, scored by front and look-ahead
//    distances weighted by a decay.  A look-ahead gate weighs less the later
//    it comes, and never more than a front gate; when the front distances
//    stop falling the look-ahead is set aside until a gate executes.
#pragma once

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/flat_circuit.hpp"

namespace velqor::routing {

constexpr double INF = std::numeric_limits<double>::infinity();

// Undirected coupling graph on the physical qubits 0 .. n-1; each qubit's
// neighbours keep the order they were given in.
class Coupling {
public:
    Coupling() = default;
    // adj[p]: the neighbours of p.  Throws std::invalid_argument for a
    // neighbour outside 0 .. n-1.
    explicit Coupling(const std::vector<std::vector<int>>& adj);

    int size() const { return n_; }
    bool has_edge(int a, int b) const;  // false outside 0 .. n-1
    const int* begin(int p) const { return nbr_.data() + off_[p]; }
    const int* end(int p) const { return nbr_.data() + off_[p + 1]; }

    // Hop counts between all pairs, row-major n x n, INF between components.
    std::vector<double> hop_distances() const;
    // A shortest path a .. b (both included); empty when there is none.
    std::vector<int> shortest_path(int a, int b) const;
    // Component number of every qubit.
    std::vector<int> components() const;

private:
    int n_ = 0;
    std::vector<int> off_{0}, nbr_;
    std::vector<std::uint8_t> edge_;  // n x n adjacency bits, for small n
};

// A square distance table indexed by physical qubit numbers.
struct Distances {
    int rows = 0, cols = 0;
    std::vector<double> d;
    // Throws std::out_of_range for an index outside the table.
    double at(long a, long b) const {
        if (a < 0 || b < 0 || a >= rows || b >= cols) throw std::out_of_range("index out of bounds for the distance matrix");
        return d[size_t(a) * size_t(cols) + size_t(b)];
    }
};

// Two-qubit gates (nodes) and their dependencies.  q0/q1 are the logical
// control and target; successors are listed in order.
struct DepGraph {
    std::vector<int> q0, q1;
    std::vector<int> succ_off{0}, succ;

    int size() const { return int(q0.size()); }
    void add_node(int a, int b) { q0.push_back(a); q1.push_back(b); }
    // successors must be added node by node, in node order
    void add_successors(const int* s, int count) {
        succ.insert(succ.end(), s, s + count);
        succ_off.push_back(int(succ.size()));
    }
};

// One step of a routing run.  node >= 0: that node executed on the physical
// qubits p0 (its q0) and p1 (its q1).  node == -1: a SWAP of the physical
// qubits p0 and p1, whose logical occupants before it were l0 and l1 (-1 for
// an empty physical qubit).
struct Event {
    int node;
    int p0, p1;
    int l0, l1;
};

// The cost function of the `heuristic` module from the distances it reads:
// f the front-layer gates' distances, e the extended list's distances under
// the candidate mapping and e_swapped under the simulated exchange, decay0 and
// decay1 the decay values of the SWAP's two qubits.  The operations follow
// the module's order, so the result is the same double.  An empty f gives a
// division by zero: callers refuse it before.
double heuristic_score(const std::vector<double>& f, const std::vector<double>& e, const std::vector<double>& e_swapped,
                  double decay0, double decay1);

class Engine {
public:
    // l2p: physical qubit of every logical qubit (-1: none); front: the
    // starting front layer (nodes without unexecuted predecessors).
    Engine(const DepGraph& g, const Coupling& cp, std::vector<int> l2p, std::vector<int> front);

    const DepGraph& g;
    const Coupling& cp;
    std::vector<int> l2p, p2l;
    std::vector<int> front;
    std::vector<Event> events;
    // When set, a SWAP of the release valve onto an empty physical qubit is
    // refused (the `sabre` router names SWAPs by logical qubits).
    bool need_occupied = false;

    bool executable(int node) const {
        const int a = l2p[size_t(g.q0[size_t(node)])], b = l2p[size_t(g.q1[size_t(node)])];
        return a >= 0 && b >= 0 && cp.has_edge(a, b);
    }
    // Executes every front gate that is executable now, in front order, and
    // admits their successors; false when none was.
    bool execute_ready();
    // Exchanges the occupants of two physical qubits, recording the SWAP.
    void swap_positions(int a, int b);
    // Brings the first front gate's qubits next to each other along a
    // shortest path.  Throws std::invalid_argument when there is none.
    void release_valve();

    // Routes until the front layer is empty.  The policy provides
    // on_execute(Engine&) (called after gates executed or the valve fired)
    // and swap_round(Engine&) (inserts at least one SWAP; returns false
    // only when it knows that no front gate became executable).  After
    // valve_rounds SWAP rounds without an executed gate the valve fires.
    template <class Policy>
    void run(Policy& policy, long valve_rounds) {
        long stalled = 0;
        bool check = true;
        while (!front.empty()) {
            if (check && execute_ready()) {
                policy.on_execute(*this);
                stalled = 0;
            } else if (stalled >= valve_rounds) {
                release_valve();
                policy.on_execute(*this);
                stalled = 0;
                check = true;
            } else {
                check = policy.swap_round(*this);
                ++stalled;
            }
        }
    }

private:
    std::vector<int> remaining_;  // unexecuted predecessors per node
    std::vector<std::uint8_t> admitted_;
    std::vector<int> ready_;
};

// The router of the `sabre` module.  decay_index[l] is the decay-list
// position of logical qubit l (its index()), checked when used; the decay
// list has one entry per logical qubit.  Throws std::invalid_argument when a
// coupling neighbour of a front gate's qubit holds no logical qubit and
// std::out_of_range for decay or distance indices outside their tables.
std::vector<Event> route_module(const DepGraph& g, const Coupling& cp, const Distances& dist,
                              const std::vector<int>& l2p, const std::vector<int>& decay_index,
                              const std::vector<int>& front, std::vector<int>& final_l2p,
                              std::vector<int>* front_on_failure = nullptr);

// The kit's routing step on a flat circuit of one- and two-qubit gates on
// logical qubits 0 .. k-1.
struct RouteOptions {
    int extended_size = 0;       // look-ahead gates; 0: 0.4 per region qubit, 40 to 80
    double extended_weight = 0.75;
    double extended_fade = 0.3;  // weight factor per dependency level beyond the front
    int stall_rounds = 20;       // SWAP rounds without a new low of the front distances
                                 // before the look-ahead is set aside
    double decay_step = 0.001;
    int decay_reset = 5;         // SWAPs between decay resets
    long valve_factor = 10;      // SWAP rounds without progress, times k
};

// Output item: gate >= 0 is input gate `gate` placed on the physical qubits
// p0 (and p1 for a two-qubit gate, in the gate's own qubit order); gate == -1
// is a SWAP of the physical qubits p0 and p1.
struct Placed {
    int gate;
    int p0, p1;
};

struct RouteResult {
    std::vector<Placed> out;
    std::vector<int> final_l2p;
    long swaps = 0;
};

// Throws std::invalid_argument for a gate on other than one or two distinct
// qubits, a qubit outside 0 .. k-1, an l2p that is not a permutation of the
// coupling graph's qubits, and a two-qubit gate whose qubits lie in
// different components.
RouteResult route_circuit(const FlatCircuit& fc, const Coupling& cp, const std::vector<int>& l2p,
                          const RouteOptions& opt = RouteOptions());

}  // namespace velqor::routing
