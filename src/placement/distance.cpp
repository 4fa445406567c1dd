/*
 * Computes all-pairs hop distances with one breadth-first search per source through parallel_for;
 * each search writes only its own row.
 */
#include "placement/distance.hpp"

#include <limits>

#include "core/parallel.hpp"

namespace velqor::placement {

std::vector<double> hop_distances(int n, const std::vector<int>& offset, const std::vector<int>& nbr) {
    const std::size_t N = std::size_t(n);
    std::vector<double> d(N * N, std::numeric_limits<double>::infinity());
    parallel_for(N, [&](std::size_t src) {
        double* row = d.data() + src * N;
        std::vector<int> queue;
        queue.reserve(N);
        row[src] = 0.0;
        queue.push_back(int(src));
        // The vector serves as the queue, with head walking it while neighbours are appended.
        // Infinity marks an unvisited node, so each node is queued once and keeps its first,
        // shortest level. For example, the path 0-1-2 searched from 0 gives 0, 1, 2.
        for (std::size_t head = 0; head < queue.size(); ++head) {
            const int u = queue[head];
            const double next = row[u] + 1.0;
            for (int i = offset[std::size_t(u)]; i < offset[std::size_t(u) + 1]; ++i) {
                const int v = nbr[std::size_t(i)];
                if (row[v] == std::numeric_limits<double>::infinity()) {
                    row[v] = next;
                    queue.push_back(v);
                }
            }
        }
    });
    return d;
}

}  // namespace velqor::placement
