/*
 * Grows regions greedily over a NeighbourTable. A Grower keeps per-qubit counters d1 and d2 and a
 * frontier array with a position index for constant-time removal. join adds a qubit and updates
 * all three, and choose scans the frontier for the best key. grow_region alternates choose and
 * join, grow_regions runs one growth per start in parallel, and the most_edges functions pick a
 * winner.
 */
#include "placement/growth.hpp"

#include <algorithm>

#include "core/parallel.hpp"

namespace velqor::placement {

namespace {

// Working arrays of one growth, indexed by qubit.
struct Grower {
    const NeighbourTable& t;
    const double* fidelity;
    // d1[c] counts the region qubits in c's own list. d2[c] counts the region qubits that share at
    // least one listed neighbour with c. stamp holds the clock value of c's last d2 increment.
    std::vector<int> d1, d2, stamp, pos;  // pos: place in the frontier, -1 outside
    std::vector<char> in_region;
    std::vector<int> frontier;
    int clock = 0;

    Grower(const NeighbourTable& table, const double* f)
        : t(table), fidelity(f), d1(std::size_t(table.n), 0), d2(std::size_t(table.n), 0),
          stamp(std::size_t(table.n), 0), pos(std::size_t(table.n), -1), in_region(std::size_t(table.n), 0) {}

    void require_known(int q) const {
        if (!t.known[std::size_t(q)]) throw UnknownQubit(q);
    }

    // Removes q from the frontier by moving the last entry into its place. This reordering cannot
    // change any choice, because choose scans the whole frontier and breaks full ties by qubit
    // number.
    void join(int q) {
        in_region[std::size_t(q)] = 1;
        if (pos[std::size_t(q)] >= 0) {
            const int at = pos[std::size_t(q)];
            const int last = frontier.back();
            frontier[std::size_t(at)] = last;
            pos[std::size_t(last)] = at;
            frontier.pop_back();
            pos[std::size_t(q)] = -1;
        }
        for (const int* p = t.begin(q); p != t.end(q); ++p) {
            const int c = *p;
            // Neighbours of q that are outside the region and not already on the frontier are
            // appended, so each qubit is on the frontier at most once.
            if (!in_region[std::size_t(c)] && pos[std::size_t(c)] < 0) {
                pos[std::size_t(c)] = int(frontier.size());
                frontier.push_back(c);
            }
        }
        // q is now a region neighbour of every c that lists q ...
        for (int i = t.rev_offset[std::size_t(q)]; i < t.rev_offset[std::size_t(q) + 1]; ++i)
            ++d1[std::size_t(t.rev[std::size_t(i)])];
        // ... and shares a neighbour with every c that lists a neighbour of q.
        ++clock;
        for (const int* p = t.begin(q); p != t.end(q); ++p) {
            const int x = *p;
            for (int i = t.rev_offset[std::size_t(x)]; i < t.rev_offset[std::size_t(x) + 1]; ++i) {
                const int c = t.rev[std::size_t(i)];
                // The stamp lets c gain at most one d2 per joined q, even when c lists several of
                // q's neighbours.
                if (stamp[std::size_t(c)] != clock) {
                    stamp[std::size_t(c)] = clock;
                    ++d2[std::size_t(c)];
                }
            }
        }
    }

    // True when candidate a ranks above candidate b.
    bool better(int a, int b) const {
        // Keys are compared in order. For example, with d1 equal at 2, a candidate with d2 3 beats
        // one with d2 1 before fidelity or degree is consulted.
        if (d1[std::size_t(a)] != d1[std::size_t(b)]) return d1[std::size_t(a)] > d1[std::size_t(b)];
        if (d2[std::size_t(a)] != d2[std::size_t(b)]) return d2[std::size_t(a)] > d2[std::size_t(b)];
        if (fidelity && fidelity[a] != fidelity[b]) return fidelity[a] > fidelity[b];
        if (t.degree(a) != t.degree(b)) return t.degree(a) > t.degree(b);
        return a < b;
    }

    // Any frontier qubit without its own list throws first, reporting the lowest such qubit; an
    // empty frontier throws FrontierExhausted.
    int choose() const {
        int unknown = -1;
        for (const int c : frontier)
            if (!t.known[std::size_t(c)] && (unknown < 0 || c < unknown)) unknown = c;
        if (unknown >= 0) throw UnknownQubit(unknown);
        if (frontier.empty()) throw FrontierExhausted();
        int best = frontier[0];
        for (std::size_t i = 1; i < frontier.size(); ++i)
            if (better(frontier[i], best)) best = frontier[i];
        return best;
    }
};

}  // namespace

Region grow_region(const NeighbourTable& t, int start, int size, const double* fidelity) {
    Region r;
    r.qubits.push_back(start);
    // A size of 0 or 1 returns just the start without checking that it is known.
    if (size <= 1) {
        if (fidelity) r.fidelity_sum = fidelity[start];
        return r;
    }
    Grower g(t, fidelity);
    g.require_known(start);
    g.join(start);
    for (int have = 1; have < size; ++have) {
        const int q = g.choose();
        // d1[q] is read before join(q), so it counts the region qubits in the newcomer's list;
        // with symmetric lists the sum counts each region edge once.
        r.edges += g.d1[std::size_t(q)];
        g.join(q);
        r.qubits.push_back(q);
    }
    // Sorting comes after growth, so the join order is lost; the fidelity sum is taken only when
    // fidelities are given.
    std::sort(r.qubits.begin(), r.qubits.end());
    if (fidelity)
        for (const int q : r.qubits) r.fidelity_sum += fidelity[q];
    return r;
}

std::vector<Region> grow_regions(const NeighbourTable& t, const std::vector<int>& starts, int size,
                                 const double* fidelity) {
    // Each growth builds its own Grower; t and fidelity are only read.
    return parallel_map<Region>(starts.size(), [&](std::size_t i) {
        return grow_region(t, starts[i], size, fidelity);
    });
}

long most_edges(const std::vector<Region>& regions) {
    long best = -1;
    for (std::size_t i = 0; i < regions.size(); ++i)
        if (best < 0 || regions[i].edges > regions[std::size_t(best)].edges) best = long(i);
    return best;
}

long most_edges_then_fidelity(const std::vector<Region>& regions) {
    long best = -1;
    for (std::size_t i = 0; i < regions.size(); ++i) {
        if (best < 0) { best = long(i); continue; }
        const Region& a = regions[i];
        const Region& b = regions[std::size_t(best)];
        // Regions of one search have one size, so sums compare as means.
        if (a.edges > b.edges || (a.edges == b.edges && a.fidelity_sum > b.fidelity_sum)) best = long(i);
    }
    return best;
}

}  // namespace velqor::placement
