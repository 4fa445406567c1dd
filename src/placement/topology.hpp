// Chip topologies as dense 0/1 matrices and as neighbour lists, and the tests
// a chip must pass before a region is chosen on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace velqor::placement {

// Disjoint sets with path compression and union by rank; on equal ranks the
// root of the second argument's set becomes the root of the merged set.
class DisjointSets {
public:
    explicit DisjointSets(std::size_t n) : parent_(n), rank_(n, 0) {
        for (std::size_t i = 0; i < n; ++i) parent_[i] = i;
    }
    std::size_t find(std::size_t x) {
        std::size_t root = x;
        while (parent_[root] != root) root = parent_[root];
        while (parent_[x] != root) {
            const std::size_t next = parent_[x];
            parent_[x] = root;
            x = next;
        }
        return root;
    }
    void unite(std::size_t x, std::size_t y) {
        const std::size_t rx = find(x), ry = find(y);
        if (rx == ry) return;
        if (rank_[rx] > rank_[ry]) {
            parent_[ry] = rx;
        } else {
            parent_[rx] = ry;
            if (rank_[rx] == rank_[ry]) ++rank_[ry];
        }
    }
    // Whether all elements are in one set (n >= 1).
    bool one_set() {
        const std::size_t root = find(0);
        for (std::size_t k = 1; k < parent_.size(); ++k)
            if (find(k) != root) return false;
        return true;
    }

private:
    std::vector<std::size_t> parent_;
    std::vector<unsigned> rank_;
};

// Connectivity of the graph whose edges are the non-zero entries of the
// strict upper triangle of the n x n row-major matrix m (n >= 1).
template <class T>
bool upper_triangle_connected(const T* m, std::size_t n) {
    DisjointSets sets(n);
    for (std::size_t i = 0; i < n; ++i) {
        const T* row = m + i * n;
        for (std::size_t j = i + 1; j < n; ++j)
            if (row[j] != T(0)) sets.unite(i, j);
    }
    return sets.one_set();
}

// Connectivity of the graph of n >= 1 nodes with the given edges, joined in
// order.
bool edges_connected(std::size_t n, const std::vector<std::pair<std::size_t, std::size_t>>& edges);

// The number of qubits of an edge list whose qubit numbers are `values`
// (`edges` edges, two numbers each; a number that does not fit is given as
// -1): the count of distinct numbers when they are exactly 0 .. count-1,
// otherwise -1.
long long continuous_qubit_count(const std::vector<long long>& values, std::size_t edges);

// Smallest and largest entry of a non-empty array.
std::pair<std::int64_t, std::int64_t> min_max(const std::int64_t* m, std::size_t count);

// m == m^T for an n x n row-major matrix.
bool is_symmetric(const std::int64_t* m, std::size_t n);

// Neighbour lists in compressed rows: the neighbours of qubit q are
// nbr[offset[q] .. offset[q + 1]), ascending.  `known[q]` is false for a
// qubit that occurs only as somebody's neighbour and has no list of its own.
// `rev` holds the same relation reversed (q is listed under p when p is a
// neighbour of q); for a symmetric chip it equals the forward lists.
struct NeighbourTable {
    int n = 0;
    std::vector<int> offset{0}, nbr;
    std::vector<int> rev_offset, rev;
    std::vector<char> known;

    int degree(int q) const { return offset[q + 1] - offset[q]; }
    const int* begin(int q) const { return nbr.data() + offset[q]; }
    const int* end(int q) const { return nbr.data() + offset[q + 1]; }

    // Fills rev_offset/rev from the forward lists.
    void build_reverse();
};

// The neighbour lists given as (qubit, its neighbours) rows over qubits seen
// in some order, `value[i]` the number of the i-th seen; every number occurs
// once in `value`.  The table numbers the qubits densely in ascending order of
// their numbers, and `rank[i]` is the table's number of the i-th seen.  A
// qubit's list is sorted and without repeats; one never given a row of its
// own is not known.
struct RenumberedTable {
    NeighbourTable table;
    std::vector<int> rank;
};
RenumberedTable table_of_rows(const std::vector<long long>& value,
                              const std::vector<std::pair<int, std::vector<int>>>& rows);

// Row q lists the columns j with m[q][j] == 1 (n x n row-major).
NeighbourTable neighbours_of_matrix(const std::int64_t* m, int n);

// The column sums of an n x n row-major matrix.
std::vector<std::int64_t> column_sums(const std::int64_t* m, int n);

// Qubits ordered by degree, highest first, equal degrees by descending
// number; the result keeps only those of maximum degree.
std::vector<int> max_degree_qubits(const std::vector<std::int64_t>& degree);

}  // namespace velqor::placement
