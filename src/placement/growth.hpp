// Greedy growth of a connected region of physical qubits from one starting
// qubit, and the search over many starting qubits.
//
// Each step adds the frontier qubit with the largest key
//   (region neighbours d1, region qubits sharing a neighbour with it d2,
//    [fidelity,] chip degree)
// the lowest qubit number winning full ties.  d1 and d2 are kept up to date
// as qubits join, so a step costs one pass over the frontier.
#pragma once

#include <cstdint>
#include <exception>
#include <vector>

#include "placement/topology.hpp"

namespace velqor::placement {

struct Region {
    std::vector<int> qubits;   // ascending
    std::int64_t edges = 0;    // chip edges joining two different region qubits
    double fidelity_sum = 0;   // sum of the members' fidelities (fidelity searches only)
};

// The growth needed the neighbours of a qubit that has no list of its own.
struct UnknownQubit : std::exception {
    explicit UnknownQubit(int q) : qubit(q) {}
    int qubit;
    const char* what() const noexcept override { return "qubit without a neighbour list"; }
};

// The frontier ran dry before the region reached its size.
struct FrontierExhausted : std::exception {
    const char* what() const noexcept override { return "no frontier qubit left"; }
};

// Grows a region of `size` qubits (at least the start) from `start`.
// `fidelity` (one value per qubit) adds the fidelity to the key, or is null.
Region grow_region(const NeighbourTable& t, int start, int size, const double* fidelity = nullptr);

// One growth per start, on native threads; results in the order of `starts`.
std::vector<Region> grow_regions(const NeighbourTable& t, const std::vector<int>& starts, int size,
                                 const double* fidelity = nullptr);

// Position of the first region with the most edges (-1 if none).
long most_edges(const std::vector<Region>& regions);

// Position of the region with the most edges, then the highest mean
// fidelity, then the earliest position (-1 if none).
long most_edges_then_fidelity(const std::vector<Region>& regions);

}  // namespace velqor::placement
