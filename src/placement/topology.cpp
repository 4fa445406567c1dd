#include "placement/topology.hpp"

#include <algorithm>

namespace velqor::placement {

std::pair<std::int64_t, std::int64_t> min_max(const std::int64_t* m, std::size_t count) {
    std::int64_t lo = m[0], hi = m[0];
    for (std::size_t i = 1; i < count; ++i) {
        lo = std::min(lo, m[i]);
        hi = std::max(hi, m[i]);
    }
    return {lo, hi};
}

bool is_symmetric(const std::int64_t* m, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i)
        for (std::size_t j = i + 1; j < n; ++j)
            if (m[i * n + j] != m[j * n + i]) return false;
    return true;
}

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
    for (int q = int(degree.size()) - 1; q >= 0; --q)
        if (degree[std::size_t(q)] == best) out.push_back(q);
    return out;
}

}  // namespace velqor::placement
