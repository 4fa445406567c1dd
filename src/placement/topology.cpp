/*
 * Checks chip descriptions and turns them into a NeighbourTable. It covers matrix checks (range,
 * symmetry), edge connectivity through DisjointSets, and whether qubit numbers form 0..n-1.
 * Compressed neighbour lists with a reverse index are built either from a 0/1 matrix or from rows
 * keyed by arbitrary values renumbered by rank.
 */
#include "placement/topology.hpp"

#include <algorithm>

namespace velqor::placement {

// Requires count of at least one, since m[0] is read unconditionally.
std::pair<std::int64_t, std::int64_t> min_max(const std::int64_t* m, std::size_t count) {
    std::int64_t lo = m[0], hi = m[0];
    for (std::size_t i = 1; i < count; ++i) {
        lo = std::min(lo, m[i]);
        hi = std::max(hi, m[i]);
    }
    return {lo, hi};
}

// Compares each upper-triangle entry with its mirror; the diagonal is not checked.
bool is_symmetric(const std::int64_t* m, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            if (m[i * n + j] != m[j * n + i]) return false;
    return true;
}

bool edges_connected(std::size_t n, const std::vector<std::pair<std::size_t, std::size_t>>& edges) {
    DisjointSets sets(n);
    for (const auto& [a, b] : edges) sets.unite(a, b);
    return sets.one_set();
}

// Returns the number of distinct values when they are exactly 0..n-1, else -1, and fails at once
// on a value outside 0..2*edges. For example, with 2 edges, {0, 2, 1, 2} gives 3 and {0, 2} gives
// -1; an empty list gives 0.
long long continuous_qubit_count(const std::vector<long long>& values, std::size_t edges) {
    // At most two numbers per edge, so a number beyond 2 * edges leaves a gap.
    const long long bound = 2 * (long long)edges;
    std::vector<char> seen(std::size_t(bound + 1), 0);
    long long largest = -1, n = 0;
    for (long long v : values) {
        if (v < 0 || v > bound) return -1;
        if (!seen[std::size_t(v)]) ++n;
        seen[std::size_t(v)] = 1;
        largest = std::max(largest, v);
    }
    return largest == n - 1 ? n : -1;
}

RenumberedTable table_of_rows(const std::vector<long long>& value,
                              const std::vector<std::pair<int, std::vector<int>>>& rows) {
    const int n = int(value.size());
    std::vector<int> order(std::size_t(n), 0);
    RenumberedTable out;
    out.rank.assign(std::size_t(n), 0);
    for (int i = 0; i < n; ++i) order[std::size_t(i)] = i;
    // Qubits are renumbered by the rank of their value; std::sort is unstable, so equal values get
    // ranks in no fixed order.
    std::sort(order.begin(), order.end(), [&](int a, int b) { return value[std::size_t(a)] < value[std::size_t(b)]; });
    for (int r = 0; r < n; ++r) out.rank[std::size_t(order[std::size_t(r)])] = r;

    std::vector<std::vector<int>> lists(static_cast<std::size_t>(n));
    NeighbourTable& t = out.table;
    t.n = n;
    t.known.assign(std::size_t(n), 0);
    // Each row's key and members are renumbered and the list is sorted and deduplicated; a key
    // given twice merges its members. Qubits with no row stay unknown with an empty list.
    for (const auto& [k, members] : rows) {
        const int q = out.rank[std::size_t(k)];
        t.known[std::size_t(q)] = 1;
        std::vector<int>& l = lists[std::size_t(q)];
        for (int m : members) l.push_back(out.rank[std::size_t(m)]);
        std::sort(l.begin(), l.end());
        l.erase(std::unique(l.begin(), l.end()), l.end());
    }
    for (int q = 0; q < n; ++q) {
        t.nbr.insert(t.nbr.end(), lists[std::size_t(q)].begin(), lists[std::size_t(q)].end());
        t.offset.push_back(int(t.nbr.size()));
    }
    t.build_reverse();
    return out;
}

// Counting sort: each listed qubit is counted at index +1, and prefix sums turn the counts into
// rev_offset. fill then places every q under each qubit it lists, in ascending q order. So
// rev[rev_offset[x] .. rev_offset[x + 1]) holds all qubits listing x.
void NeighbourTable::build_reverse() {
    rev_offset.assign(std::size_t(n) + 1, 0);
    for (int q = 0; q < n; ++q)
        for (const int* p = begin(q); p != end(q); ++p) ++rev_offset[std::size_t(*p) + 1];
    for (int q = 0; q < n; ++q) rev_offset[std::size_t(q) + 1] += rev_offset[std::size_t(q)];
    rev.assign(nbr.size(), 0);
    std::vector<int> fill(rev_offset.begin(), rev_offset.end() - 1);
    for (int q = 0; q < n; ++q)
        for (const int* p = begin(q); p != end(q); ++p) rev[std::size_t(fill[std::size_t(*p)]++)] = q;
}

NeighbourTable neighbours_of_matrix(const std::int64_t* m, int n) {
    NeighbourTable t;
    t.n = n;
    t.offset.reserve(std::size_t(n) + 1);
    t.known.assign(std::size_t(n), 1);
    for (int q = 0; q < n; ++q) {
        const std::int64_t* row = m + std::size_t(q) * std::size_t(n);
        for (int j = 0; j < n; ++j)
            if (row[j] == 1) t.nbr.push_back(j);
        t.offset.push_back(int(t.nbr.size()));
    }
    t.build_reverse();
    return t;
}

std::vector<std::int64_t> column_sums(const std::int64_t* m, int n) {
    std::vector<std::int64_t> s(std::size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        const std::int64_t* row = m + std::size_t(i) * std::size_t(n);
        for (int j = 0; j < n; ++j) s[std::size_t(j)] += row[j];
    }
    return s;
}

std::vector<int> max_degree_qubits(const std::vector<std::int64_t>& degree) {
    std::vector<int> out;
    if (degree.empty()) return out;
    const std::int64_t best = *std::max_element(degree.begin(), degree.end());
    // Scanning from the highest number down lists the maximum-degree qubits in descending order.
    // For example, degrees {2, 3, 3} give {2, 1}.
    for (int q = int(degree.size()) - 1; q >= 0; --q)
        if (degree[std::size_t(q)] == best) out.push_back(q);
    return out;
}

}  // namespace velqor::placement
