// SWAP-insertion router.
//
// One engine routes a dependency graph of two-qubit gates over a coupling
// graph of physical qubits: it keeps the logical-to-physical mapping both
// ways, admits a gate to the front layer once every predecessor has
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
//
// Inputs the router cannot take are refused with a RoutingError, which
// names the case and its numbers; the modules word the message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <utility>
#include <vector>

#include "core/flat_circuit.hpp"

namespace velqor::routing {

constexpr double INF = std::numeric_limits<double>::infinity();

// Qubit numbers.  A logical qubit is a qubit of the circuit being routed, a
// physical qubit a node of the coupling graph; `none` stands for no qubit
// (an empty physical qubit, a gate end without a partner).
enum class Logical : int { none = -1 };
enum class Physical : int { none = -1 };

// A table with one entry per logical or per physical qubit, indexed by it.
template <class Qubit, class T>
class PerQubit {
public:
    PerQubit() = default;
    PerQubit(std::size_t n, T fill) : v_(n, fill) {}
    explicit PerQubit(std::vector<T> v) : v_(std::move(v)) {}

    T& operator[](Qubit q) { return v_[std::size_t(q)]; }
    const T& operator[](Qubit q) const { return v_[std::size_t(q)]; }
    std::size_t size() const { return v_.size(); }
    void assign(std::size_t n, T fill) { v_.assign(n, fill); }
    typename std::vector<T>::const_iterator begin() const { return v_.begin(); }
    typename std::vector<T>::const_iterator end() const { return v_.end(); }

private:
    std::vector<T> v_;
};

using Placement = PerQubit<Logical, Physical>;  // the physical qubit of each logical qubit
using Occupancy = PerQubit<Physical, Logical>;  // the logical qubit on each physical qubit

// A placement from plain physical numbers, logical qubit 0 first (-1: none;
// other numbers outside the graph are refused where they are used).
Placement placement_of(const std::vector<int>& physical);

// A refused routing input.  The case and up to two numbers (a gate position,
// qubit numbers, a count) say what was refused.
struct RoutingError : std::exception {
    enum class Case {
        GateArity,           // gate `gate` acts on `a` qubits, not one or two
        GateQubitRange,      // gate `gate` acts on a qubit outside 0 .. `a`-1
        GateRepeatsQubit,    // gate `gate` names the qubit `a` twice
        RegionTooLarge,      // the region has more than MAX_REGION qubits
        NeighbourRange,      // coupling neighbour `a` is not a qubit of the graph
        NotAQubit,           // mapped physical qubit `a` is not a qubit of the coupling graph
        SharedPhysical,      // two logical qubits on the physical qubit `a`
        NotANode,            // a gate's physical qubit `a` is not a node of the coupling graph
        Disconnected,        // no path joins the physical qubits `a` and `b` of a gate
        NoPath,              // the release valve finds no path from `a` to `b`
        EmptyOnPath,         // the release valve would exchange with the empty physical qubit `a`
        EmptyNeighbour,      // neighbour `a` of the physical qubit `b` holds no logical qubit
        NoCandidate,         // a front gate whose qubits have no neighbour at all
        DecayIndex,          // a decay list position outside the list
        DistanceIndex,       // a distance table index outside the table
    };
    Case what_case;
    long gate, a, b;

    explicit RoutingError(Case c, long gate_ = -1, long a_ = -1, long b_ = -1)
        : what_case(c), gate(gate_), a(a_), b(b_) {}
    const char* what() const noexcept override { return "routing input refused"; }
};

// Largest region: hop counts are kept as 16-bit numbers.
constexpr int MAX_REGION = 0xfffe;

// Undirected coupling graph on the physical qubits 0 .. n-1; each qubit's
// neighbours keep the order they were given in.
class Coupling {
public:
    Coupling() = default;
    // adj[p]: the neighbours of p.  Refuses (NeighbourRange) a neighbour
    // outside 0 .. n-1.
    explicit Coupling(const std::vector<std::vector<int>>& adj);
    // The graph of (node, its neighbours) rows given in any order, the rows
    // of one node joined; every node and neighbour number a qubit of it.
    static Coupling of_rows(const std::vector<std::pair<int, std::vector<int>>>& rows);

    int size() const { return n_; }
    bool contains(Physical p) const { return int(p) >= 0 && int(p) < n_; }
    bool has_edge(Physical a, Physical b) const;  // false outside the graph
    const Physical* begin(Physical p) const { return nbr_.data() + off_[std::size_t(p)]; }
    const Physical* end(Physical p) const { return nbr_.data() + off_[std::size_t(p) + 1]; }
    // Position of the adjacency entry `it` among all entries (its slot).
    std::size_t slot(const Physical* it) const { return std::size_t(it - nbr_.data()); }
    std::size_t slots() const { return nbr_.size(); }
    Physical slot_target(std::size_t slot) const { return nbr_[slot]; }

    // Hop counts between all pairs, row-major n x n, INF between components.
    std::vector<double> hop_distances() const;
    // A shortest path a .. b (both included); empty when there is none.
    std::vector<Physical> shortest_path(Physical a, Physical b) const;
    // Component number of every qubit.
    PerQubit<Physical, int> components() const;

private:
    int n_ = 0;
    std::vector<int> off_{0};
    std::vector<Physical> nbr_;
    std::vector<std::uint8_t> edge_;  // n x n adjacency bits, for small n
};

// A square distance table indexed by physical qubit numbers.
struct Distances {
    int rows = 0, cols = 0;
    std::vector<double> d;
    // Refuses (DistanceIndex) an index outside the table.
    double at(Physical a, Physical b) const {
        const long i = long(a), j = long(b);
        if (i < 0 || j < 0 || i >= rows || j >= cols) throw RoutingError(RoutingError::Case::DistanceIndex);
        return d[std::size_t(i) * std::size_t(cols) + std::size_t(j)];
    }
};

// Two-qubit gates (nodes) and their dependencies.  q0/q1 are the logical
// control and target; successors are listed in order.
struct DepGraph {
    std::vector<Logical> q0, q1;
    std::vector<int> succ_off{0}, succ;

    int size() const { return int(q0.size()); }
    void add_node(Logical a, Logical b) {
        q0.push_back(a);
        q1.push_back(b);
    }
    // successors must be added node by node, in node order
    void add_successors(const int* s, int count) {
        succ.insert(succ.end(), s, s + count);
        succ_off.push_back(int(succ.size()));
    }
};

// One step of a routing run.  node >= 0: that node executed on the physical
// qubits p0 (its q0) and p1 (its q1).  node == -1: a SWAP of the physical
// qubits p0 and p1, whose logical occupants before it were l0 and l1 (none
// for an empty physical qubit).
struct Event {
    int node;
    Physical p0, p1;
    Logical l0, l1;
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
    // l2p: physical qubit of every logical qubit (none: not placed); front:
    // the starting front layer (nodes without unexecuted predecessors).
    Engine(const DepGraph& g, const Coupling& cp, Placement l2p, std::vector<int> front);

    const DepGraph& g;
    const Coupling& cp;
    Placement l2p;
    Occupancy p2l;
    std::vector<int> front;
    std::vector<Event> events;
    // When set, a SWAP of the release valve onto an empty physical qubit is
    // refused (the `sabre` router names SWAPs by logical qubits).
    bool need_occupied = false;

    Physical at0(int node) const { return l2p[g.q0[std::size_t(node)]]; }
    Physical at1(int node) const { return l2p[g.q1[std::size_t(node)]]; }
    bool executable(int node) const {
        const Physical a = at0(node), b = at1(node);
        return a != Physical::none && b != Physical::none && cp.has_edge(a, b);
    }
    // Executes every front gate that is executable now, in front order, and
    // admits their successors; false when none was.
    bool execute_ready();
    // Exchanges the occupants of two physical qubits, recording the SWAP.
    void swap_positions(Physical a, Physical b);
    // Brings the first front gate's qubits next to each other along a
    // shortest path.  Refuses (NoPath) a gate whose qubits no path joins.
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
// list has one entry per logical qubit.  Refuses (RoutingError) a coupling
// neighbour of a front gate's qubit that holds no logical qubit, a front gate
// without candidates, and decay or distance indices outside their tables.
std::vector<Event> route_module(const DepGraph& g, const Coupling& cp, const Distances& dist, const Placement& l2p,
                              const PerQubit<Logical, int>& decay_index, const std::vector<int>& front,
                              Placement& final_l2p, std::vector<int>* front_on_failure = nullptr);

// The kit's routing step on a flat circuit of one- and two-qubit gates on
// logical qubits 0 .. k-1.
struct RouteOptions {
    int extended_size = 0;       // look-ahead gates; 0: 0.8 per region qubit, 40 to 160
    double extended_weight = 0.75;
    double extended_fade = 0.3;  // weight factor per dependency level beyond the front
    int stall_rounds = 20;       // SWAP rounds without a new low of the front distances
                                 // before the look-ahead is set aside
    double decay_step = 0.001;
    int decay_reset = 5;         // SWAPs between decay resets
    long valve_factor = 10;      // SWAP rounds without progress, times k
};

// Output item: gate >= 0 is input gate `gate` placed on the physical qubits
// p0 (and p1 for a two-qubit gate, in the gate's own qubit order; none for a
// one-qubit gate); gate == -1 is a SWAP of the physical qubits p0 and p1.
struct Placed {
    int gate;
    Physical p0, p1;
};

struct RouteResult {
    std::vector<Placed> out;
    Placement final_l2p;
    long swaps = 0;
};

// The result never has more SWAPs than the simple route, which takes the
// two-qubit gates in circuit order and moves each one's first qubit along a
// shortest path until it sits next to the second (at every step to the
// lowest-numbered neighbour one hop closer, or at every step to the highest):
// where either of these takes fewer SWAPs than the search, it is returned.
//
// Refuses (RoutingError) a gate on other than one or two distinct qubits, a
// qubit outside 0 .. k-1, an l2p that is not a permutation of the coupling
// graph's qubits, and a two-qubit gate whose qubits lie in different
// components.
RouteResult route_circuit(const FlatCircuit& fc, const Coupling& cp, const Placement& l2p,
                          const RouteOptions& opt = RouteOptions());

}  // namespace velqor::routing
