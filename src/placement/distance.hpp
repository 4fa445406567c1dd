// Hop distances of an unweighted graph by one breadth-first search per node.
#pragma once

#include <vector>

namespace velqor::placement {

// Graph in compressed rows: the neighbours of node u are
// nbr[offset[u] .. offset[u + 1]).  Returns the n x n row-major matrix of
// shortest path lengths (0 on the diagonal, +infinity between nodes with no
// path); the searches run on native threads.
std::vector<double> hop_distances(int n, const std::vector<int>& offset, const std::vector<int>& nbr);

}  // namespace velqor::placement
